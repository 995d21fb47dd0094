// The registry family's rows: the .reg file and the memory hive, the table's default.
#include "backends/registry/file_registry.h"

namespace platform {

namespace {

const BackendRow<RegistryBackend> kRegistryRows[] = {
    {"file", "the hive kept in a .reg text file, saved atomically", always_runs,
     [](const BackendOptions& options) {
         std::string path = options.argument.empty() ? default_registry_path() : options.argument;
         // Read when the program first uses it: a copy that hands over never does.
         return Created<RegistryBackend>{
             std::make_unique<FileRegistry>(path, FileRegistry::Reading::at_first_use), {}};
     },
     /*automatic=*/true, "FILE"},
    {"memory", "the hive in memory only, gone when the process ends", always_runs,
     [](const BackendOptions&) {
         return Created<RegistryBackend>{std::make_unique<MemoryRegistry>(), {}};
     }},
};

// The start-up code's value is the hive file (--registry FILE; empty: the default path).
std::string as_chosen(std::string_view file) {
    return file.empty() ? "file" : "file:" + std::string(file);
}

} // namespace

LONG flush_registry() {
    return registry_backend().flush();
}

const BackendFamilyOf<RegistryBackend> registry_family{
    "registry", kRegistryRows, &Backends::registry, {.as_chosen = as_chosen}};

template <> RegistryBackend& default_backend<RegistryBackend>() {
    static RegistryBackend* process_hive = registry_family.make_row("memory");
    return *process_hive;
}

} // namespace platform

// The registry family's rows: the .reg file and the memory hive.
#include "backends/registry/file_registry.h"

namespace platform {

namespace {

const BackendRow<RegistryBackend> kRegistryRows[] = {
    {"file", "the hive kept in a .reg text file, saved atomically", always_runs,
     [](const BackendOptions& options) {
         std::string path = options.argument.empty() ? default_registry_path() : options.argument;
         return Created<RegistryBackend>{std::make_unique<FileRegistry>(path), {}};
     }},
    {"memory", "the hive in memory only, gone when the process ends", always_runs,
     [](const BackendOptions&) {
         return Created<RegistryBackend>{std::make_unique<MemoryRegistry>(), {}};
     }},
};

// The start-up code's value is the hive file (--registry FILE, or the default path).
bool install_registry(const std::string& value, const BackendOptions&, std::string& error) {
    return install_backend(create_backend(kRegistryRows[0], {.argument = value}),
                           backends().registry, error);
}

} // namespace

BackendRows<RegistryBackend> registry_backend_rows() {
    return kRegistryRows;
}

const BackendFamily registry_family{"registry", install_registry};

} // namespace platform

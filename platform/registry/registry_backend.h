// The registry family: where the Reg* calls keep the hive. The backend table's entry
// (backends().registry) is chosen once by the start-up code or by a test; its default is one
// process-wide memory hive. The rows (platform/backends/registry/): `file`, the hive kept in
// a .reg file (file_registry.h), and `memory` (memory_registry.h).
//
// Contract: every member may be called from any thread; the backend serialises its calls.
// Paths and names reaching a backend have been checked by the Reg* calls (valid_key_name,
// valid_value_name, bounded sizes). A backend must outlive every key opened on it: an open
// HKEY keeps using the backend that was in the table when it was opened.
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include "registry/hive.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace platform {

class RegistryBackend {
  public:
    virtual ~RegistryBackend() = default;
    // ERROR_SUCCESS if the key exists, else ERROR_FILE_NOT_FOUND.
    virtual LONG open_key(const KeyPath& path) = 0;
    // Makes the key and any missing parents; *created tells whether the key itself was new.
    virtual LONG create_key(const KeyPath& path, bool* created) = 0;
    // Copies out a value; ERROR_FILE_NOT_FOUND when the key or the value does not exist.
    virtual LONG query_value(const KeyPath& path, std::u16string_view name, RegValue* value) = 0;
    // Stores a value as given (tag and bytes); ERROR_FILE_NOT_FOUND when the key is gone.
    virtual LONG set_value(const KeyPath& path, std::u16string_view name,
                           const RegValue& value) = 0;
    // Makes every change so far durable. On failure the changes stay in force in memory and
    // pending, so a later flush tries again.
    virtual LONG flush() = 0;
};

// The table's default: the `memory` row, one hive for the whole process.
template <> RegistryBackend& default_backend<RegistryBackend>();
// The backend in use.
inline RegistryBackend& registry_backend() { return backends().registry.get(); }

// The registry family's rows: file (its argument the .reg file; none: the default path) and
// memory. The start-up code's value is the file, never a row's name.
extern const BackendFamilyOf<RegistryBackend> registry_family;

// Makes the current backend's pending changes durable (start-up code, before the process
// ends); returns the flush's result.
LONG flush_registry();

// Installs a backend in the table for a scope (tests), restoring the previous one.
class ScopedRegistry : public ScopedBackend<RegistryBackend, &Backends::registry> {
  public:
    explicit ScopedRegistry(RegistryBackend& backend) : ScopedBackend(&backend) {}
};

} // namespace platform

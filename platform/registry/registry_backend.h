// The registry family: where the Reg* calls keep the hive. The backend table's entry
// (backends().registry) is chosen once by the start-up code or by a test; null means one
// process-wide memory hive.
//
// Contract: every member may be called from any thread; the backend serialises its calls.
// Paths and names reaching a backend have been checked by the Reg* calls (valid_key_name,
// valid_value_name, bounded sizes). A backend must outlive every key opened on it: an open
// HKEY keeps using the backend that was in the table when it was opened.
#pragma once

#include "kernel/backends.h"

#include "registry/hive.h"

#include <windows.h>

#include <mutex>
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

// The hive in memory only, for tests (and the default). Also the base of the file backend.
class MemoryRegistry : public RegistryBackend {
  public:
    LONG open_key(const KeyPath& path) override;
    LONG create_key(const KeyPath& path, bool* created) override;
    LONG query_value(const KeyPath& path, std::u16string_view name, RegValue* value) override;
    LONG set_value(const KeyPath& path, std::u16string_view name, const RegValue& value) override;
    LONG flush() override;

  protected:
    std::mutex mutex_;
    Hive hive_;          // guarded by mutex_
    bool dirty_ = false; // changed since the last successful flush; guarded by mutex_
};

// The hive kept in a .reg file (see registry/reg_file.h). The file is read when the backend
// is made: a missing file is an empty hive; a file that cannot be parsed is renamed to
// "<path>.bad" (or .bad.2 ... when that exists), reported in one line on standard error, and
// the hive starts empty; temporary files left by saves that a crash cut short are removed.
// A file that exists but cannot be read (permissions, not a regular file) is reported and
// never saved over. flush() writes the whole hive atomically: a temporary file in the
// same folder, fsync, rename over the old file, fsync of the folder; the folder is created
// with mode 0700 when missing and the file is written 0600. A failed write is returned as an
// error code and reported in one line on standard error; the same failure again is not
// reported again until a save has succeeded.
// When the path is a symbolic link (or a chain of them), the file it finally leads to is the
// one read, set aside and replaced, with the temporary file in that file's folder; the links
// stay links. A link to a missing file makes that file when its folder exists, else the save
// fails.
class FileRegistry final : public MemoryRegistry {
  public:
    explicit FileRegistry(std::string path);
    LONG flush() override;
    const std::string& path() const { return path_; }

  private:
    void load();
    LONG save_locked();
    LONG failed(LONG code, const std::string& line);

    const std::string path_;
    // Set when an existing file could not be read (nor set aside): writing over it would
    // lose what it holds, so saves are refused.
    bool keep_file_ = false;
    // The line of the last failed save, until a save succeeds: the same failure again is not
    // reported again. Guarded by mutex_.
    std::string reported_failure_;
};

// The backend in use: the table's entry, or the process-wide memory hive.
RegistryBackend& registry_backend();

// Start-up: reads the hive from the .reg file at path and installs it in the backend table
// for the rest of the process.
FileRegistry& use_registry_file(const std::string& path);

// $XDG_CONFIG_HOME/corvane/registry.reg, or ~/.config/corvane/registry.reg when
// XDG_CONFIG_HOME is unset, empty or relative.
std::string default_registry_path();

// Makes the current backend's pending changes durable (start-up code, before the process
// ends); returns the flush's result.
LONG flush_registry();

// Installs a backend in the table for a scope (tests), restoring the previous one.
class ScopedRegistry : public ScopedBackend<RegistryBackend, &Backends::registry> {
  public:
    explicit ScopedRegistry(RegistryBackend& backend) : ScopedBackend(&backend) {}
};

} // namespace platform

// The file backend: the hive read from a .reg file at start and written back atomically.
#pragma once

#include "backends/registry/memory_registry.h"
#include "kernel/log.h"

#include <string>

namespace platform {

// The hive kept in a .reg file (see reg_file.h). The file is read when the backend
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
//
// When the file is read:
//   now           as the backend is made.
//   at_first_use  at the first call that uses the hive (a flush with nothing changed is none):
//                 the driver's start, so that a copy that finds another running and hands
//                 over to it, which never uses the hive, leaves even a bad file alone.
//   leave_as_is   now, for a command that only prints: a file that cannot be parsed or read is
//                 neither set aside nor reported; problem() says what is wrong with it.
class FileRegistry final : public MemoryRegistry {
  public:
    enum class Reading { now, at_first_use, leave_as_is };
    explicit FileRegistry(std::string path, Reading reading = Reading::now);
    LONG open_key(const KeyPath& path) override;
    LONG create_key(const KeyPath& path, bool* created) override;
    LONG query_value(const KeyPath& path, std::u16string_view name, RegValue* value) override;
    LONG set_value(const KeyPath& path, std::u16string_view name, const RegValue& value) override;
    LONG flush() override;
    const std::string& path() const { return path_; }
    // With leave_as_is: why the file there could not be used ("registry file PATH: ..."), or
    // empty when it was read (or there is none).
    const std::string& problem() const { return problem_; }

  private:
    void read_once();
    void load();
    void trouble(const std::string& what, const std::string& then);
    LONG save_locked();
    LONG failed(LONG code, const std::string& line);

    const std::string path_;
    const Reading reading_;
    std::once_flag read_;
    std::string problem_; // leave_as_is only
    // Set when an existing file could not be read (nor set aside): writing over it would
    // lose what it holds, so saves are refused.
    bool keep_file_ = false;
    // The line of the last failed save, until a save succeeds: the same failure again is not
    // reported again.
    LogOnChange save_failure_{LogLevel::error};
};

// Start-up: reads the hive from the .reg file at path and installs it in the backend table
// for the rest of the process.
FileRegistry& use_registry_file(const std::string& path,
                                FileRegistry::Reading reading = FileRegistry::Reading::now);

// Reads and parses the .reg file at path and changes nothing (a bad file stays where it is, no
// stale temporary file is removed): empty when the file parses or there is none yet, else the
// one line the backend would report ("registry file PATH: line 7: bad hex byte", "cannot read
// the registry file PATH: Permission denied").
std::string registry_file_problem(const std::string& path);

// $XDG_CONFIG_HOME/corvane/registry.reg, or ~/.config/corvane/registry.reg when
// XDG_CONFIG_HOME is unset, empty or relative.
std::string default_registry_path();

} // namespace platform

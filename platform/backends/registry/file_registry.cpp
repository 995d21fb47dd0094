// The file backend: the hive read from a .reg file at start and written back atomically.
#include "backends/registry/file_registry.h"
#include "backends/registry/reg_file.h"
#include "kernel/backends.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// A message's text, of any length (paths can be long).
std::string vmessage(const char* format, va_list ap) {
    va_list again;
    va_copy(again, ap);
    int size = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(size > 0 ? static_cast<std::size_t>(size) : 0, '\0');
    if (size > 0) std::vsnprintf(text.data(), text.size() + 1, format, ap);
    return text;
}

std::string message(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string message(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string text = vmessage(format, ap);
    va_end(ap);
    return text;
}

void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    log_line(LogLevel::error, vmessage(format, ap));
    va_end(ap);
}

LONG error_code(int err) {
    return err == EACCES || err == EPERM || err == EROFS ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the folder and any missing parents with mode 0700; 0 or an errno value.
int make_folder(const std::string& folder) {
    for (std::size_t i = 1; i <= folder.size(); i++) {
        if (i < folder.size() && folder[i] != '/') continue;
        std::string prefix = folder.substr(0, i);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int sync_folder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return errno;
    int err = fsync(fd) == 0 || errno == EINVAL ? 0 : errno; // EINVAL: cannot sync folders here
    close(fd);
    return err;
}

int write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Reads at most limit + 1 bytes, so that an oversized file shows as such; 0 or an errno value.
int read_bounded(int fd, std::size_t limit, std::string& bytes) {
    char chunk[65536];
    while (bytes.size() <= limit) {
        ssize_t n = read(fd, chunk, std::min(sizeof chunk, limit + 1 - bytes.size()));
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) break;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
    return 0;
}

std::string base_name(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Where the links starting at path lead: the first name in the chain that is not a link (a
// missing one included, for a dangling link). Relative links count from the folder holding
// them, as the kernel reads them. Settings kept by a dotfile manager are a link into its
// repository: that file is the one to read, set aside and replace, and the link stays.
// 0 or an errno value (ELOOP for a chain that does not end).
int follow_links(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR ? 0 : errno; // missing: made by the save
        if (!S_ISLNK(st.st_mode)) return 0;
        std::vector<char> buffer(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
        ssize_t n = readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0) return errno;
        if (static_cast<std::size_t>(n) >= buffer.size()) return ENAMETOOLONG; // changed under us
        std::string next(buffer.data(), static_cast<std::size_t>(n));
        if (next.empty()) return ENOENT;
        target = next[0] == '/' ? next : folder_of(target) + "/" + next;
    }
    return ELOOP;
}

// The file's name in messages: the path, and where it leads when that is a link.
std::string describe(const std::string& path, const std::string& target) {
    return target == path ? path : path + " (a link to " + target + ")";
}

// The temporary file of a save: ".registry.reg.tmp-XXXXXX" beside the file.
std::string temp_prefix(const std::string& path) {
    std::string prefix = "."; // built by appends: g++ 12 at -O3 warns falsely on "..." + string
    prefix += base_name(path);
    prefix += ".tmp-";
    return prefix;
}

// Removes the temporary files of saves that were cut short by a crash.
void remove_stale_temps(const std::string& path) {
    DIR* dir = opendir(folder_of(path).c_str());
    if (!dir) return;
    std::string prefix = temp_prefix(path);
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix))
            unlinkat(dirfd(dir), entry->d_name, 0);
    }
    closedir(dir);
}

constexpr const char* kNotSavedOver =
    "starting with an empty registry, which will not be saved over it";

} // namespace

FileRegistry::FileRegistry(std::string path, Reading reading)
    : path_(std::move(path)), reading_(reading) {
    if (reading_ != Reading::at_first_use) read_once();
}

void FileRegistry::read_once() {
    std::call_once(read_, [this] { load(); });
}

LONG FileRegistry::open_key(const KeyPath& path) {
    read_once();
    return MemoryRegistry::open_key(path);
}

LONG FileRegistry::create_key(const KeyPath& path, bool* created) {
    read_once();
    return MemoryRegistry::create_key(path, created);
}

LONG FileRegistry::query_value(const KeyPath& path, std::u16string_view name, RegValue* value) {
    read_once();
    return MemoryRegistry::query_value(path, name, value);
}

LONG FileRegistry::set_value(const KeyPath& path, std::u16string_view name, const RegValue& value) {
    read_once();
    return MemoryRegistry::set_value(path, name, value);
}

// A file that cannot be used: said on standard error, or kept for problem() when the file is
// to be left as it is. Nothing is saved over it either way.
void FileRegistry::trouble(const std::string& what, const std::string& then) {
    keep_file_ = true;
    if (reading_ == Reading::leave_as_is)
        problem_ = what;
    else
        log_line(LogLevel::error, what + "; " + then);
}

void FileRegistry::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* p = path_.c_str();
    std::string target;
    int link_err = follow_links(path_, target);
    remove_stale_temps(path_);
    if (!link_err && target != path_) remove_stale_temps(target);
    int fd = open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return; // nothing saved yet
        trouble(message("cannot read the registry file %s: %s", p, std::strerror(errno)),
                kNotSavedOver);
        return;
    }
    struct stat st;
    std::string bytes;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!err) err = read_bounded(fd, kMaxRegFileBytes, bytes);
    close(fd);
    if (err) {
        trouble(message("cannot read the registry file %s: %s", p,
                        err == EINVAL ? "not a regular file" : std::strerror(err)),
                kNotSavedOver);
        return;
    }

    Hive parsed;
    auto problem = parse_reg_file(bytes, parsed);
    if (!problem) {
        hive_ = std::move(parsed);
        return;
    }
    std::string name = describe(path_, target);
    if (reading_ == Reading::leave_as_is) {
        trouble(message("registry file %s: %s", name.c_str(), problem->c_str()), "");
        return;
    }
    // Set the file aside under a name that is free, so that no earlier bad file is lost. Through
    // a link it is the file the link leads to that moves: the link stays, and the next save
    // makes a new file through it.
    std::string aside;
    err = link_err;
    for (int n = 1; n <= 9 && !link_err; n++) {
        aside = target + ".bad";
        if (n > 1) aside += '.' + std::to_string(n);
        if (renameat2(AT_FDCWD, target.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
            err = 0;
            break;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    if (!link_err && (err == EEXIST || err == EINVAL || err == ENOSYS)) { // all taken, or no
                                                                         // NOREPLACE here
        aside = target + ".bad";
        err = rename(target.c_str(), aside.c_str()) == 0 ? 0 : errno;
    }
    if (!err) err = sync_folder(folder_of(target));
    if (err) {
        trouble(message("registry file %s: %s", name.c_str(), problem->c_str()),
                message("it could not be moved aside (%s), so the registry starts empty and "
                        "will not be saved over it",
                        std::strerror(err)));
        return;
    }
    report("registry file %s: %s; moved to %s, the registry starts empty", name.c_str(),
           problem->c_str(), aside.c_str());
}

LONG FileRegistry::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_) return ERROR_SUCCESS;
    LONG rc = save_locked();
    if (rc == ERROR_SUCCESS) dirty_ = false;
    return rc;
}

// A save that keeps failing the same way says so once, not at every retry; a different failure,
// or the first one after a save that worked, is reported again.
LONG FileRegistry::failed(LONG code, const std::string& line) {
    save_failure_.say(line);
    return code;
}

LONG FileRegistry::save_locked() {
    const char* p = path_.c_str();
    if (keep_file_)
        return failed(ERROR_ACCESS_DENIED,
                      message("not saving the registry to %s: the file there could not be read "
                              "at start; the settings stay in memory",
                              p));
    // Where the links lead is looked up at every save: a dotfile manager may have moved it.
    std::string target;
    if (int err = follow_links(path_, target))
        return failed(error_code(err),
                      message("cannot save the registry to %s: %s; the settings stay in memory",
                              p, std::strerror(err)));
    std::string name = describe(path_, target);
    std::string text = format_reg_file(hive_);
    if (text.size() > kMaxRegFileBytes)
        return failed(ERROR_CANTWRITE,
                      message("cannot save the registry to %s: it has grown past 4 MiB; the "
                              "settings stay in memory",
                              name.c_str()));
    std::string folder = folder_of(target);
    if (target == path_) {
        if (int err = make_folder(folder))
            return failed(error_code(err),
                          message("cannot save the registry to %s: cannot make the folder %s: "
                                  "%s; the settings stay in memory",
                                  p, folder.c_str(), std::strerror(err)));
    } else {
        // A link that leads nowhere may make its file, not folders the user never asked for.
        struct stat st;
        int err = stat(folder.c_str(), &st) != 0 ? errno : S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
        if (err)
            return failed(error_code(err),
                          message("cannot save the registry to %s: the folder %s: %s; the "
                                  "settings stay in memory",
                                  name.c_str(), folder.c_str(), std::strerror(err)));
    }

    // The new text goes into a temporary file beside the file it replaces and takes its place by
    // rename, so that a crash at any moment leaves either the old file or the new one.
    std::string temp = folder + "/" + temp_prefix(target) + "XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (!err && fchmod(fd, 0600) != 0) err = errno;
    if (!err) err = write_all(fd, text);
    if (!err && fsync(fd) != 0) err = errno;
    if (fd >= 0 && close(fd) != 0 && !err) err = errno;
    if (!err && rename(temp.c_str(), target.c_str()) != 0) err = errno;
    if (err) {
        if (fd >= 0) unlink(temp.c_str());
        return failed(error_code(err),
                      message("cannot save the registry to %s: %s; the settings stay in memory",
                              name.c_str(), std::strerror(err)));
    }
    if ((err = sync_folder(folder)))
        return failed(error_code(err),
                      message("saved the registry to %s, but syncing its folder failed: %s",
                              name.c_str(), std::strerror(err)));
    save_failure_.forget();
    return ERROR_SUCCESS;
}

FileRegistry& use_registry_file(const std::string& path, FileRegistry::Reading reading) {
    // Kept, and reachable, for the whole process: keys opened on it live until the very end.
    static std::mutex* kept_mutex = new std::mutex();
    static auto* kept = new std::vector<std::unique_ptr<FileRegistry>>();
    std::lock_guard<std::mutex> lock(*kept_mutex);
    auto* registry = kept->emplace_back(std::make_unique<FileRegistry>(path, reading)).get();
    backends().registry.exchange(registry);
    return *registry;
}

std::string default_registry_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home && home[0]) {
            base = home;
        } else {
            struct passwd entry;
            struct passwd* found = nullptr;
            char buffer[4096];
            if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found)
                base = found->pw_dir;
        }
        base += "/.config";
    }
    return base + "/corvane/registry.reg";
}

std::string registry_file_problem(const std::string& path) {
    std::string target;
    int link_err = follow_links(path, target);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "";
        return message("cannot read the registry file %s: %s", path.c_str(), std::strerror(errno));
    }
    struct stat st;
    std::string bytes;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!err) err = read_bounded(fd, kMaxRegFileBytes, bytes);
    close(fd);
    if (err)
        return message("cannot read the registry file %s: %s", path.c_str(),
                       err == EINVAL ? "not a regular file" : std::strerror(err));
    Hive parsed;
    auto problem = parse_reg_file(bytes, parsed);
    if (!problem) return "";
    std::string name = link_err ? path : describe(path, target);
    return message("registry file %s: %s", name.c_str(), problem->c_str());
}

} // namespace platform

// The file backend: the hive read from a .reg file at start and written back atomically.
#include "kernel/backends.h"
#include "registry/reg_file.h"
#include "registry/registry_backend.h"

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

// One line on standard error, written in one piece.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
void report(const char* format, ...) {
    char text[1024];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    std::string line = std::string(program_invocation_short_name) + ": " + text + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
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

} // namespace

FileRegistry::FileRegistry(std::string path) : path_(std::move(path)) {
    load();
}

void FileRegistry::load() {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* p = path_.c_str();
    remove_stale_temps(path_);
    int fd = open(p, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) return; // nothing saved yet
        report("cannot read the registry file %s: %s; starting with an empty registry, which "
               "will not be saved over it",
               p, std::strerror(errno));
        keep_file_ = true;
        return;
    }
    struct stat st;
    std::string bytes;
    int err = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!err) err = read_bounded(fd, kMaxRegFileBytes, bytes);
    close(fd);
    if (err) {
        report("cannot read the registry file %s: %s; starting with an empty registry, which "
               "will not be saved over it",
               p, err == EINVAL ? "not a regular file" : std::strerror(err));
        keep_file_ = true;
        return;
    }

    Hive parsed;
    auto problem = parse_reg_file(bytes, parsed);
    if (!problem) {
        hive_ = std::move(parsed);
        return;
    }
    // Set the file aside under a name that is free, so that no earlier bad file is lost.
    std::string target;
    err = 0;
    for (int n = 1; n <= 9; n++) {
        target = path_ + ".bad";
        if (n > 1) target += '.' + std::to_string(n);
        if (renameat2(AT_FDCWD, p, AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
            err = 0;
            break;
        }
        err = errno;
        if (err != EEXIST) break;
    }
    if (err == EEXIST || err == EINVAL || err == ENOSYS) { // all taken, or no NOREPLACE here
        target = path_ + ".bad";
        err = rename(p, target.c_str()) == 0 ? 0 : errno;
    }
    if (!err) err = sync_folder(folder_of(path_));
    if (err) {
        report("registry file %s: %s; it could not be moved aside (%s), so the registry starts "
               "empty and will not be saved over it",
               p, problem->c_str(), std::strerror(err));
        keep_file_ = true;
        return;
    }
    report("registry file %s: %s; moved to %s, the registry starts empty", p, problem->c_str(),
           target.c_str());
}

LONG FileRegistry::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!dirty_) return ERROR_SUCCESS;
    LONG rc = save_locked();
    if (rc == ERROR_SUCCESS) dirty_ = false;
    return rc;
}

LONG FileRegistry::save_locked() {
    const char* p = path_.c_str();
    if (keep_file_) {
        report("not saving the registry to %s: the file there could not be read at start; the "
               "settings stay in memory",
               p);
        return ERROR_ACCESS_DENIED;
    }
    std::string text = format_reg_file(hive_);
    if (text.size() > kMaxRegFileBytes) {
        report("cannot save the registry to %s: it has grown past 4 MiB; the settings stay in "
               "memory",
               p);
        return ERROR_CANTWRITE;
    }
    std::string folder = folder_of(path_);
    if (int err = make_folder(folder)) {
        report("cannot save the registry to %s: cannot make the folder %s: %s; the settings stay "
               "in memory",
               p, folder.c_str(), std::strerror(err));
        return error_code(err);
    }

    // The new text goes into a temporary file beside the old one and replaces it by rename, so
    // that a crash at any moment leaves either the old file or the new one.
    std::string temp = folder + "/" + temp_prefix(path_) + "XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    int err = fd < 0 ? errno : 0;
    if (!err && fchmod(fd, 0600) != 0) err = errno;
    if (!err) err = write_all(fd, text);
    if (!err && fsync(fd) != 0) err = errno;
    if (fd >= 0 && close(fd) != 0 && !err) err = errno;
    if (!err && rename(temp.c_str(), p) != 0) err = errno;
    if (err) {
        if (fd >= 0) unlink(temp.c_str());
        report("cannot save the registry to %s: %s; the settings stay in memory", p,
               std::strerror(err));
        return error_code(err);
    }
    if ((err = sync_folder(folder))) {
        report("saved the registry to %s, but syncing its folder failed: %s", p,
               std::strerror(err));
        return error_code(err);
    }
    return ERROR_SUCCESS;
}

FileRegistry& use_registry_file(const std::string& path) {
    // Kept, and reachable, for the whole process: keys opened on it live until the very end.
    static std::mutex* kept_mutex = new std::mutex();
    static auto* kept = new std::vector<std::unique_ptr<FileRegistry>>();
    std::lock_guard<std::mutex> lock(*kept_mutex);
    auto* registry = kept->emplace_back(std::make_unique<FileRegistry>(path)).get();
    backends().registry.store(registry, std::memory_order_release);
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

} // namespace platform

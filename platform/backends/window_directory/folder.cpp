// The socket directory's folder: where it is, the checks that make it private, and the names
// of its entries ("w<pid>-<seq>-<salt>.sock" for a window, "t..." while it is set up).
#include "backends/window_directory/directory_internal.h"
#include "backends/window_directory/window_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Marks a finished window socket: name_window_socket leaves it off the temporary name, and
// is_window_socket requires it.
constexpr char kSocketSuffix[] = ".sock";

bool ends_with(const std::string& s, const char* suffix) {
    std::size_t n = std::strlen(suffix);
    // The length test comes first, since for a shorter s the unsigned subtraction would wrap.
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

// Returns an empty string on every failure, which publish_window and find_remote_window take as
// having no directory. The checks run again on each call.
std::string window_directory_path() {
    std::string folder;
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && *xdg) {
        if (xdg[0] != '/') {
            directory_report_once(std::string("XDG_RUNTIME_DIR is not an absolute path: ") + xdg);
            return "";
        }
        folder = std::string(xdg) + "/corvane";
    } else {
        folder = "/tmp/corvane-" + std::to_string(getuid());
    }
    // EEXIST is the usual case after the first run; the mode given here does not touch an existing
    // folder, so the checks below decide.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        directory_report_once("cannot create " + folder + ": " + std::strerror(errno));
        return "";
    }
    struct stat st;
    // With stat the link would be followed and the S_ISLNK test could never hold.
    if (lstat(folder.c_str(), &st) != 0) {
        directory_report_once("cannot read " + folder + ": " + std::strerror(errno));
        return "";
    }
    char why[64] = "";
    // The first failing test supplies the reason. Mode 0755 & 077 leaves 055, so it is refused;
    // 0700 leaves 0 and passes.
    if (S_ISLNK(st.st_mode))
        std::snprintf(why, sizeof why, "is a symbolic link");
    else if (!S_ISDIR(st.st_mode))
        std::snprintf(why, sizeof why, "is not a folder");
    else if (st.st_uid != getuid())
        std::snprintf(why, sizeof why, "belongs to uid %u", static_cast<unsigned>(st.st_uid));
    else if (st.st_mode & 077)
        std::snprintf(why, sizeof why, "is open to other users (mode %04o)",
                      static_cast<unsigned>(st.st_mode & 07777));
    if (why[0]) {
        directory_report_once(folder + " " + why + ": not used");
        return "";
    }
    return folder;
}

void name_window_socket(const std::string& folder, std::uint64_t seq, std::uint32_t salt,
                        std::string& path, std::string& temp) {
    char name[96];
    std::snprintf(name, sizeof name, "w%ld-%llu-%08llx", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(seq), static_cast<unsigned long long>(salt));
    // Skips the "w": pid 1234, seq 1, salt 0xab give "t1234-1-000000ab" here and
    // "w1234-1-000000ab.sock" below.
    temp = folder + "/t" + (name + 1);
    path = folder + "/" + name + kSocketSuffix;
}

// Whether a folder entry is a socket of ours (or a temporary one left by a crash, which is
// then removed).
bool is_window_socket(const std::string& folder, const std::string& name, std::string& path) {
    path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return false;
    long pid = 0;
    // Zero or a negative pid would make kill address process groups.
    if (std::sscanf(name.c_str() + 1, "%ld-", &pid) != 1 || pid <= 0) return false;
    if (name[0] == 't') {
        // Signal 0 only probes; a living process may still be setting its socket up.
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink(path.c_str());
        return false;
    }
    // A stale "w" socket passes; connect_window unlinks it when the connection is refused.
    return name[0] == 'w' && ends_with(name, kSocketSuffix) && pid != getpid();
}

} // namespace platform

// The single-instance lock: a private file in the window directory, flock'ed by the first
// lookup of a process and held until its first window is published, so that of copies started
// at the same instant exactly one runs. The kernel drops the lock with its process.
#include "backends/window_directory/instance_lock.h"
#include "backends/window_directory/window_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr char kLockName[] = "instance.lock";
constexpr std::int64_t kLockWait_ms = 3000; // a copy still starting after this is stuck
constexpr int kLockRetry_ms = 20;           // only when inotify cannot tell us

struct InstanceLock {
    std::mutex mutex; // held while the first lookup waits: other lookups wait with it
    bool tried = false;
    int fd = -1; // open and locked while held
    std::int64_t wait_ms = kLockWait_ms;
};

InstanceLock& instance_lock() {
    static auto* l = new InstanceLock(); // the descriptor lives until the process ends
    return *l;
}

// The lock file, a private regular file of ours; -1 (reported) if it is anything else.
int open_lock_file(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        directory_report_once("cannot open " + path + ": " + std::strerror(errno));
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077)) {
        directory_report_once(path + " is not a private file: not used");
        close(fd);
        return -1;
    }
    return fd;
}

void drain(int fd) {
    char buf[4096];
    while (read(fd, buf, sizeof buf) > 0) {
    }
}

// Locks fd, waiting until the real-clock deadline while another process holds the lock.
// The holder lets go by closing the file (or by ending), which inotify reports; any other
// close just makes us try again. Without inotify (out of instances) we try every 20 ms.
bool lock_before(int fd, const std::string& path, clock_us deadline) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK) return false;
    int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch >= 0 && inotify_add_watch(watch, path.c_str(), IN_CLOSE | IN_DONT_FOLLOW) < 0) {
        close(watch);
        watch = -1;
    }
    bool locked = false;
    for (;;) {
        // Watching before this try: a release between the two is not missed.
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            locked = true;
            break;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) break;
        int wait_ms = directory_remaining_ms(deadline);
        if (wait_ms == 0) break;
        pollfd p{watch, POLLIN, 0};
        int n =
            watch >= 0 ? poll(&p, 1, wait_ms) : poll(nullptr, 0, std::min(wait_ms, kLockRetry_ms));
        if (n < 0 && errno != EINTR) break;
        if (n > 0) drain(watch);
    }
    if (watch >= 0) close(watch);
    return locked;
}

} // namespace

// The first lookup of the process takes the lock; later ones pass.
void take_instance_lock(const std::string& folder) {
    InstanceLock& l = instance_lock();
    std::lock_guard lock(l.mutex);
    if (l.tried) return;
    l.tried = true;
    std::string path = folder + "/" + kLockName;
    int fd = open_lock_file(path);
    if (fd < 0) return;
    if (lock_before(fd, path, real_clock().now_us() + l.wait_ms * 1000)) {
        l.fd = fd;
        return;
    }
    close(fd);
    directory_report_once("the single-instance lock is still held after " +
                          std::to_string(l.wait_ms) + " ms: going on without it");
}

// Closing the last descriptor of the file is what wakes the waiters.
void release_instance_lock() {
    InstanceLock& l = instance_lock();
    std::lock_guard lock(l.mutex);
    l.tried = true; // a process that has shown a window is past its start
    if (l.fd >= 0) close(l.fd);
    l.fd = -1;
}

void set_instance_lock_wait_ms(std::int64_t ms) {
    InstanceLock& l = instance_lock();
    std::lock_guard lock(l.mutex);
    l.wait_ms = std::max<std::int64_t>(ms, 0);
}

bool holds_instance_lock() {
    InstanceLock& l = instance_lock();
    std::lock_guard lock(l.mutex);
    return l.fd >= 0;
}

} // namespace platform

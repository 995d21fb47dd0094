// The helpers the socket directory's files share (directory_internal.h).
#include "backends/window_directory/directory_internal.h"

#include "kernel/log.h"

#include <algorithm>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace platform {

// One line on standard error per distinct message, so a broken folder does not flood it.
void directory_report_once(const std::string& line) {
    static auto* once = new LogOnce(LogLevel::error, 32); // never destroyed: the listener
    once->say("window directory: " + line);               // may report during exit
}

// Milliseconds left until a real-clock deadline, for poll (at most a minute).
int directory_remaining_ms(clock_us deadline) {
    clock_us left = deadline - real_clock().now_us();
    if (left <= 0) return 0;
    return static_cast<int>(std::min<clock_us>((left + 999) / 1000, 60'000));
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Whether the other end of a connection is a process of this user; its pid in `pid`.
bool peer_is_us(int fd, long* pid) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (pid) *pid = static_cast<long>(cred.pid);
    return cred.uid == getuid();
}

} // namespace platform

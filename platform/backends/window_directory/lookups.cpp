// The socket directory's look-ups: windows of other processes found in the folder, the
// handles this process gives them, and the requests it sends them (raise, about).
//
// Waits on another process run on the real clock whatever the clock backend is: the peer
// cannot see a test's virtual clock.
#include "backends/window_directory/directory_internal.h"
#include "backends/window_directory/instance_lock.h"
#include "backends/window_directory/window_directory.h"
#include "backends/window_directory/wire_format.h"

#include "kernel/text.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::int64_t kReplyTimeout_ms = 1000; // we wait this long for a peer's reply
constexpr std::size_t kMaxRemote = 64;          // remote handles remembered by this process
constexpr std::uint64_t kRemoteTag = std::uint64_t{1} << 62;

// A window of another process that a lookup of ours found.
struct Remote {
    std::string path;
    std::uint64_t token = 0;
    long pid = 0;
    bool raise_asked = false;
    RaiseResult raise = RaiseResult::refused;
};

// Remote windows found by this process, by handle value.
struct Remotes {
    std::mutex mutex;
    std::map<std::uint64_t, Remote> remote;
    std::uint64_t next_remote = 1;
    std::uint64_t last_found = 0; // the handle value the last successful lookup gave
};

Remotes& remotes() {
    static Remotes* r = new Remotes(); // lookups may come during exit
    return *r;
}

// Waits (on the real clock) for one packet on a non-blocking socket; -1 on time-out or error.
ssize_t receive_packet(int fd, void* buf, std::size_t len, std::int64_t timeout_ms) {
    clock_us deadline = real_clock().now_us() + timeout_ms * 1000;
    for (;;) {
        ssize_t n = recv(fd, buf, len, MSG_DONTWAIT);
        if (n >= 0) return n;
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return -1;
        int wait_ms = directory_remaining_ms(deadline);
        if (wait_ms == 0) return -1;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms) < 0 && errno != EINTR) return -1;
    }
}

// Null matches anything.
bool same_text(LPCWSTR want, const std::u16string& have) {
    return !want || ascii_iequal(want, have);
}

// Connects to a window's socket; -1 if it cannot be reached. A socket nobody listens on is
// what a crashed run leaves behind: it is removed.
int connect_window(const std::string& path) {
    sockaddr_un addr;
    if (!fill_address(path, addr)) return -1;
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED) unlink(path.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one request and waits for the reply packet. The socket must be served by a process
// of this user (the folder is private, but the credentials are what proves it); `pid` gets
// that process.
ssize_t exchange(const std::string& path, const Packet& req, void* reply, std::size_t reply_len,
                 long* pid = nullptr) {
    int fd = connect_window(path);
    if (fd < 0) return -1;
    if (!peer_is_us(fd, pid)) {
        directory_report_once(path + " is served by another user: not asked");
        close(fd);
        return -1;
    }
    ssize_t n = -1;
    if (send(fd, req.data(), req.size(), MSG_DONTWAIT | MSG_NOSIGNAL) ==
        static_cast<ssize_t>(req.size()))
        n = receive_packet(fd, reply, reply_len, kReplyTimeout_ms);
    close(fd);
    return n;
}

} // namespace

HWND find_remote_window(LPCWSTR class_name, LPCWSTR title) {
    std::string folder = window_directory_path();
    if (folder.empty()) return nullptr;
    take_instance_lock(folder);
    std::vector<std::string> names;
    if (DIR* dp = opendir(folder.c_str())) {
        while (dirent* e = readdir(dp))
            names.emplace_back(e->d_name);
        closedir(dp);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string path;
        if (!is_window_socket(folder, name, path)) continue;
        std::uint8_t reply[kMaxDescribeReply];
        long pid = 0;
        ssize_t n = exchange(path, describe_request(), reply, sizeof reply, &pid);
        std::uint64_t token;
        std::u16string cls, ttl;
        if (n < 0 || !parse_describe_reply(reply, static_cast<std::size_t>(n), token, cls, ttl))
            continue;
        if (!same_text(class_name, cls) || !same_text(title, ttl)) continue;
        std::uint64_t value;
        {
            Remotes& r = remotes();
            std::lock_guard lock(r.mutex);
            if (r.remote.size() >= kMaxRemote) r.remote.erase(r.remote.begin()); // the oldest
            value = kRemoteTag | (r.next_remote++ << 4);
            r.remote[value] = Remote{path, token, pid};
            r.last_found = value;
        }
        release_instance_lock(); // a copy that found the running one makes no window
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
    }
    return nullptr;
}

bool is_remote_window(HWND hwnd) {
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)) & ~1ull;
    if (!(value & kRemoteTag)) return false;
    Remotes& r = remotes();
    std::lock_guard lock(r.mutex);
    return r.remote.count(value) != 0;
}

bool raise_remote_window(HWND hwnd) {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd));
    std::uint64_t value = bits & ~1ull;
    std::string path;
    Packet req;
    Remotes& r = remotes();
    {
        std::lock_guard lock(r.mutex);
        auto it = r.remote.find(value);
        if (it == r.remote.end()) return false;
        path = it->second.path;
        req = raise_request(it->second.token, bits & 1); // the lowest bit: restore
    }
    std::uint8_t reply = 0;
    ssize_t n = exchange(path, req, &reply, 1);
    RaiseResult result =
        n < 0 ? RaiseResult::refused : parse_raise_reply(&reply, static_cast<std::size_t>(n));
    {
        std::lock_guard lock(r.mutex);
        auto it = r.remote.find(value);
        if (it != r.remote.end()) {
            it->second.raise_asked = true;
            it->second.raise = result;
        }
    }
    return result != RaiseResult::refused;
}

bool running_copy(RunningCopy& out) {
    if (published_any_window()) return false;
    Remotes& r = remotes();
    std::string path;
    {
        std::lock_guard lock(r.mutex);
        auto it = r.remote.find(r.last_found);
        if (it == r.remote.end()) return false;
        out = RunningCopy{};
        out.pid = it->second.pid;
        out.raise_asked = it->second.raise_asked;
        out.raise = it->second.raise;
        path = it->second.path;
    }
    std::vector<std::uint8_t> reply(kMaxInfoReply);
    ssize_t n = exchange(path, about_request(), reply.data(), reply.size());
    out.answered = n >= 0 && parse_about_reply(reply.data(), static_cast<std::size_t>(n), out.info);
    if (!out.answered) out.info.clear();
    return true;
}

} // namespace platform

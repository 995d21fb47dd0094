// The socket directory's listener: this process's published windows, one listening socket
// each, and the thread that answers other processes' requests on them.
//
// Waits on another process run on the real clock whatever the clock backend is: the peer
// cannot see a test's virtual clock.
#include "backends/window_directory/directory_internal.h"
#include "backends/window_directory/instance_lock.h"
#include "backends/window_directory/window_directory.h"
#include "backends/window_directory/wire_format.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::size_t kMaxClients = 16;         // connections served at once by the listener
constexpr std::int64_t kClientTimeout_ms = 500; // a client must send its request by then

std::uint64_t random_u64() {
    static auto* m = new std::mutex();
    static auto* gen = new std::mt19937_64(std::random_device{}());
    std::lock_guard lock(*m);
    return (*gen)();
}

struct Published {
    int fd = -1;
    std::string path;
    std::uint64_t token = 0;
    std::u16string class_name;
    std::u16string title;
};

struct Client {
    int fd;
    HWND hwnd;
    clock_us deadline;
};

struct Directory {
    std::mutex mutex;
    std::map<HWND, Published> windows;
    std::vector<int> to_close; // listening sockets withdrawn; closed by the listener
    int wake_fd = -1;          // eventfd: the table changed
    bool listener_started = false;
    bool published_any = false; // this process has shown a window of its own
    RaiseHandler raise_handler = nullptr;
    std::function<InstanceInfo()> info_provider;
    std::uint64_t next_seq = 1;
};

Directory& dir() {
    static Directory* d = new Directory(); // the listener may outlive static destruction
    return *d;
}

void wake_listener(Directory& d) {
    std::uint64_t one = 1;
    if (d.wake_fd >= 0) (void)!write(d.wake_fd, &one, sizeof one);
}

// Answers the one request of a connection that has become readable.
void serve_request(Directory& d, int fd, HWND hwnd) {
    std::uint8_t req[kMaxRequest];
    ssize_t n = recv(fd, req, sizeof req, MSG_DONTWAIT);
    Request r;
    if (n < 1 || !parse_request(req, static_cast<std::size_t>(n), r))
        return; // not a request of ours: close without a word
    Packet reply;
    if (r.kind == Request::describe) {
        std::lock_guard lock(d.mutex);
        auto it = d.windows.find(hwnd);
        if (it == d.windows.end()) return;
        reply = describe_reply(it->second.token, it->second.class_name, it->second.title);
    } else if (r.kind == Request::raise) {
        RaiseHandler handler;
        {
            std::lock_guard lock(d.mutex);
            auto it = d.windows.find(hwnd);
            if (it == d.windows.end() || it->second.token != r.token) return;
            handler = d.raise_handler;
        }
        // Called without our lock: the handler may wait for the window's thread.
        reply = raise_reply(handler ? handler(hwnd, r.restore) : RaiseResult::refused);
    } else {
        std::function<InstanceInfo()> provider;
        {
            std::lock_guard lock(d.mutex);
            if (!d.windows.count(hwnd)) return;
            provider = d.info_provider;
        }
        reply = about_reply(provider ? provider() : InstanceInfo{});
    }
    (void)send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// The listener: waits on every listening socket, the clients being served and the wake-up
// descriptor; nothing runs between events.
void listener_main() {
    Directory& d = dir();
    std::vector<Client> clients;
    std::vector<pollfd> fds;
    std::vector<HWND> owners;
    for (;;) {
        fds.clear();
        owners.clear();
        fds.push_back({d.wake_fd, POLLIN, 0});
        owners.push_back(nullptr);
        {
            std::lock_guard lock(d.mutex);
            for (int fd : d.to_close)
                close(fd);
            d.to_close.clear();
            for (auto& [hwnd, w] : d.windows) {
                // With the client slots full, new connections wait in the backlog.
                fds.push_back(
                    {w.fd, static_cast<short>(clients.size() < kMaxClients ? POLLIN : 0), 0});
                owners.push_back(hwnd);
            }
        }
        std::size_t first_client = fds.size();
        clock_us next_deadline = kForever;
        for (auto& c : clients) {
            fds.push_back({c.fd, POLLIN, 0});
            next_deadline = std::min(next_deadline, c.deadline);
        }
        int timeout_ms = next_deadline == kForever ? -1 : directory_remaining_ms(next_deadline);
        if (poll(fds.data(), fds.size(), timeout_ms) < 0 && errno != EINTR) {
            directory_report_once(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[0].revents & POLLIN) {
            std::uint64_t count;
            (void)!read(d.wake_fd, &count, sizeof count);
        }
        // Clients first: their slots free up for the new connections below.
        clock_us now = real_clock().now_us();
        std::vector<Client> kept;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            Client& c = clients[i];
            short ev = fds[first_client + i].revents;
            if (ev & POLLIN) {
                serve_request(d, c.fd, c.hwnd);
                close(c.fd);
            } else if (ev & (POLLERR | POLLHUP | POLLNVAL) || now >= c.deadline) {
                close(c.fd);
            } else {
                kept.push_back(c);
            }
        }
        clients.swap(kept);
        for (std::size_t i = 1; i < first_client; ++i) {
            if (!(fds[i].revents & POLLIN) || clients.size() >= kMaxClients) continue;
            int c = accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (c < 0) continue;
            if (!peer_is_us(c)) { // another user: not a word
                close(c);
                continue;
            }
            clients.push_back({c, owners[i], real_clock().now_us() + kClientTimeout_ms * 1000});
        }
    }
}

bool start_listener_locked(Directory& d) {
    if (d.listener_started) return true;
    if (d.wake_fd < 0) d.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (d.wake_fd < 0) {
        directory_report_once(std::string("eventfd: ") + std::strerror(errno));
        return false;
    }
    try {
        std::thread(listener_main).detach();
    } catch (const std::system_error& e) {
        directory_report_once(std::string("cannot start the listener: ") + e.what());
        return false;
    }
    d.listener_started = true;
    return true;
}

// A listening socket for a new window: bound under a temporary name and renamed into place
// only once it listens, so a lookup never mistakes a socket being set up for a stale one.
int make_listening_socket(const std::string& folder, std::uint64_t seq, std::string& path) {
    std::string temp;
    name_window_socket(folder, seq, static_cast<std::uint32_t>(random_u64()), path, temp);
    sockaddr_un addr;
    if (!fill_address(path, addr) || !fill_address(temp, addr)) {
        directory_report_once("socket path too long: " + path);
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        directory_report_once(std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 8) != 0 ||
        rename(temp.c_str(), path.c_str()) != 0) {
        directory_report_once("cannot publish " + path + ": " + std::strerror(errno));
        unlink(temp.c_str());
        close(fd);
        return -1;
    }
    return fd;
}

// Declared before our lock on the table, so the release comes after that lock is let go.
struct InstanceLockRelease {
    ~InstanceLockRelease() { release_instance_lock(); }
};

} // namespace

bool published_any_window() {
    Directory& d = dir();
    std::lock_guard lock(d.mutex);
    return d.published_any;
}

bool publish_window(HWND hwnd, const std::u16string& class_name, const std::u16string& title) {
    if (!hwnd) return false;
    Directory& d = dir();
    {
        std::lock_guard lock(d.mutex);
        auto it = d.windows.find(hwnd);
        if (it != d.windows.end()) {
            it->second.class_name = class_name.substr(0, kMaxText);
            it->second.title = title.substr(0, kMaxText);
            return true;
        }
    }
    // The first window is seen by the others once this returns (or never, when publishing
    // fails: holding on would only make them wait for nothing).
    InstanceLockRelease release_on_return;
    std::string folder = window_directory_path();
    if (folder.empty()) return false;
    std::lock_guard lock(d.mutex);
    if (d.windows.count(hwnd)) return true; // published meanwhile by another thread
    if (!start_listener_locked(d)) return false;
    Published w;
    w.fd = make_listening_socket(folder, d.next_seq++, w.path);
    if (w.fd < 0) return false;
    w.token = random_u64();
    w.class_name = class_name.substr(0, kMaxText);
    w.title = title.substr(0, kMaxText);
    d.windows.emplace(hwnd, std::move(w));
    d.published_any = true;
    wake_listener(d);
    return true;
}

void unpublish_window(HWND hwnd) {
    Directory& d = dir();
    std::lock_guard lock(d.mutex);
    auto it = d.windows.find(hwnd);
    if (it == d.windows.end()) return;
    unlink(it->second.path.c_str());
    d.to_close.push_back(it->second.fd); // the listener may be polling it right now
    d.windows.erase(it);
    wake_listener(d);
}

void set_raise_handler(RaiseHandler handler) {
    Directory& d = dir();
    std::lock_guard lock(d.mutex);
    d.raise_handler = handler;
}

void set_instance_info_provider(std::function<InstanceInfo()> provider) {
    Directory& d = dir();
    std::lock_guard lock(d.mutex);
    d.info_provider = std::move(provider);
}

} // namespace platform

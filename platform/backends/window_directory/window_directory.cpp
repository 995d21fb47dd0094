// The window directory: one Unix socket per published top-level window, in a private folder.
//
// Sockets are SOCK_SEQPACKET, one request and one reply per connection:
//   'D'                  -> token (8 bytes), class length (2), class, title length (2), title
//   'R' + token + flags  -> one byte, a RaiseResult (flags, one byte: 1 = restore if
//                           minimised; a request without it, from an older copy, asks none)
//   'A'                  -> pair count (2), then per pair: name length (2), name, value
//                           length (2), value (UTF-8)
// Text lengths count 16-bit units, name and value lengths bytes; numbers are in host order
// (peers are on the same machine).
// The token, random per published window, makes sure a raise reaches the window that was
// described, not a later one that got the same socket name.
//
// Waits on another process run on the real clock whatever the clock backend is: the peer
// cannot see a test's virtual clock.
#include "backends/window_directory/window_directory.h"
#include "backends/window_directory/instance_lock.h"

#include "kernel/clock.h"
#include "kernel/log.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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

namespace {

constexpr std::size_t kMaxText = 256;           // class and title are cut to this many units
constexpr std::size_t kMaxClients = 16;         // connections served at once by the listener
constexpr std::int64_t kClientTimeout_ms = 500; // a client must send its request by then
constexpr std::int64_t kReplyTimeout_ms = 1000; // we wait this long for a peer's reply
constexpr std::size_t kMaxRemote = 64;          // remote handles remembered by this process
constexpr std::size_t kMaxInfoPairs = 16;       // "about": pairs answered, at most
constexpr std::size_t kMaxInfoBytes = 1024;     // "about": a name or value is cut to this
constexpr std::size_t kMaxInfoReply = 2 + kMaxInfoPairs * 2 * (2 + kMaxInfoBytes);
constexpr std::uint64_t kRemoteTag = std::uint64_t{1} << 62;
constexpr char kSocketSuffix[] = ".sock";

std::uint64_t random_u64() {
    static auto* m = new std::mutex();
    static auto* gen = new std::mt19937_64(std::random_device{}());
    std::lock_guard lock(*m);
    return (*gen)();
}

bool fill_address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

bool ends_with(const std::string& s, const char* suffix) {
    std::size_t n = std::strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Milliseconds left until a real-clock deadline, for poll().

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

bool same_text(LPCWSTR want, const std::u16string& have) {
    if (!want) return true;
    std::size_t i = 0;
    for (; want[i] != 0; ++i) {
        if (i >= have.size()) return false;
        char16_t a = want[i], b = have[i];
        if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - u'a' + u'A');
        if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - u'a' + u'A');
        if (a != b) return false;
    }
    return i == have.size();
}

void put_text(std::vector<std::uint8_t>& out, const std::u16string& text) {
    std::uint16_t n = static_cast<std::uint16_t>(std::min(text.size(), kMaxText));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
    out.insert(out.end(), p, p + 2);
    const auto* t = reinterpret_cast<const std::uint8_t*>(text.data());
    out.insert(out.end(), t, t + n * 2);
}

bool get_text(const std::uint8_t*& p, const std::uint8_t* end, std::u16string& text) {
    std::uint16_t n;
    if (end - p < 2) return false;
    std::memcpy(&n, p, 2);
    p += 2;
    if (n > kMaxText || end - p < n * 2) return false;
    text.resize(n);
    std::memcpy(text.data(), p, n * 2u);
    p += n * 2;
    return true;
}

void put_bytes(std::vector<std::uint8_t>& out, const std::string& bytes) {
    std::uint16_t n = static_cast<std::uint16_t>(std::min(bytes.size(), kMaxInfoBytes));
    const auto* p = reinterpret_cast<const std::uint8_t*>(&n);
    out.insert(out.end(), p, p + 2);
    out.insert(out.end(), bytes.begin(), bytes.begin() + n);
}

bool get_bytes(const std::uint8_t*& p, const std::uint8_t* end, std::string& bytes) {
    std::uint16_t n;
    if (end - p < 2) return false;
    std::memcpy(&n, p, 2);
    p += 2;
    if (n > kMaxInfoBytes || end - p < n) return false;
    bytes.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    return true;
}

std::vector<std::uint8_t> about_reply(const InstanceInfo& info) {
    std::uint16_t count = static_cast<std::uint16_t>(std::min(info.size(), kMaxInfoPairs));
    std::vector<std::uint8_t> out(2);
    std::memcpy(out.data(), &count, 2);
    for (std::size_t i = 0; i < count; ++i) {
        put_bytes(out, info[i].first);
        put_bytes(out, info[i].second);
    }
    return out;
}

bool parse_about_reply(const std::uint8_t* p, const std::uint8_t* end, InstanceInfo& info) {
    std::uint16_t count;
    if (end - p < 2) return false;
    std::memcpy(&count, p, 2);
    p += 2;
    if (count > kMaxInfoPairs) return false;
    info.clear();
    for (std::size_t i = 0; i < count; ++i) {
        std::string name, value;
        if (!get_bytes(p, end, name) || !get_bytes(p, end, value)) return false;
        info.emplace_back(std::move(name), std::move(value));
    }
    return p == end;
}

// --- This process's published windows -------------------------------------------------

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

// A window of another process that a lookup of ours found.
struct Remote {
    std::string path;
    std::uint64_t token = 0;
    long pid = 0;
    bool raise_asked = false;
    RaiseResult raise = RaiseResult::refused;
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

    // Remote windows found by this process, by handle value.
    std::map<std::uint64_t, Remote> remote;
    std::uint64_t next_remote = 1;
    std::uint64_t last_found = 0; // the handle value the last successful lookup gave
};

Directory& dir() {
    static Directory* d = new Directory(); // the listener may outlive static destruction
    return *d;
}

void wake_listener(Directory& d) {
    std::uint64_t one = 1;
    if (d.wake_fd >= 0) (void)!write(d.wake_fd, &one, sizeof one);
}

std::vector<std::uint8_t> describe_reply(const Published& w) {
    std::vector<std::uint8_t> out(8);
    std::memcpy(out.data(), &w.token, 8);
    put_text(out, w.class_name);
    put_text(out, w.title);
    return out;
}

// Answers the one request of a connection that has become readable.
void serve_request(Directory& d, int fd, HWND hwnd) {
    std::uint8_t req[16];
    ssize_t n = recv(fd, req, sizeof req, MSG_DONTWAIT);
    if (n < 1) return;
    std::vector<std::uint8_t> reply;
    if (req[0] == 'D' && n == 1) {
        std::lock_guard lock(d.mutex);
        auto it = d.windows.find(hwnd);
        if (it == d.windows.end()) return;
        reply = describe_reply(it->second);
    } else if (req[0] == 'R' && (n == 9 || n == 10)) {
        std::uint64_t token;
        std::memcpy(&token, req + 1, 8);
        bool restore = n == 10 && (req[9] & 1);
        RaiseHandler handler;
        {
            std::lock_guard lock(d.mutex);
            auto it = d.windows.find(hwnd);
            if (it == d.windows.end() || it->second.token != token) return;
            handler = d.raise_handler;
        }
        // Called without our lock: the handler may wait for the window's thread.
        RaiseResult result = handler ? handler(hwnd, restore) : RaiseResult::refused;
        reply.push_back(static_cast<std::uint8_t>(result));
    } else if (req[0] == 'A' && n == 1) {
        std::function<InstanceInfo()> provider;
        {
            std::lock_guard lock(d.mutex);
            if (!d.windows.count(hwnd)) return;
            provider = d.info_provider;
        }
        reply = about_reply(provider ? provider() : InstanceInfo{});
    } else {
        return; // not a request of ours: close without a word
    }
    (void)send(fd, reply.data(), reply.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Whether the other end of a connection is a process of this user; its pid in `pid`.
bool peer_is_us(int fd, long* pid = nullptr) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    if (pid) *pid = static_cast<long>(cred.pid);
    return cred.uid == getuid();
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
    char name[96];
    std::snprintf(name, sizeof name, "w%ld-%llu-%08llx", static_cast<long>(getpid()),
                  static_cast<unsigned long long>(seq),
                  static_cast<unsigned long long>(random_u64() & 0xffffffffu));
    std::string temp = folder + "/t" + (name + 1);
    path = folder + "/" + name + kSocketSuffix;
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

// --- Lookups in other processes --------------------------------------------------------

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
ssize_t exchange(const std::string& path, const void* req, std::size_t req_len, void* reply,
                 std::size_t reply_len, long* pid = nullptr) {
    int fd = connect_window(path);
    if (fd < 0) return -1;
    if (!peer_is_us(fd, pid)) {
        directory_report_once(path + " is served by another user: not asked");
        close(fd);
        return -1;
    }
    ssize_t n = -1;
    if (send(fd, req, req_len, MSG_DONTWAIT | MSG_NOSIGNAL) == static_cast<ssize_t>(req_len))
        n = receive_packet(fd, reply, reply_len, kReplyTimeout_ms);
    close(fd);
    return n;
}

// Whether a folder entry is a socket of ours (or a temporary one left by a crash, which is
// then removed).
bool is_window_socket(const std::string& folder, const std::string& name, std::string& path) {
    path = folder + "/" + name;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != getuid())
        return false;
    long pid = 0;
    if (std::sscanf(name.c_str() + 1, "%ld-", &pid) != 1 || pid <= 0) return false;
    if (name[0] == 't') {
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) unlink(path.c_str());
        return false;
    }
    return name[0] == 'w' && ends_with(name, kSocketSuffix) && pid != getpid();
}

// Declared before our lock on the table, so the release comes after that lock is let go.
struct InstanceLockRelease {
    ~InstanceLockRelease() { release_instance_lock(); }
};

} // namespace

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
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        directory_report_once("cannot create " + folder + ": " + std::strerror(errno));
        return "";
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) {
        directory_report_once("cannot read " + folder + ": " + std::strerror(errno));
        return "";
    }
    char why[64] = "";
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
        std::uint8_t reply[8 + 2 * (2 + 2 * kMaxText)];
        long pid = 0;
        ssize_t n = exchange(path, "D", 1, reply, sizeof reply, &pid);
        if (n < 8) continue;
        const std::uint8_t* p = reply + 8;
        std::u16string cls, ttl;
        if (!get_text(p, reply + n, cls) || !get_text(p, reply + n, ttl)) continue;
        if (!same_text(class_name, cls) || !same_text(title, ttl)) continue;
        std::uint64_t token;
        std::memcpy(&token, reply, 8);
        std::uint64_t value;
        {
            Directory& d = dir();
            std::lock_guard lock(d.mutex);
            if (d.remote.size() >= kMaxRemote) d.remote.erase(d.remote.begin()); // the oldest
            value = kRemoteTag | (d.next_remote++ << 4);
            d.remote[value] = Remote{path, token, pid};
            d.last_found = value;
        }
        release_instance_lock(); // a copy that found the running one makes no window
        return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
    }
    return nullptr;
}

bool is_remote_window(HWND hwnd) {
    auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd)) & ~1ull;
    if (!(value & kRemoteTag)) return false;
    Directory& d = dir();
    std::lock_guard lock(d.mutex);
    return d.remote.count(value) != 0;
}

bool raise_remote_window(HWND hwnd) {
    auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(hwnd));
    std::uint64_t value = bits & ~1ull;
    std::string path;
    std::uint8_t req[10] = {'R'};
    req[9] = static_cast<std::uint8_t>(bits & 1); // restore
    Directory& d = dir();
    {
        std::lock_guard lock(d.mutex);
        auto it = d.remote.find(value);
        if (it == d.remote.end()) return false;
        path = it->second.path;
        std::memcpy(req + 1, &it->second.token, 8);
    }
    std::uint8_t reply = 0;
    RaiseResult result = RaiseResult::refused;
    if (exchange(path, req, sizeof req, &reply, 1) == 1 &&
        (reply == static_cast<std::uint8_t>(RaiseResult::raised) ||
         reply == static_cast<std::uint8_t>(RaiseResult::no_desktop)))
        result = static_cast<RaiseResult>(reply);
    {
        std::lock_guard lock(d.mutex);
        auto it = d.remote.find(value);
        if (it != d.remote.end()) {
            it->second.raise_asked = true;
            it->second.raise = result;
        }
    }
    return result != RaiseResult::refused;
}

bool running_copy(RunningCopy& out) {
    Directory& d = dir();
    std::string path;
    {
        std::lock_guard lock(d.mutex);
        if (d.published_any) return false;
        auto it = d.remote.find(d.last_found);
        if (it == d.remote.end()) return false;
        out = RunningCopy{};
        out.pid = it->second.pid;
        out.raise_asked = it->second.raise_asked;
        out.raise = it->second.raise;
        path = it->second.path;
    }
    std::vector<std::uint8_t> reply(kMaxInfoReply);
    ssize_t n = exchange(path, "A", 1, reply.data(), reply.size());
    out.answered = n >= 0 && parse_about_reply(reply.data(), reply.data() + n, out.info);
    if (!out.answered) out.info.clear();
    return true;
}

} // namespace platform

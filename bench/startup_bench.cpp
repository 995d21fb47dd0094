// Time from start to a working link, against a pad that answers at once: it sends nothing until
// it is greeted, answers the hello the moment it arrives, and sends a frame (stick right) right
// behind its answer, so the first key event follows the successful probe at once.
//
//   bench_startup [--corvane PATH] [--runs N]
//
// Two figures per run:
//   process     the corvane command started as a process (--keys print, headless): from the
//               spawn to its first key event on standard output (exec, start-up, the 100 ms
//               pause, the probe, the frame).
//   in process  WinMain started on a thread: to DeviceFound, to the first key event, and to the
//               status line reading "Corvane functioning" (set on the window's 2-second tick).
// The probe's first read waits out its 1039 ms on a line that stays quiet after the lines rise,
// so about 1.14 s of the time to DeviceFound is the protocol's, not the program's.
#include "driver_harness.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using bench::now_us;
using platform::clock_us;

// The pad: a pty whose master answers every hello at once, followed by one frame.
class EagerPad {
  public:
    EagerPad() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        path_ = ptsname(master_);
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~EagerPad() {
        std::uint64_t one = 1;
        if (stop_ >= 0 && ::write(stop_, &one, sizeof one) < 0) std::perror("eventfd");
        if (thread_.joinable()) thread_.join();
        for (int fd : {master_, slave_, stop_})
            if (fd >= 0) ::close(fd);
    }
    bool ok() const { return slave_ >= 0 && stop_ >= 0; }
    const std::string& path() const { return path_; }

  private:
    void run() {
        std::string seen;
        for (;;) {
            pollfd fds[2] = {{stop_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) return;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            seen.append(buf, static_cast<size_t>(n));
            if (seen.find(" E5E5") == std::string::npos) continue;
            seen.clear();
            static const char answer[] = "CORVANE V1.00\r"
                                         "\xC0\xA8\x80\x80";
            if (::write(master_, answer, sizeof answer - 1) < 0) std::perror("pad");
        }
    }
    int master_ = -1, slave_ = -1, stop_ = -1;
    std::string path_;
    std::thread thread_;
};

// The corvane command on the pad; the time from the spawn to its first printed key event.
std::optional<double> process_run(const std::string& corvane, const std::string& dir) {
    EagerPad pad;
    if (!pad.ok()) return std::nullopt;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    std::string registry = dir + "/registry.reg";
    std::vector<std::string> args = {corvane,     "--com1", pad.path(),   "--keys", "print",
                                     "--display", "none",   "--registry", registry};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    pid_t pid;
    clock_us start = now_us();
    int rc = posix_spawn(&pid, corvane.c_str(), &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        std::fprintf(stderr, "bench_startup: cannot run %s: %s\n", corvane.c_str(),
                     std::strerror(rc));
        return std::nullopt;
    }
    std::optional<double> took;
    std::string text;
    while (!took && now_us() - start < 10'000'000) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        char buf[256];
        ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.find("key-down") != std::string::npos) took = (now_us() - start) / 1e3;
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    ::close(out[0]);
    return took;
}

struct InProcess {
    double found_ms = -1, key_ms = -1, status_ms = -1;
};

InProcess in_process_run() {
    InProcess r;
    EagerPad pad;
    if (!pad.ok()) return r;
    bench::InProcessDriver driver(pad.path(), 1);
    clock_us start = now_us();
    driver.start();
    while (now_us() - start < 10'000'000 && r.status_ms < 0) {
        double ms = (now_us() - start) / 1e3;
        if (r.found_ms < 0 && DriverState.DeviceFound) r.found_ms = ms;
        if (r.key_ms < 0 && driver.keys().count() > 0)
            r.key_ms = (driver.keys().first_us() - start) / 1e3;
        if (driver.status() == u"Corvane functioning") r.status_ms = ms;
        platform::sleep_ms(1);
    }
    driver.stop();
    return r;
}

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    std::string corvane;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--corvane")
            corvane = argv[i + 1];
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::use_private_runtime_dir();
    const char* dir = std::getenv("XDG_RUNTIME_DIR");

    std::vector<double> process, found, key, status;
    for (int i = 0; i < runs; i++) {
        if (!corvane.empty()) {
            std::optional<double> ms = process_run(corvane, dir ? dir : "/tmp");
            if (ms) process.push_back(*ms);
        }
        InProcess r = in_process_run();
        if (r.found_ms >= 0) found.push_back(r.found_ms);
        if (r.key_ms >= 0) key.push_back(r.key_ms);
        if (r.status_ms >= 0) status.push_back(r.status_ms);
    }
    if (!corvane.empty())
        std::printf("startup, process: spawn to first key event, median of %zu: %.0f ms\n",
                    process.size(), median(process));
    std::printf("startup, in process: to DeviceFound %.0f ms, to first key event %.0f ms, to "
                "\"Corvane functioning\" %.0f ms (medians of %zu, %zu, %zu runs)\n",
                median(found), median(key), median(status), found.size(), key.size(),
                status.size());
    return found.empty() || status.empty() ? 1 : 0;
}

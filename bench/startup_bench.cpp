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
#include "support/process.h"
#include "support/pty.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <exception>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>

namespace {

using bench::now_us;
using platform::clock_us;

// The pad: a pty whose master answers every hello at once, followed by one frame.
class EagerPad {
  public:
    EagerPad() {
        held_ = pty_.hold_slave(); // the master never sees a hang-up between the driver's opens
        master_ = pty_.master;
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        thread_ = std::thread([this] { run(); });
    }
    ~EagerPad() {
        std::uint64_t one = 1;
        if (stop_ >= 0 && ::write(stop_, &one, sizeof one) < 0) std::perror("eventfd");
        if (thread_.joinable()) thread_.join();
        if (stop_ >= 0) ::close(stop_);
    }
    bool ok() const { return held_ && stop_ >= 0; }
    const std::string& path() const { return pty_.path; }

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
    testing_support::Pty pty_;
    bool held_ = false;
    int master_ = -1, stop_ = -1;
    std::thread thread_;
};

// The corvane command on the pad; the time from the spawn to its first printed key event.
std::optional<double> process_run(const std::string& corvane, const std::string& dir) {
    EagerPad pad;
    if (!pad.ok()) return std::nullopt;
    std::string registry = dir + "/registry.reg";
    clock_us start = now_us();
    testing_support::Process run(corvane, {"--com1", pad.path(), "--keys", "print", "--display",
                                           "none", "--registry", registry});
    std::optional<double> took;
    while (!took) {
        int left_ms = int(10'000 - (now_us() - start) / 1000);
        std::optional<std::string> line = run.line(std::max(left_ms, 0));
        if (!line) break;
        if (line->find("key-down") != std::string::npos) took = (now_us() - start) / 1e3;
    }
    if (!took && run.wait_exit(0) == 127)
        std::fprintf(stderr, "bench_startup: cannot run %s\n", corvane.c_str());
    run.signal(SIGTERM);
    run.wait_exit(5000); // else killed outright as it goes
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

int main(int argc, char** argv) try {
    std::string corvane;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        if (a == "--corvane")
            corvane = argv[i + 1];
        else if (a == "--runs")
            runs = std::max(1, std::atoi(argv[i + 1]));
    }
    bench::PrivateRuntimeDir runtime;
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
} catch (const std::exception& e) { // no pseudo-terminal, folder or process
    std::fprintf(stderr, "bench_startup: %s\n", e.what());
    return 1;
}

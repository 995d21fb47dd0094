// A pseudo-terminal pair for tests and benchmarks: the code under test opens the slave by its
// path, the test plays the far end on the master. The master is non-blocking and
// close-on-exec: no child process a test starts holds it (the pty hangs up when the test
// closes it), and no read or write of the test can stall it.
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace testing_support {

class Pty {
  public:
    // Throws std::runtime_error when the system gives no pseudo-terminal.
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        const char* name = master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0
                               ? ptsname(master)
                               : nullptr;
        if (!name) {
            std::string why = std::strerror(errno);
            close();
            throw std::runtime_error("no pseudo-terminal: " + why);
        }
        path = name;
    }
    ~Pty() { close(); }
    // For a caller that does without exceptions: the pty, or null with the reason in `error`.
    // `hold`: with the slave held (hold_slave), raw when `raw`.
    static std::unique_ptr<Pty> open(std::string& error, bool hold = false, bool raw = false) {
        std::unique_ptr<Pty> pty;
        try {
            pty = std::make_unique<Pty>();
        } catch (const std::runtime_error& e) {
            error = e.what();
            return nullptr;
        }
        if (hold && !pty->hold_slave(raw)) {
            error = pty->path + ": " + std::strerror(errno);
            return nullptr;
        }
        return pty;
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Closes both ends this process holds: the slave hangs up, as a line whose device went.
    void close() {
        for (int* fd : {&slave, &master}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    // Opens the slave too and keeps it, so that the master never sees a hang-up between two
    // opens by the code under test; `raw` sets it raw at 1200 baud, so that nothing is echoed
    // before that code sets its own mode. Returns whether it could.
    bool hold_slave(bool raw = false) {
        slave = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) return false;
        if (!raw) return true;
        termios t;
        if (tcgetattr(slave, &t) != 0) return false;
        cfmakeraw(&t);
        cfsetispeed(&t, B1200);
        cfsetospeed(&t, B1200);
        return tcsetattr(slave, TCSANOW, &t) == 0;
    }

    // Writes all of `bytes` on the master; whether it took them.
    bool write(const std::string& bytes) {
        return ::write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    // Reads from the master until `n` bytes came or `timeout_ms` passed.
    std::vector<unsigned char> read_master(size_t n, int timeout_ms = 2000) {
        std::vector<unsigned char> out;
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (out.size() < n) {
            int left = ms_left(deadline);
            if (left <= 0) break;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) continue;
            unsigned char b[256];
            ssize_t r = ::read(master, b, sizeof b);
            if (r > 0) out.insert(out.end(), b, b + r);
            else
                pause_after_hang_up(left);
        }
        return out;
    }

    // What comes on the master until it has been quiet for `quiet_ms`.
    std::string received(int quiet_ms) {
        std::string out;
        pollfd p{master, POLLIN, 0};
        while (poll(&p, 1, quiet_ms) == 1) {
            char b[256];
            ssize_t n = ::read(master, b, sizeof b);
            if (n <= 0) break;
            out.append(b, static_cast<size_t>(n));
        }
        return out;
    }

    // Reads the master until `text` has come since the pty was opened (true), or until
    // `timeout_ms` has passed (false).
    bool wait_for(const std::string& text, int timeout_ms) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (seen_.find(text) != std::string::npos) return true;
            int left = ms_left(deadline);
            if (left <= 0) return false;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, left) <= 0) return false;
            char b[256];
            ssize_t n = ::read(master, b, sizeof b);
            if (n > 0)
                seen_.append(b, static_cast<size_t>(n));
            else
                pause_after_hang_up(left);
        }
    }

    int master = -1;
    int slave = -1; // once hold_slave has opened it
    std::string path;

  private:
    using Clock = std::chrono::steady_clock;
    static int ms_left(Clock::time_point deadline) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() < 0 ? 0 : static_cast<int>(left.count());
    }
    // While nobody holds the slave the master polls as hung up at once, with nothing to read:
    // look again a little later instead of spinning until the code under test opens it again.
    static void pause_after_hang_up(int left_ms) { poll(nullptr, 0, std::min(left_ms, 10)); }

    std::string seen_;
};

} // namespace testing_support

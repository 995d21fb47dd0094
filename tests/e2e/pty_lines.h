// Lines for the driver to open: a pseudo-terminal nobody answers on, and one with the pad
// model of sim/ playing on its master in real time.
#pragma once

#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "pty_player.h"
#include "script.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

namespace e2e {

// A pseudo-terminal whose master the test holds: a line with nobody at the other end. The
// test can watch what the driver writes on it.
class SilentLine {
  public:
    SilentLine() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 || !ptsname(master_)) {
            ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
            return;
        }
        slave_ = ptsname(master_);
    }
    ~SilentLine() {
        if (master_ >= 0) ::close(master_);
    }
    SilentLine(const SilentLine&) = delete;
    SilentLine& operator=(const SilentLine&) = delete;

    const std::string& slave() const { return slave_; }

    // Waits until the driver has written the probe's hello " E5E5" on the line.
    bool wait_for_hello(int timeout_ms) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (seen_.find(" E5E5") != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char buf[256];
            ssize_t n = ::read(master_, buf, sizeof buf);
            if (n > 0) seen_.append(buf, static_cast<size_t>(n));
        }
    }

  private:
    int master_ = -1;
    std::string slave_;
    std::string seen_;
};

// The pad model of sim/ on a pseudo-terminal, in real time, playing a script; with keys, it
// also follows single keys written to it (arrows move the stick, 1-9 and 0 the buttons,
// space centres the stick), as corvane-sim does at a terminal.
class PlayedPad {
  public:
    PlayedPad() {
        std::string error;
        if (!player_.open(error)) ADD_FAILURE() << error;
    }
    ~PlayedPad() { stop(); }
    PlayedPad(const PlayedPad&) = delete;
    PlayedPad& operator=(const PlayedPad&) = delete;

    const std::string& path() const { return player_.slave_path(); }

    void play(const std::string& script_text, bool with_keys = false) {
        sim::Script script;
        std::string error;
        ASSERT_TRUE(sim::parse_script(script_text, "test", script, error)) << error;
        sim::PadOptions options;
        options.powered_from_start = true; // a pty carries no DTR
        pad_ = std::make_unique<sim::Pad>(std::move(script), options);
        int keys_fd = -1;
        if (with_keys) {
            ASSERT_EQ(pipe2(keys_, O_CLOEXEC), 0);
            keys_fd = keys_[0];
        }
        thread_ = std::thread([this, keys_fd] { player_.run(*pad_, keys_fd); });
    }
    // Keys for the pad (play with keys first): "\x1b[C" pushes the stick right, " " centres
    // it, "1" toggles Button 1.
    void keys(const std::string& k) {
        ASSERT_GE(keys_[1], 0);
        ASSERT_EQ(::write(keys_[1], k.data(), k.size()), static_cast<ssize_t>(k.size()));
    }
    void stop() {
        player_.stop();
        if (thread_.joinable()) thread_.join();
        for (int& fd : keys_) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

  private:
    sim::PtyPlayer player_;
    std::unique_ptr<sim::Pad> pad_;
    std::thread thread_;
    int keys_[2] = {-1, -1};
};

// Whether the device can be had exclusively now, as the driver opens it (and let go again).
inline bool OpensExclusively(const std::string& path) {
    platform::TtySerialBackend tty(path);
    DWORD error = 0;
    std::shared_ptr<platform::SerialPort> port = tty.open(error);
    if (!port) return false;
    port->close();
    return true;
}

} // namespace e2e

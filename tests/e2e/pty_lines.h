// Lines for the driver to open: a pseudo-terminal nobody answers on, and one with the pad
// model of sim/ playing on its master in real time.
#pragma once

#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "pty_player.h"
#include "script.h"
#include "support/pty.h"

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
    const std::string& slave() const { return pty_.path; }

    // Waits until the driver has written the probe's hello " E5E5" on the line.
    bool wait_for_hello(int timeout_ms) { return pty_.wait_for(" E5E5", timeout_ms); }

  private:
    testing_support::Pty pty_;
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

// The print sink: "key-down 0x27" / "key-up 0x86", a line per event.
#include "backends/keys/print_sink.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>

namespace platform {

std::string format_key_event(const KeyEvent& event) {
    char line[32];
    std::snprintf(line, sizeof line, "%s 0x%02x", event.down() ? "key-down" : "key-up",
                  static_cast<unsigned>(event.vk));
    return line;
}

void PrintSink::key(const KeyEvent& event) {
    std::string line = format_key_event(event);
    line.push_back('\n');
    Wrote wrote = write_line(line);
    if (wrote == Wrote::timed_out) dropped_at_end_++;
}

void PrintSink::ending() {
    ending_ = true;
    end_deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(end_wait_ms_);
}

void PrintSink::ended() {
    if (dropped_at_end_ == 0) return;
    lost_ = true;
    log_line(LogLevel::error,
             "keys: standard output took nothing for " + std::to_string(end_wait_ms_) +
                 " ms; the key-up of " + std::to_string(dropped_at_end_) +
                 (dropped_at_end_ == 1 ? " held key was" : " held keys were") + " not printed");
}

// Waits for room with poll rather than in write: a descriptor shared with the shell stays
// blocking, and the wait can have an end.
PrintSink::Wrote PrintSink::write_line(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        int timeout_ms = -1;
        if (ending_) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end_deadline_ - std::chrono::steady_clock::now());
            if (left.count() <= 0) return Wrote::timed_out;
            timeout_ms = static_cast<int>(left.count());
        }
        pollfd p{fd_, POLLOUT, 0};
        int ready = poll(&p, 1, timeout_ms);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) return Wrote::timed_out;
        // Ready, or in error (closed, hung up, no reader): the write says which.
        ssize_t n = write(fd_, line.data() + done, line.size() - done);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            lost_ = true;
            write_failure_.say(std::string("keys: cannot print key events on standard output: ") +
                               std::strerror(errno) + "; key events are being lost");
            return Wrote::failed;
        }
        done += static_cast<std::size_t>(n);
    }
    return Wrote::all;
}

bool hold_closed_standard_streams(std::string& error) {
    for (int fd = 0; fd <= 2; fd++) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one: the streams below it are open.
        int held = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (held != fd) {
            error = std::string("cannot hold the closed standard stream ") + std::to_string(fd) +
                    ": " + (held < 0 ? std::strerror(errno) : "it took another number");
            if (held >= 0) close(held);
            return false;
        }
    }
    return true;
}

} // namespace platform

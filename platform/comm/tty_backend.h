// The tty serial backend: "COM1:" is a serial device or a pseudo-terminal slave, opened
// exclusively (TIOCEXCL for other users, flock for everyone, root included), raw, on the real
// clock. Reads follow the time-out rule with a ppoll loop on a non-blocking descriptor. A device
// that goes away (hang-up, I/O error) leaves the port open and failing; when its path leads to a
// serial device again (an adapter plugged back in, a link pointed at a new one), the port's next
// read takes it up with the settings and lines the program last set.
#pragma once

#include "comm/serial_backend.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

class TtySerialBackend final : public SerialBackend {
  public:
    explicit TtySerialBackend(std::string path) : path_(std::move(path)) {}
    std::shared_ptr<SerialPort> open(DWORD& error) override;
    std::string describe() const override { return path_; }
    // An open that fails reports its reason on standard error once, and again only when the
    // reason changes (the reader thread retries every 100 ms). Tests may turn this off.
    void set_quiet(bool quiet) { quiet_ = quiet; }
    // Reads on this backend's ports that are waiting for bytes or a time-out; a CloseHandle or
    // PurgeComm from now on ends them. Lets a test act on a read that is surely in progress.
    int reads_waiting() const { return reads_waiting_->load(); }

  private:
    const std::string path_;
    bool quiet_ = false;
    // Shared with the ports, which may outlive the backend.
    std::shared_ptr<std::atomic<int>> reads_waiting_ = std::make_shared<std::atomic<int>>(0);
    std::mutex mutex_;
    int last_reported_errno_ = 0;
};

} // namespace platform

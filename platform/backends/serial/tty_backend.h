// The tty serial backend: "COM1:" is a serial device or a pseudo-terminal slave, opened as a
// tty port (tty_port.h: exclusive, raw, a device that goes is let go of and taken up again
// when it comes back).
//
// With --com1 auto the path is chosen again at every open (auto_port.h), so an adapter
// plugged in after the start is found, and an open port follows the choice as far as that is
// safe (see tty_port.h).
#pragma once

#include "backends/serial/auto_port.h"
#include "comm/serial_backend.h"
#include "kernel/log.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class TtySerialBackend final : public SerialBackend {
  public:
    explicit TtySerialBackend(std::string path) : path_(std::move(path)) {}
    explicit TtySerialBackend(AutoPort automatic) : auto_(std::in_place, std::move(automatic)) {}
    // An open that fails logs its reason (an error) once, and again only when the reason
    // changes (the reader thread retries every 100 ms); with auto, the choice (a notice) when
    // it changes.
    std::shared_ptr<SerialPort> open(DWORD& error) override;
    std::string describe() const override;
    // Tests: a pty slave that hangs up is let go of as a real device is, so that letting go can
    // be seen on the ptys these machines have.
    void set_keep_hung_up_ptys(bool keep) { keep_hung_up_ptys_ = keep; }
    // Reads on this backend's ports that are waiting for bytes or a time-out; a CloseHandle or
    // PurgeComm from now on ends them. Lets a test act on a read that is surely in progress.
    int reads_waiting() const { return reads_waiting_->load(); }

  private:
    const std::string path_;              // the fixed device; empty with auto_
    std::optional<AutoPortChooser> auto_; // --com1 auto
    bool keep_hung_up_ptys_ = true;
    // Shared with the ports, which may outlive the backend.
    std::shared_ptr<std::atomic<int>> reads_waiting_ = std::make_shared<std::atomic<int>>(0);
    LogOnChange open_failure_{LogLevel::error};
    LogOnChange choice_{LogLevel::notice}; // auto: the line last said about the choice
};

} // namespace platform

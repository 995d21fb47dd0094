// The tty serial backend: "COM1:" is a serial device or a pseudo-terminal slave, opened
// exclusively (TIOCEXCL for other users, flock for everyone, root included), raw, on the real
// clock. Reads follow the time-out rule with a ppoll loop on a non-blocking descriptor. A device
// that goes away (hang-up, I/O error) leaves the port open and failing, and the port lets go of
// the device (its descriptor then holds /dev/null) so that the kernel can free its name for the
// device's return; a pty's slave is kept instead, as its number would go to any new terminal.
// When its path leads to a serial device again (an adapter plugged back in, a link pointed at a new one), the port's next
// read takes it up with the settings and lines the program last set.
//
// With --com1 auto the path is chosen again at every open (choose_auto_port), so an adapter
// plugged in after the start is found. An open port follows the choice too, as far as that is
// safe: a port that fell back to the built-in serial port and has had no byte from it moves to
// an adapter that appears, and a port whose adapter went away takes up another adapter.
#pragma once

#include "comm/serial_backend.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace platform {

// Where --com1 auto looks: udev's folder of stable adapter names, and the port taken when that
// folder does not hold exactly one adapter. Tests point both at their own.
struct AutoPort {
    std::string by_id_dir = "/dev/serial/by-id";
    std::string fallback = "/dev/ttyS0";
};

// What --com1 auto means at this moment: the one entry of by_id_dir that leads to a character
// device, or the fallback when there are none or several (then naming one is the user's
// choice). `adapters` gets the number of adapters seen.
std::string choose_auto_port(const AutoPort& where, std::size_t* adapters = nullptr);

class TtySerialBackend final : public SerialBackend {
  public:
    explicit TtySerialBackend(std::string path) : path_(std::move(path)) {}
    explicit TtySerialBackend(AutoPort automatic) : auto_(std::move(automatic)) {}
    std::shared_ptr<SerialPort> open(DWORD& error) override;
    std::string describe() const override;
    // An open that fails reports its reason on standard error once, and again only when the
    // reason changes (the reader thread retries every 100 ms). Tests may turn this off.
    void set_quiet(bool quiet) { quiet_ = quiet; }
    // Tests: a pty slave that hangs up is let go of as a real device is, so that letting go can
    // be seen on the ptys these machines have.
    void set_keep_hung_up_ptys(bool keep) { keep_hung_up_ptys_ = keep; }
    // Reads on this backend's ports that are waiting for bytes or a time-out; a CloseHandle or
    // PurgeComm from now on ends them. Lets a test act on a read that is surely in progress.
    int reads_waiting() const { return reads_waiting_->load(); }

  private:
    // auto: what choose_auto_port says now, reading the by-id folder again only when it has
    // changed since the last look (the reader retries every 100 ms while nothing opens).
    std::string choose(std::size_t* adapters);

    const std::string path_;             // the fixed device; empty with auto_
    const std::optional<AutoPort> auto_; // --com1 auto
    bool quiet_ = false;
    bool keep_hung_up_ptys_ = true;
    // Shared with the ports, which may outlive the backend.
    std::shared_ptr<std::atomic<int>> reads_waiting_ = std::make_shared<std::atomic<int>>(0);
    std::mutex mutex_;
    int last_reported_errno_ = 0;
    std::string last_choice_; // auto: the line last said about the choice
    // auto: the last look at the by-id folder, and what it gave; guarded by mutex_
    struct FolderLook {
        bool valid = false; // the folder has not changed since: its choice holds
        bool exists = false;
        unsigned long device = 0, inode = 0;
        long long ctime_s = 0, ctime_ns = 0;
        std::string choice;
        std::size_t adapters = 0;
    } look_;
};

} // namespace platform

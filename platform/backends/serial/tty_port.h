// One open port on a serial device or a pseudo-terminal slave: opened exclusively (TIOCEXCL
// for other users, flock for everyone, root included), raw, on the real clock. Reads follow the
// time-out rule with a ppoll loop on a non-blocking descriptor. A device that goes away
// (hang-up, I/O error) leaves the port open and failing, and the port lets go of the device
// (its descriptor then holds /dev/null) so that the kernel can free its name for the device's
// return; a pty's slave is kept instead, as its number would go to any new terminal. When its
// path leads to a serial device again (an adapter plugged back in, a link pointed at a new
// one), the port's next read takes it up with the settings and lines the program last set.
//
// With --com1 auto an open port follows the choice too, as far as that is safe: a port that
// fell back to the built-in serial port and has had no byte from it moves to an adapter that
// appears, and a port whose adapter went away takes up another adapter.
#pragma once

#include "backends/serial/auto_port.h"
#include "comm/serial_backend.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>

namespace platform {

struct TtyPortOptions {
    std::optional<AutoPort> automatic; // --com1 auto: where an open port may move
    // A pty slave that hangs up is kept (see above); tests let go of it as of a real device.
    bool keep_hung_up_ptys = true;
    // Counts the reads waiting for bytes or a time-out; shared, as ports outlive their backend.
    std::shared_ptr<std::atomic<int>> reads_waiting = std::make_shared<std::atomic<int>>(0);
};

// What opening a port gave: the port, or the error code for CreateFile and the reason in words
// for the user.
struct TtyOpened {
    std::shared_ptr<SerialPort> port;
    DWORD error = NO_ERROR;
    std::string why;
};

// Opens `path` as described above, raw from the first moment (a pty slave starts in cooked
// mode and would echo the pad's bytes back to it), its queues flushed.
TtyOpened open_tty_port(const std::string& path, const TtyPortOptions& options);

// Whether the driver's own open would take the device now: opened and locked exactly as above
// and let go at once, before anything touches the line (no speed, no DTR or RTS change, nothing
// sent). Empty, or why not ("in use by another program", "Permission denied").
std::string tty_open_refusal(const std::string& path);

} // namespace platform

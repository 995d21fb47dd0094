// Plays the pad model on a pseudo-terminal in real time: the model's bytes are written to the
// master at their arrival times (a pty does not pace), and whatever the driver writes on the
// slave is handed to the model as received, and in packet mode (TIOCPKT) the master is told
// of the driver's purges, which the model's awaits anchor to. A pty has no DTR, so the pad is powered from the
// start. The tool holds a descriptor of the slave itself, so the master never sees a hang-up
// while no driver has the port open. A pad pulled out for a while (`unplug MS`) closes the
// pty; when it is plugged in again, a new pty plays it (a pty's name cannot come back).
#pragma once

#include "pad.h"

#include <cstdint>
#include <functional>
#include <string>

namespace sim {

class PtyPlayer {
  public:
    PtyPlayer() = default;
    ~PtyPlayer();
    PtyPlayer(const PtyPlayer&) = delete;
    PtyPlayer& operator=(const PtyPlayer&) = delete;

    // Opens the pseudo-terminal; false and a reason on failure.
    bool open(std::string& error);
    const std::string& slave_path() const { return slave_path_; }
    // Whether the pty tells of the driver's purges (packet mode), for PadOptions::sees_purges.
    bool sees_purges() const { return packets_; }

    // Told, on run()'s thread, of the new pty's slave path each time a pad pulled out for a
    // while comes back; if it cannot be opened, run() ends and `error` says why.
    using NewPty = std::function<void(const std::string& slave_path)>;
    void on_new_pty(NewPty f) { on_new_pty_ = std::move(f); }
    const std::string& error() const { return error_; }

    // Runs the pad until stop(), a 'q' on keys_fd, the end of keys_fd (when given), or the
    // script's unplug for good (which closes the master: the driver's port hangs up). keys_fd:
    // -1 for none, else single keys: arrows move the stick a notch, 1-9 and 0 toggle a button,
    // space centres the stick, q quits. on_change, if set, is told of every key change.
    void run(Pad& pad, int keys_fd = -1, void (*on_change)(const Pad&) = nullptr);
    // Ends run() from any thread or from a signal handler.
    void stop();

  private:
    bool open_pty(std::string& error);
    void close_pty();

    NewPty on_new_pty_;
    std::string error_;
    int master_ = -1;
    int slave_ = -1;
    int stop_fd_ = -1;
    bool packets_ = false;
    std::string slave_path_;
};

} // namespace sim

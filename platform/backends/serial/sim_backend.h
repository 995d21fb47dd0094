// The sim serial backend: "COM1:" reaches the Corvane model of sim/, in-process, on the clock
// backend. The pad's bytes have scheduled arrival times; a ReadFile waits on a ClockCondition
// until the next arrival, its interval deadline or its total deadline, so on the virtual clock
// every time-out is exact to the microsecond and costs no real time. No thread of its own.
//
// The pad model lives in the backend, as a device plugged into the port: it sees the control
// lines (ports open with DTR and RTS raised, as the driver's defaults; closing lowers them),
// the bytes written at 1200 baud, and the purges. Tests reach it through this object.
#pragma once

#include "comm/serial_backend.h"

#include "pad.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// One thing the program did to the port, as the backend saw it.
struct SimEvent {
    enum Kind { Open, OpenFailed, Close, Configure, Purge, Escape, Read, Write, Queues } kind;
    clock_us time_us;  // when it ended (a read: when it returned)
    clock_us start_us; // when it began (equal to time_us but for reads and writes)
    DWORD arg;         // Purge: flags; Escape: function; Read/Write: bytes asked; Configure: baud;
                       // Queues: input queue bytes
    DWORD count;       // Read/Write: bytes moved; Queues: output queue bytes
};
std::string describe(const SimEvent& e);

class SimSerialBackend final : public SerialBackend {
  public:
    explicit SimSerialBackend(sim::Script script = {}, sim::PadOptions options = {});
    ~SimSerialBackend() override;
    std::shared_ptr<SerialPort> open(DWORD& error) override;
    std::string describe() const override { return "sim"; }

    // Everything below may be called from any thread at any time.

    // The port exists from this time on (before it, CreateFileW fails: ERROR_FILE_NOT_FOUND).
    void present_from(clock_us t);
    // A live change of the pad at the current time (stick, press, raw bytes, unplug, ...).
    void apply(const sim::Command& c);

    struct Lines {
        bool dtr = false;
        bool rts = false;
    };
    Lines lines();
    bool port_open();
    // Every byte the program wrote (the last 64 KiB).
    std::vector<BYTE> written();
    int purge_count();
    // What the program did, oldest first (the last 65536 events).
    std::vector<SimEvent> log();
    // Bytes received and not yet read.
    std::size_t queued();
    // The pad's stick and buttons, as it would report them.
    int pad_x();
    int pad_y();
    unsigned pad_buttons();
    int hellos_answered();

    struct State; // shared with the open port

  private:
    std::shared_ptr<State> state_;
};

} // namespace platform

// The serial family: what "COM1:" opens. The backend table's entry (backends().serial) is a
// SerialBackend; its default is the `none` row: there is no port, and CreateFileW(u"COM1:")
// fails with ERROR_FILE_NOT_FOUND. The port calls (comm/comm.cpp) keep the DCB and time-outs the
// program set and hand the device work to the open SerialPort.
//
// The rows (platform/backends/serial/): `tty` (tty_backend.h: a serial device or a pty slave,
// on the real clock), `sim` (sim_backend.h: the simulated pad of sim/, on the clock backend)
// and `none` (no port).
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include "kernel/clock.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

// How one ReadFile of n bytes ends, worked out from COMMTIMEOUTS at the start of the call.
struct ReadTiming {
    clock_us total_us = kForever; // limit counted from the call; kForever: none
    clock_us interval_us = 0;     // limit counted from the last byte received; 0: none
    bool at_once = false;         // return with whatever is queued, without waiting
    bool on_first_byte = false;   // return as soon as at least one byte is there
};
ReadTiming read_timing(const COMMTIMEOUTS& timeouts, DWORD n);
// Total write limit in microseconds from the call; kForever when both fields are 0.
clock_us write_limit_us(const COMMTIMEOUTS& timeouts, DWORD n);

// Queue sizes a port starts with, and the bound SetupComm may ask for.
inline constexpr DWORD kDefaultQueueBytes = 4096;
inline constexpr DWORD kMaxQueueBytes = 1u << 20;

// What a port reports before the program sets anything: 9600 8N1, binary, DTR and RTS raised,
// no flow control, XON/XOFF characters 0x11/0x13.
DCB default_dcb();

// Result of a device call: ok, or the error code for SetLastError.
struct IoResult {
    DWORD count = 0;        // bytes moved (reads and writes)
    DWORD error = NO_ERROR; // NO_ERROR when the call succeeded
    // Reads that got bytes: how long before the return the last of them came in (a recording
    // of the line stamps the bytes with their arrival, on whatever clock the port runs).
    clock_us since_last_byte_us = 0;
    bool ok() const { return error == NO_ERROR; }
};

// One open port. Contract: every member may be called from any thread; reads are serialised
// by the port itself (a second concurrent read waits for the first), and so are writes.
// close() is called once, by CloseHandle; afterwards every call fails at once with
// ERROR_INVALID_HANDLE, and a read or write in progress ends at once with
// ERROR_OPERATION_ABORTED, reporting the bytes it had moved.
class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Applies line settings (already range-checked). Lines: DTR/RTS follow fDtrControl and
    // fRtsControl (DISABLE lowers, ENABLE and HANDSHAKE raise).
    virtual DWORD configure(const DCB& dcb) = 0;
    // Bounds the input and output queues, as far as the device allows.
    virtual DWORD set_queues(DWORD in_bytes, DWORD out_bytes) = 0;
    // PURGE_* flags. Clearing or aborting input ends a read in progress with what it had.
    virtual DWORD purge(DWORD flags) = 0;
    // SETRTS, CLRRTS, SETDTR, CLRDTR, SETBREAK, CLRBREAK, SETXON, SETXOFF.
    virtual DWORD escape(DWORD func) = 0;
    // Reads up to n bytes by the rule in `timing`. A failed or hung-up device never ends the
    // read before its total limit (the caller must not be able to spin on it).
    virtual IoResult read(BYTE* buffer, DWORD n, const ReadTiming& timing) = 0;
    // Writes all n bytes, waiting for room until `limit_us` from the call has passed.
    virtual IoResult write(const BYTE* buffer, DWORD n, clock_us limit_us) = 0;
    virtual void close() = 0;
};

// Contract: open() may be called from any thread; it fails (returns null, error set) while
// another port of this backend is open, in this or another process: ERROR_ACCESS_DENIED.
class SerialBackend {
  public:
    virtual ~SerialBackend() = default;
    virtual std::shared_ptr<SerialPort> open(DWORD& error) = 0;
    // For messages: what this backend opens ("/dev/ttyUSB0", "sim").
    virtual std::string describe() const = 0;
};

// Runs `first` once, just before the process's first open of "COM1:" (the start-up code: the
// program opens its port only once it knows it is the one copy that runs).
void before_first_port_open(void (*first)());

// The serial family's rows: tty (what `auto` takes: with no path, the adapter chosen at each
// open), sim (never taken by `auto`) and none, the table's default. --com1 takes their names,
// and a bare device path for tty: "auto", "/dev/ttyUSB0", "sim", "sim:SCRIPT", "none".
template <> SerialBackend& default_backend<SerialBackend>();
extern const BackendFamilyOf<SerialBackend> serial_family;

// Installs a serial backend in the table for a scope (tests), restoring the previous one.
class ScopedSerialBackend : public ScopedBackend<SerialBackend, &Backends::serial> {
  public:
    explicit ScopedSerialBackend(SerialBackend* backend) : ScopedBackend(backend) {}
};

} // namespace platform

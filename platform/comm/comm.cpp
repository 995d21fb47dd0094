// CreateFileW("COM1:") and the Comm* calls over the serial backend in the table.
#include "comm/serial_backend.h"
#include "kernel/backends.h"
#include "kernel/handles.h"
#include "kernel/text.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

namespace {

// The handle's object: the open device plus what the program set on it.
class PortObject final : public KernelObject {
  public:
    // Nothing is sent to the device here; dcb_ only gives GetCommState an answer until
    // SetCommState succeeds.
    PortObject(std::shared_ptr<SerialPort> port, DWORD access)
        : port(std::move(port)), access(access), dcb_(default_dcb()) {}
    // Closes the device even while another thread is inside a call and still holds a reference to
    // this object. By the SerialPort contract that ends its read or write at once; the object
    // itself goes when the last reference does.
    void on_close() override { port->close(); }

    // Hands out a copy made under the lock, so a caller can't see a DCB half replaced by set_dcb.
    DCB dcb() {
        std::lock_guard<std::mutex> lock(mutex_);
        return dcb_;
    }
    void set_dcb(const DCB& d) {
        std::lock_guard<std::mutex> lock(mutex_);
        dcb_ = d;
    }
    COMMTIMEOUTS timeouts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return timeouts_;
    }
    void set_timeouts(const COMMTIMEOUTS& t) {
        std::lock_guard<std::mutex> lock(mutex_);
        timeouts_ = t;
    }

    const std::shared_ptr<SerialPort> port;
    const DWORD access;

  private:
    // Guards dcb_ and timeouts_ only. It isn't held during device calls, so a long read doesn't
    // stop another thread from changing the time-outs. port and access are const and need no lock.
    std::mutex mutex_;
    DCB dcb_;
    COMMTIMEOUTS timeouts_{}; // all zero: a read waits for its n bytes
};

// Sets the last error itself, so callers just return FALSE on null. The shared pointer they keep
// holds the object alive for the whole call, even if the handle is closed meanwhile.
std::shared_ptr<PortObject> port_of(HANDLE h) {
    auto p = handle_get_as<PortObject>(h);
    if (!p) SetLastError(ERROR_INVALID_HANDLE);
    return p;
}

// Turns a device error code into the API's convention. The last error is left as it was on
// success.
BOOL result(DWORD error) {
    if (error == NO_ERROR) return TRUE;
    SetLastError(error);
    return FALSE;
}

bool is_com1(LPCWSTR name) {
    return name && ascii_iequal(name, u"COM1:");
}

// Each field is checked alone. A pairing such as 8 data bits with 1.5 stop bits passes here, and
// it is up to the port's configure to take or refuse it.
bool dcb_in_range(const DCB& d) {
    return d.BaudRate > 0 && d.ByteSize >= 5 && d.ByteSize <= 8 && d.Parity <= SPACEPARITY &&
           d.StopBits <= TWOSTOPBITS && d.fDtrControl <= DTR_CONTROL_HANDSHAKE;
}

} // namespace

// Example: interval 50, multiplier 2, constant 100 and n = 10 give interval_us = 50000 and
// total_us = (2 * 10 + 100) * 1000 = 120000. An interval of MAXDWORD is a marker, not a duration:
// it selects the special cases below or, failing those, leaves interval_us at 0 and only the total
// applies.
ReadTiming read_timing(const COMMTIMEOUTS& t, DWORD n) {
    ReadTiming r;
    if (t.ReadIntervalTimeout == MAXDWORD) {
        if (t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0) {
            r.at_once = true;
            return r;
        }
        if (t.ReadTotalTimeoutMultiplier == MAXDWORD && t.ReadTotalTimeoutConstant != MAXDWORD) {
            // Wait for the first byte, at most the constant.
            r.on_first_byte = true;
            r.total_us =
                t.ReadTotalTimeoutConstant ? clock_us(t.ReadTotalTimeoutConstant) * 1000 : kForever;
            return r;
        }
    } else {
        // Widened before the multiplication: in 32 bits, anything above 4294967 ms would wrap when
        // turned into microseconds.
        r.interval_us = clock_us(t.ReadIntervalTimeout) * 1000;
    }
    clock_us total_ms =
        clock_us(t.ReadTotalTimeoutMultiplier) * clock_us(n) + clock_us(t.ReadTotalTimeoutConstant);
    // With a sum of 0, total_us keeps its default kForever: two zero fields mean no total limit,
    // not a limit of zero.
    if (total_ms > 0) r.total_us = total_ms * 1000;
    return r;
}

// Multiplier 1, constant 50 and 10 bytes give 60 ms, returned as 60000.
clock_us write_limit_us(const COMMTIMEOUTS& t, DWORD n) {
    clock_us ms = clock_us(t.WriteTotalTimeoutMultiplier) * clock_us(n) +
                  clock_us(t.WriteTotalTimeoutConstant);
    return ms > 0 ? ms * 1000 : kForever;
}

DCB default_dcb() {
    // Zeroed first, so each field not set below, the flow-control flags among them, reads as 0.
    DCB d{};
    d.DCBlength = sizeof(DCB);
    d.BaudRate = CBR_9600;
    d.fBinary = 1;
    d.fDtrControl = DTR_CONTROL_ENABLE;
    d.fRtsControl = RTS_CONTROL_ENABLE;
    d.fTXContinueOnXoff = 1;
    d.XonLim = 512;
    d.XoffLim = 128;
    d.ByteSize = 8;
    d.Parity = NOPARITY;
    d.StopBits = ONESTOPBIT;
    d.XonChar = 0x11;
    d.XoffChar = 0x13;
    return d;
}


// Holds the hook until an open takes it out; null means there is nothing left to run.
std::atomic<void (*)()> first_open_hook{nullptr};

// Calling this again before an open replaces the earlier hook; hooks don't queue up.
void before_first_port_open(void (*first)()) {
    first_open_hook.store(first);
}

} // namespace platform

using namespace platform;

// Only the name, access and disposition matter; share mode, security, flags and template are
// ignored. The access isn't checked here but kept for ReadFile and WriteFile to test.
HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD, HANDLE) {
    if (!is_com1(lpFileName)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (dwCreationDisposition != OPEN_EXISTING) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    SerialBackend& backend = backends().serial.get();
    // Placed after the argument checks, so a call for another name doesn't use the hook up, and
    // before the device is opened. The exchange lets only one of several threads get it. It counts
    // as run even if the open below fails.
    if (void (*first)() = first_open_hook.exchange(nullptr)) first();
    DWORD error = NO_ERROR;
    std::shared_ptr<SerialPort> port = backend.open(error);
    if (!port) {
        // A backend that returns null without a reason still has to leave the program a non-zero
        // error.
        SetLastError(error != NO_ERROR ? error : ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    return handle_insert(std::make_shared<PortObject>(std::move(port), dwDesiredAccess));
}

BOOL SetupComm(HANDLE hFile, DWORD dwInQueue, DWORD dwOutQueue) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    // A size of 0 is refused, while one that is too large is quietly lowered: a request for 2 MiB
    // becomes 1 MiB.
    if (dwInQueue == 0 || dwOutQueue == 0) return result(ERROR_INVALID_PARAMETER);
    return result(p->port->set_queues(std::min(dwInQueue, kMaxQueueBytes),
                                      std::min(dwOutQueue, kMaxQueueBytes)));
}

BOOL PurgeComm(HANDLE hFile, DWORD dwFlags) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    // One unknown bit refuses the whole call before the port is touched.
    if (dwFlags & ~DWORD(PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return result(ERROR_INVALID_PARAMETER);
    return result(p->port->purge(dwFlags));
}

BOOL GetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpDCB) return result(ERROR_INVALID_PARAMETER);
    *lpDCB = p->dcb();
    return TRUE;
}

BOOL SetCommState(HANDLE hFile, LPDCB lpDCB) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpDCB || !dcb_in_range(*lpDCB)) return result(ERROR_INVALID_PARAMETER);
    DCB d = *lpDCB;
    // The device comes first: settings are stored only once the port has taken them, so
    // GetCommState keeps reporting the last accepted ones after a failure.
    DWORD error = p->port->configure(d);
    if (error != NO_ERROR) return result(error);
    // The caller's DCBlength isn't checked; it is overwritten so that GetCommState reports the
    // true size.
    d.DCBlength = sizeof(DCB);
    p->set_dcb(d);
    return TRUE;
}

BOOL SetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpCommTimeouts) return result(ERROR_INVALID_PARAMETER);
    // Any values are accepted. ReadFile and WriteFile take their limits at the start of a call, so
    // one in progress keeps the old ones.
    p->set_timeouts(*lpCommTimeouts);
    return TRUE;
}

BOOL GetCommTimeouts(HANDLE hFile, LPCOMMTIMEOUTS lpCommTimeouts) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpCommTimeouts) return result(ERROR_INVALID_PARAMETER);
    *lpCommTimeouts = p->timeouts();
    return TRUE;
}

BOOL EscapeCommFunction(HANDLE hFile, DWORD dwFunc) {
    auto p = port_of(hFile);
    if (!p) return FALSE;
    switch (dwFunc) {
    case SETXOFF:
    case SETXON:
    case SETRTS:
    case CLRRTS:
    case SETDTR:
    case CLRDTR:
    case SETBREAK:
    case CLRBREAK:
        // The stored DCB isn't updated: after CLRDTR, GetCommState still reports the fDtrControl
        // that was last set.
        return result(p->port->escape(dwFunc));
    case SETIR:
    case CLRIR:
        return result(ERROR_NOT_SUPPORTED); // no infrared port here
    default:
        return result(ERROR_INVALID_PARAMETER);
    }
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped) {
    // Cleared before any check, so each early return leaves a count of 0.
    if (lpNumberOfBytesRead) *lpNumberOfBytesRead = 0;
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpNumberOfBytesRead || lpOverlapped || (!lpBuffer && nNumberOfBytesToRead))
        return result(ERROR_INVALID_PARAMETER);
    // Tested before the zero-length case, so even an empty read fails on a handle opened without
    // GENERIC_READ.
    if (!(p->access & GENERIC_READ)) return result(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToRead == 0) return TRUE;
    ReadTiming timing = read_timing(p->timeouts(), nNumberOfBytesToRead);
    // The count is handed over whether or not the read failed, since an aborted read can still
    // have moved bytes.
    IoResult r = p->port->read(static_cast<BYTE*>(lpBuffer), nNumberOfBytesToRead, timing);
    *lpNumberOfBytesRead = r.count;
    return result(r.error);
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
               LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped) {
    if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = 0;
    auto p = port_of(hFile);
    if (!p) return FALSE;
    if (!lpNumberOfBytesWritten || lpOverlapped || (!lpBuffer && nNumberOfBytesToWrite))
        return result(ERROR_INVALID_PARAMETER);
    if (!(p->access & GENERIC_WRITE)) return result(ERROR_ACCESS_DENIED);
    if (nNumberOfBytesToWrite == 0) return TRUE;
    // The limit grows with the length of this one call. As in ReadFile, the count is then stored
    // even when the port reports an error.
    clock_us limit = write_limit_us(p->timeouts(), nNumberOfBytesToWrite);
    IoResult r = p->port->write(static_cast<const BYTE*>(lpBuffer), nNumberOfBytesToWrite, limit);
    *lpNumberOfBytesWritten = r.count;
    return result(r.error);
}

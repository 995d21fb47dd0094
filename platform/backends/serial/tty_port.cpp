// The tty port. One descriptor per open port, non-blocking with VMIN = VTIME = 0; every wait
// is a ppoll on the descriptor and an eventfd that CloseHandle and PurgeComm signal.
#include "backends/serial/tty_port.h"
#include "kernel/log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

clock_us real_now_us() {
    return real_clock().now_us();
}

bool speed_of(DWORD baud, speed_t& speed) {
    static const struct {
        DWORD baud;
        speed_t speed;
    } table[] = {{50, B50},         {75, B75},         {110, B110},       {134, B134},
                 {150, B150},       {200, B200},       {300, B300},       {600, B600},
                 {1200, B1200},     {1800, B1800},     {2400, B2400},     {4800, B4800},
                 {9600, B9600},     {19200, B19200},   {38400, B38400},   {57600, B57600},
                 {115200, B115200}, {230400, B230400}, {460800, B460800}, {921600, B921600}};
    for (const auto& e : table) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

DWORD error_of_errno(int e) {
    switch (e) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EWOULDBLOCK:
        return ERROR_ACCESS_DENIED;
    case EIO:
        return ERROR_DEV_NOT_EXIST;
    case EINVAL:
        return ERROR_INVALID_PARAMETER;
    default:
        return ERROR_GEN_FAILURE;
    }
}

// A device without modem lines (a pty) refuses line ioctls; that is not an error here.
bool no_such_line(int e) {
    return e == ENOTTY || e == EINVAL || e == ENOTSUP;
}

DWORD set_line(int fd, int bit, bool up) {
    if (ioctl(fd, up ? TIOCMBIS : TIOCMBIC, &bit) == 0 || no_such_line(errno)) return NO_ERROR;
    return error_of_errno(errno);
}

timespec timespec_of_us(clock_us us) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(us / 1'000'000);
    ts.tv_nsec = static_cast<long>((us % 1'000'000) * 1000);
    return ts;
}

void signal_event(int efd) {
    std::uint64_t one = 1;
    while (::write(efd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void drain_event(int efd) {
    std::uint64_t v;
    while (::read(efd, &v, sizeof v) < 0 && errno == EINTR) {
    }
}

// A pseudo-terminal slave (Unix 98 ptys have majors 136 to 143). Its number goes to the next
// terminal anybody opens once nobody holds the old one, so a port on a pty keeps holding a slave
// that hung up: its path can then never lead to an unrelated terminal.
bool is_pty_slave(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    unsigned int m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// Opens the device exclusively: O_NONBLOCK, a tty, nobody else's flock, then TIOCEXCL.
// Returns the descriptor, or -1 with the errno value in `e` (and a reason for the user where
// strerror would mislead).
int open_exclusive(const std::string& path, int& e, const char*& reason) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    e = fd < 0 ? errno : 0;
    reason = nullptr;
    if (fd >= 0 && !isatty(fd)) {
        e = ENOTTY;
        reason = "not a serial device";
    }
    // Checked before anything touches the line, so a port held by another program is left
    // exactly as it is.
    if (fd >= 0 && e == 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        e = errno == EWOULDBLOCK ? EBUSY : errno;
        if (e == EBUSY) reason = "in use by another program";
    }
    if (e != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    ioctl(fd, TIOCEXCL);
    return fd;
}

class TtyPort final : public SerialPort {
  public:
    TtyPort(int fd, int read_wake, int write_wake, std::string path, const TtyPortOptions& options)
        : fd_(fd), read_wake_(read_wake), write_wake_(write_wake), path_(std::move(path)),
          auto_(options.automatic), keep_hung_up_ptys_(options.keep_hung_up_ptys),
          reads_waiting_(options.reads_waiting) {}

    ~TtyPort() override {
        ioctl(fd_, TIOCNXCL); // a pty outlives us: leave it openable for the next program
        ::close(fd_);         // releases the flock; HUPCL drops DTR on a real line
        ::close(read_wake_);
        ::close(write_wake_);
    }

    DWORD configure(const DCB& dcb) override {
        if (closed_) return ERROR_INVALID_HANDLE;
        if (gone_) return ERROR_DEV_NOT_EXIST;
        termios t;
        if (tcgetattr(fd_, &t) != 0) return error_of_errno(errno);
        cfmakeraw(&t);
        speed_t speed;
        if (!speed_of(dcb.BaudRate, speed)) return ERROR_INVALID_PARAMETER;
        cfsetispeed(&t, speed);
        cfsetospeed(&t, speed);
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
        t.c_cflag |= CREAD | CLOCAL | HUPCL;
        static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag |= sizes[dcb.ByteSize - 5];
        switch (dcb.Parity) {
        case ODDPARITY:
            t.c_cflag |= PARENB | PARODD;
            break;
        case EVENPARITY:
            t.c_cflag |= PARENB;
            break;
        case MARKPARITY:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case SPACEPARITY:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (dcb.StopBits == ONE5STOPBITS) return ERROR_INVALID_PARAMETER; // not on Linux
        if (dcb.StopBits == TWOSTOPBITS) t.c_cflag |= CSTOPB;
        if (dcb.fOutxCtsFlow || dcb.fRtsControl == RTS_CONTROL_HANDSHAKE) t.c_cflag |= CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | INPCK);
        if (dcb.fOutX) t.c_iflag |= IXON;
        if (dcb.fInX) t.c_iflag |= IXOFF;
        if (dcb.fParity) t.c_iflag |= INPCK;
        t.c_cc[VSTART] = static_cast<cc_t>(dcb.XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(dcb.XoffChar);
        t.c_cc[VMIN] = 0;
        t.c_cc[VTIME] = 0;
        if (tcsetattr(fd_, TCSANOW, &t) != 0) return error_of_errno(errno);
        {
            std::lock_guard<std::mutex> lock(line_mutex_);
            settings_ = t;
            dtr_ = dcb.fDtrControl != DTR_CONTROL_DISABLE;
            rts_ = dcb.fRtsControl != RTS_CONTROL_DISABLE;
        }
        DWORD e = set_line(fd_, TIOCM_DTR, dcb.fDtrControl != DTR_CONTROL_DISABLE);
        if (e == NO_ERROR) e = set_line(fd_, TIOCM_RTS, dcb.fRtsControl != RTS_CONTROL_DISABLE);
        return e;
    }

    DWORD set_queues(DWORD, DWORD) override {
        // The kernel's tty buffers have fixed sizes; nothing to bound beyond them.
        return closed_ ? ERROR_INVALID_HANDLE : NO_ERROR;
    }

    DWORD purge(DWORD flags) override {
        if (closed_) return ERROR_INVALID_HANDLE;
        bool rx = flags & PURGE_RXCLEAR, tx = flags & PURGE_TXCLEAR;
        if (rx || tx) tcflush(fd_, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH);
        if (flags & (PURGE_RXABORT | PURGE_RXCLEAR)) {
            read_gen_.fetch_add(1);
            signal_event(read_wake_);
        }
        if (flags & (PURGE_TXABORT | PURGE_TXCLEAR)) {
            write_gen_.fetch_add(1);
            signal_event(write_wake_);
        }
        return NO_ERROR;
    }

    DWORD escape(DWORD func) override {
        if (closed_) return ERROR_INVALID_HANDLE;
        int r = 0;
        switch (func) {
        case SETRTS:
        case CLRRTS:
        case SETDTR:
        case CLRDTR: {
            bool rts = func == SETRTS || func == CLRRTS, up = func == SETRTS || func == SETDTR;
            {
                std::lock_guard<std::mutex> lock(line_mutex_);
                (rts ? rts_ : dtr_) = up;
            }
            // Kept for the device that comes back; the placeholder has no lines to set.
            if (gone_) return ERROR_DEV_NOT_EXIST;
            return set_line(fd_, rts ? TIOCM_RTS : TIOCM_DTR, up);
        }
        case SETBREAK:
            r = ioctl(fd_, TIOCSBRK);
            break;
        case CLRBREAK:
            r = ioctl(fd_, TIOCCBRK);
            break;
        case SETXOFF:
            r = tcflow(fd_, TCOOFF);
            break;
        case SETXON:
            r = tcflow(fd_, TCOON);
            break;
        default:
            return ERROR_INVALID_PARAMETER;
        }
        if (gone_) return ERROR_DEV_NOT_EXIST;
        return r == 0 || no_such_line(errno) ? NO_ERROR : error_of_errno(errno);
    }

    IoResult read(BYTE* buffer, DWORD n, const ReadTiming& timing) override {
        clock_us last_byte = 0;
        IoResult r = read_bytes(buffer, n, timing, last_byte);
        if (r.count > 0) r.since_last_byte_us = real_now_us() - last_byte;
        return r;
    }

  private:
    // The read itself; `last_byte` gets the time the last byte came in.
    IoResult read_bytes(BYTE* buffer, DWORD n, const ReadTiming& timing, clock_us& last_byte) {
        std::lock_guard<std::mutex> serial(read_mutex_);
        IoResult r;
        if (closed_) {
            r.error = ERROR_INVALID_HANDLE;
            return r;
        }
        const std::uint64_t gen = read_gen_.load();
        // From here a close or a purge is seen: both signal read_wake_, which the wait polls.
        struct Waiting {
            std::atomic<int>& count;
            explicit Waiting(std::atomic<int>& c) : count(c) { count++; }
            ~Waiting() { count--; }
        } waiting(*reads_waiting_);
        const clock_us start = real_now_us();
        if (failed_ || (auto_ && !heard_ && path_ == auto_->fallback)) retake(start);
        const clock_us total_deadline =
            timing.total_us == kForever ? kForever : start + timing.total_us;
        bool hangup_seen = false;
        for (;;) {
            if (!failed_) {
                ssize_t got = ::read(fd_, buffer + r.count, n - r.count);
                if (got > 0) {
                    heard_ = true;
                    r.count += static_cast<DWORD>(got);
                    last_byte = real_now_us();
                    if (r.count == n || timing.on_first_byte) return r;
                    continue; // more may be queued already
                }
                // On a non-blocking tty, 0 means "nothing yet" or a hang-up: POLLHUP tells.
                if ((got == 0 && hangup_seen) || (got < 0 && errno != EAGAIN && errno != EINTR))
                    went_away();
            }
            if (timing.at_once) {
                if (failed_) r.error = ERROR_DEV_NOT_EXIST;
                return r;
            }
            clock_us deadline = total_deadline;
            if (!failed_ && r.count > 0 && timing.interval_us > 0)
                deadline = std::min(deadline, last_byte + timing.interval_us);
            clock_us now = real_now_us();
            if (now >= deadline) {
                if (failed_) r.error = ERROR_DEV_NOT_EXIST;
                return r;
            }
            // After a hang-up the descriptor polls ready for ever: wait on the eventfd alone.
            pollfd fds[2] = {{read_wake_, POLLIN, 0}, {fd_, POLLIN, 0}};
            timespec ts = timespec_of_us(deadline - now);
            int ready = ppoll(fds, failed_ ? 1 : 2, deadline == kForever ? nullptr : &ts, nullptr);
            if (ready < 0 && errno != EINTR) {
                r.error = error_of_errno(errno);
                return r;
            }
            if (ready <= 0) continue;
            if (fds[0].revents & POLLIN) {
                if (closed_) {
                    r.error = ERROR_OPERATION_ABORTED;
                    return r;
                }
                drain_event(read_wake_);
                if (read_gen_.load() != gen) return r; // purged: return what we had
            }
            if (!failed_ && (fds[1].revents & (POLLHUP | POLLERR | POLLNVAL))) hangup_seen = true;
        }
    }

  public:
    IoResult write(const BYTE* buffer, DWORD n, clock_us limit_us) override {
        std::lock_guard<std::mutex> serial(write_mutex_);
        IoResult r;
        if (closed_) {
            r.error = ERROR_INVALID_HANDLE;
            return r;
        }
        const std::uint64_t gen = write_gen_.load();
        const clock_us deadline = limit_us == kForever ? kForever : real_now_us() + limit_us;
        while (r.count < n) {
            // The placeholder would swallow the bytes: a device that has gone takes none.
            if (gone_) {
                r.error = ERROR_DEV_NOT_EXIST;
                return r;
            }
            ssize_t put = ::write(fd_, buffer + r.count, n - r.count);
            if (put > 0) {
                r.count += static_cast<DWORD>(put);
                continue;
            }
            if (put < 0 && errno == EINTR) continue;
            if (put < 0 && errno != EAGAIN) {
                r.error = error_of_errno(errno);
                return r;
            }
            clock_us now = real_now_us();
            if (now >= deadline) {
                r.error = ERROR_TIMEOUT;
                return r;
            }
            pollfd fds[2] = {{write_wake_, POLLIN, 0}, {fd_, POLLOUT, 0}};
            timespec ts = timespec_of_us(deadline - now);
            if (ppoll(fds, 2, deadline == kForever ? nullptr : &ts, nullptr) < 0 &&
                errno != EINTR) {
                r.error = error_of_errno(errno);
                return r;
            }
            if (fds[0].revents & POLLIN) {
                if (closed_) {
                    r.error = ERROR_OPERATION_ABORTED;
                    return r;
                }
                drain_event(write_wake_);
                if (write_gen_.load() != gen) return r; // output purged: the rest is dropped
            }
        }
        return r;
    }

  private:
    // The device hung up or failed: reads wait out their time-outs from now on (see read()).
    // Guarded by read_mutex_.
    //
    // The port lets go of the device itself, so that the kernel can free it: a USB serial
    // adapter plugged back in then returns under the same name (ttyUSB0), not the next free one.
    // The descriptor stays the port's: /dev/null takes its place through dup2, as atomic as the
    // take-up in retake(), since other threads use the descriptor without the read lock and a
    // closed number could go to an unrelated file meanwhile. Not on a pty (see is_pty_slave).
    void went_away() {
        failed_ = true;
        next_reopen_us_ = 0;
        if (!(keep_hung_up_ptys_ && is_pty_slave(fd_))) {
            int placeholder = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (placeholder >= 0) {
                gone_ = true; // before the swap: a write must not reach the placeholder
                ioctl(fd_, TIOCNXCL);
                if (dup2(placeholder, fd_) < 0) gone_ = false; // the device stays held
                ::close(placeholder);
            }
        }
        log_line(LogLevel::notice, "serial port " + path_ +
                                       ": the device has gone; it is taken up again when it "
                                       "comes back");
    }

    // A USB serial adapter that is pulled out and plugged in again comes back under its name
    // (or its udev link in /dev/serial/by-id is pointed at it again), as the handheld's COM1 is
    // still there when the pad is plugged back: the port takes it up. With --com1 auto the port
    // may also move: off the fallback port, while not a byte has come from it (a pad there would
    // have answered a probe by now), to an adapter plugged in meanwhile; and from an adapter
    // that went away to the one adapter plugged in now. It never leaves a working adapter, nor
    // drops to the fallback when its adapter goes (that one may come back).
    //
    // Tries at most every 250 ms; on success the new device takes the place of the old one
    // under the same descriptor number (dup2 is atomic, so a call on another thread sees the
    // old device or the new one, never a closed or reused descriptor) with the settings and
    // lines the program last set. (A pty slave's /dev/pts/N cannot come back to somebody
    // else's terminal meanwhile: the number stays taken while we hold the old slave.) Guarded
    // by read_mutex_.
    void retake(clock_us now) {
        if (now < next_reopen_us_) return;
        next_reopen_us_ = now + 250'000;
        std::string path = path_;
        if (auto_) {
            std::string chosen = choose_auto_port(*auto_);
            if (chosen != auto_->fallback)
                path = std::move(chosen);
            else if (!failed_)
                return; // still no adapter to move to
        }
        if (!failed_ && path == path_) return;
        int e;
        const char* reason;
        int fd = open_exclusive(path, e, reason);
        if (fd < 0) return;
        termios t;
        bool dtr, rts;
        {
            std::lock_guard<std::mutex> lock(line_mutex_);
            t = settings_;
            dtr = dtr_;
            rts = rts_;
        }
        bool ready = tcsetattr(fd, TCSANOW, &t) == 0 && set_line(fd, TIOCM_DTR, dtr) == NO_ERROR &&
                     set_line(fd, TIOCM_RTS, rts) == NO_ERROR && tcflush(fd, TCIOFLUSH) == 0;
        if (ready) {
            ioctl(fd_, TIOCNXCL); // the device we leave may be opened by others again
            ready = dup2(fd, fd_) >= 0;
            if (!ready) ioctl(fd_, TIOCEXCL);
        }
        if (!ready) {
            ioctl(fd, TIOCNXCL);
            ::close(fd);
            return;
        }
        ::close(fd); // fd_ now holds the new device, and with it the flock
        if (path == path_)
            log_line(LogLevel::notice, "serial port " + path_ + ": the device is back");
        else
            log_line(LogLevel::notice, "--com1 auto: COM1 moves from " + path_ + " to " + path);
        path_ = std::move(path);
        failed_ = false;
        gone_ = false;
        heard_ = false;
    }

  public:
    void close() override {
        closed_ = true;
        // Openable again at once, even while a read still finishing keeps the descriptor.
        ioctl(fd_, TIOCNXCL);
        signal_event(read_wake_);
        signal_event(write_wake_);
    }

  private:
    const int fd_;
    const int read_wake_;
    const int write_wake_;
    std::atomic<bool> closed_{false};
    std::atomic<std::uint64_t> read_gen_{0};
    std::atomic<std::uint64_t> write_gen_{0};
    std::mutex read_mutex_;
    std::mutex write_mutex_;
    bool failed_ = false;           // hung up or in error, until reopened; guarded by read_mutex_
    std::atomic<bool> gone_{false}; // the descriptor holds the placeholder, not the device
    bool heard_ = false;            // a byte came from the current device; guarded by read_mutex_
    clock_us next_reopen_us_ = 0;   // guarded by read_mutex_
    std::string path_;              // the current device; guarded by read_mutex_
    const std::optional<AutoPort> auto_;
    const bool keep_hung_up_ptys_;
    const std::shared_ptr<std::atomic<int>> reads_waiting_; // see TtyPortOptions
    std::mutex line_mutex_;
    termios settings_{}; // what configure() last applied; guarded by line_mutex_
    bool dtr_ = false;   // the lines as the program last set them; guarded by line_mutex_
    bool rts_ = false;
};

} // namespace

TtyOpened open_tty_port(const std::string& path, const TtyPortOptions& options) {
    TtyOpened opened;
    int e;
    const char* reason;
    int fd = open_exclusive(path, e, reason);
    int read_wake = -1, write_wake = -1;
    if (e == 0) {
        read_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        write_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (read_wake < 0 || write_wake < 0) e = errno;
    }
    if (e != 0) {
        if (read_wake >= 0) ::close(read_wake);
        if (write_wake >= 0) ::close(write_wake);
        if (fd >= 0) ::close(fd);
        opened.error = e == ENOTTY ? ERROR_NOT_SUPPORTED : error_of_errno(e);
        opened.why = reason ? reason : std::strerror(e);
        return opened;
    }
    auto port = std::make_shared<TtyPort>(fd, read_wake, write_wake, path, options);
    port->configure(default_dcb());
    tcflush(fd, TCIOFLUSH);
    opened.port = std::move(port);
    return opened;
}

std::string tty_open_refusal(const std::string& path) {
    int e = 0;
    const char* reason = nullptr;
    int fd = open_exclusive(path, e, reason);
    if (fd < 0) return reason ? reason : std::strerror(e);
    ::close(fd);
    return "";
}

} // namespace platform

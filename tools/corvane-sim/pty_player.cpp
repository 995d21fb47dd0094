#include "pty_player.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

namespace sim {

namespace {

constexpr std::size_t kMaxPending = 16 * 1024; // bytes the driver has not taken: oldest dropped

time_us monotonic_us() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return time_us(ts.tv_sec) * 1'000'000 + ts.tv_nsec / 1000;
}

// Turns single keys into pad commands; arrows come as ESC [ A..D.
class KeyReader {
  public:
    // False when the key asks to quit.
    bool feed(char c, Pad& pad, time_us t, bool& changed) {
        // The byte after ESC is swallowed whatever it is, so ESC followed by q does not quit.
        if (escape_ == 1) {
            escape_ = c == '[' ? 2 : 0;
            return true;
        }
        if (escape_ == 2) {
            escape_ = 0;
            int x = pad.x(), y = pad.y();
            switch (c) {
            case 'A':
                // A notch goes through the centre: from -64 the first Up gives 0 and the next 63.
                // From 0 or any positive value it goes straight to 63.
                y = y < 0 ? 0 : 63;
                break;
            case 'B':
                y = y > 0 ? 0 : -64;
                break;
            case 'C':
                x = x < 0 ? 0 : 63;
                break;
            case 'D':
                x = x > 0 ? 0 : -64;
                break;
            default:
                return true;
            }
            stick(pad, t, x, y, changed);
            return true;
        }
        if (c == 0x1B) {
            escape_ = 1;
            return true;
        }
        if (c == 'q' || c == 'Q') return false;
        if (c == ' ') {
            stick(pad, t, 0, 0, changed);
        } else if (c >= '0' && c <= '9') {
            int n = c == '0' ? 10 : c - '0';
            Command cmd;
            // A terminal reports no key release, so each keystroke toggles: a held button is let
            // go, a free one pressed. Key 0 is Button 10, bit 9 of the mask.
            cmd.op = (pad.buttons() >> (n - 1)) & 1 ? Op::Release : Op::Press;
            cmd.a = n;
            pad.apply(t, cmd);
            changed = true;
        }
        return true;
    }

  private:
    static void stick(Pad& pad, time_us t, int x, int y, bool& changed) {
        Command cmd;
        cmd.op = Op::Stick;
        cmd.a = x;
        cmd.b = y;
        pad.apply(t, cmd);
        changed = true;
    }
    // 0 outside a sequence, 1 after ESC, 2 after ESC [. It outlives a call, so an arrow split over
    // two reads is still recognised.
    int escape_ = 0;
};

} // namespace

PtyPlayer::~PtyPlayer() {
    close_pty();
    if (stop_fd_ >= 0) ::close(stop_fd_);
}

// Leaves both descriptors at -1, which run() takes as "no pty", so calling it again does nothing.
// The eventfd is kept, as it has to last across unplugs.
void PtyPlayer::close_pty() {
    if (master_ >= 0) ::close(master_); // the driver's port hangs up
    if (slave_ >= 0) ::close(slave_);
    master_ = slave_ = -1;
}

bool PtyPlayer::open(std::string& error) {
    if (!open_pty(error)) return false;
    stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PtyPlayer::open_pty(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    const char* name = ptsname(master_);
    if (!name) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    slave_path_ = name;
    // Packet mode: the master is told when the driver's side flushes its queues (a purge),
    // which a replay anchors to. The driver's bytes then come after a status byte of 0.
    int on = 1;
    packets_ = ioctl(master_, TIOCPKT, &on) == 0;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios t;
    if (slave_ < 0 || tcgetattr(slave_, &t) != 0) {
        error = slave_path_ + ": " + std::strerror(errno);
        return false;
    }
    cfmakeraw(&t); // the driver sets its own mode; until then, no echo of the pad's bytes
    cfsetispeed(&t, B1200);
    cfsetospeed(&t, B1200);
    tcsetattr(slave_, TCSANOW, &t);
    return true;
}

// Runs inside a signal handler, so it makes only a write(), which is allowed there and cannot
// block on this descriptor. run() never reads the count back, so a stop that comes before ppoll()
// is not lost.
void PtyPlayer::stop() {
    std::uint64_t one = 1;
    if (stop_fd_ >= 0) {
        ssize_t r = ::write(stop_fd_, &one, sizeof one);
        (void)r;
    }
}

void PtyPlayer::run(Pad& pad, int keys_fd, void (*on_change)(const Pad&)) {
    const time_us origin = monotonic_us();
    std::deque<std::uint8_t> pending;
    std::vector<Arrival> arrived;
    KeyReader keys;
    for (;;) {
        time_us now = monotonic_us() - origin;
        pad.advance_to(now);
        if (master_ < 0 && !pad.unplugged()) {
            // Plugged in again: a new pty, since the old one's name is gone with it.
            if (!open_pty(error_)) {
                close_pty();
                return;
            }
            if (on_new_pty_) on_new_pty_(slave_path_);
        }
        arrived.clear();
        pad.take_arrived(now, arrived);
        for (const Arrival& a : arrived)
            pending.push_back(a.byte);
        while (pending.size() > kMaxPending)
            pending.pop_front();
        while (master_ >= 0 && !pending.empty()) {
            std::uint8_t chunk[512];
            std::size_t n = 0;
            while (n < sizeof chunk && n < pending.size()) {
                chunk[n] = pending[n];
                n++;
            }
            ssize_t put = ::write(master_, chunk, n);
            if (put <= 0) break; // full: nobody reads the port; try again when it drains
            pending.erase(pending.begin(), pending.begin() + put);
        }
        if (pad.unplugged()) {
            close_pty();
            pending.clear(); // what was not on the wire yet is lost with the pad
            if (pad.returns_at() == kNever) return;
        }

        pollfd fds[3] = {{stop_fd_, POLLIN, 0},
                         {master_, static_cast<short>(POLLIN | (pending.empty() ? 0 : POLLOUT)), 0},
                         {keys_fd, POLLIN, 0}};
        time_us next = pad.next_event_us();
        timespec ts{};
        timespec* timeout = nullptr;
        if (next != kNever) {
            time_us wait = next > now ? next - now : 0;
            ts.tv_sec = wait / 1'000'000;
            ts.tv_nsec = (wait % 1'000'000) * 1000;
            timeout = &ts;
        }
        if (ppoll(fds, keys_fd >= 0 ? 3 : 2, timeout, nullptr) < 0 && errno != EINTR) return;
        if (fds[0].revents & POLLIN) return;
        now = monotonic_us() - origin;
        if (fds[1].revents & POLLIN) {
            std::uint8_t buf[257];
            ssize_t got = ::read(master_, buf, sizeof buf);
            if (got > 0 && !packets_) {
                pad.host_write(now, buf, static_cast<std::size_t>(got));
            } else if (got > 1 && buf[0] == TIOCPKT_DATA) {
                pad.host_write(now, buf + 1, static_cast<std::size_t>(got - 1));
            } else if (got == 1 && (buf[0] & (TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE))) {
                pad.host_purged(now);
            }
        }
        if (keys_fd >= 0 && (fds[2].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[64];
            ssize_t got = ::read(keys_fd, buf, sizeof buf);
            if (got <= 0) return; // end of input
            bool changed = false;
            for (ssize_t i = 0; i < got; i++) {
                if (!keys.feed(buf[i], pad, now, changed)) return;
            }
            if (changed && on_change) on_change(pad);
        }
    }
}

} // namespace sim

// The driver for a long stretch against a pad streaming random input with corrupt bytes. The
// whole program runs in this process (headless, diagnostics on, real clock), "COM1:" is the
// slave of a pseudo-terminal, and the pad model plays on its master: random stick moves and
// button presses (up to a full line, 30 frames a second), each byte it sends replaced by a
// random one with probability 1 %, and a burst of noise now and then that takes the link down
// (six bad frames in a row), so that re-probes are exercised too.
//
//   bench_soak [--seconds N] [--corrupt PERCENT] [--burst-every SECONDS] [--seed N]
//
// Defaults: 600 s, 1 %, a burst every 20 s. Prints the figures: frames sent, key events, link
// losses (DeviceFound true -> false), probes the pad answered, recoveries (false -> true), the
// longest time the link stayed down, and resident memory at start, peak and end with its trend.
// A link that stays down past the bound (10 s) is reported as stuck.
#include "driver_harness.h"
#include "pad.h"
#include "support/pty.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>

namespace {

using platform::clock_us;

constexpr clock_us kStuckBoundUs = 10'000'000;

struct SoakOptions {
    double seconds = 600;
    double corrupt_percent = 1.0;
    double burst_every_s = 20;
    unsigned seed = 1;
};

// The pad on a pty master, in real time. Counters are read by the main thread while it runs.
class SoakPad {
  public:
    explicit SoakPad(const SoakOptions& o) : options_(o), rng_(o.seed) {}
    ~SoakPad() {
        if (stop_fd_ >= 0) ::close(stop_fd_);
    }

    bool open(std::string& error) {
        // The slave held open so that the master never sees a hang-up between the driver's
        // opens.
        pty_ = testing_support::Pty::open(error, true);
        if (!pty_) return false;
        master_ = pty_->master;
        slave_path_ = pty_->path;
        stop_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        return stop_fd_ >= 0;
    }
    const std::string& slave_path() const { return slave_path_; }

    void run() {
        sim::PadOptions po;
        po.powered_from_start = true;
        po.noise_seed = options_.seed * 2654435761u;
        sim::Pad pad({}, po);
        const clock_us origin = bench::now_us();
        clock_us next_change = 0;
        clock_us next_burst =
            options_.burst_every_s > 0 ? clock_us(options_.burst_every_s * 1e6) : sim::kNever;
        std::deque<std::uint8_t> pending;
        std::vector<sim::Arrival> arrived;
        std::uniform_real_distribution<double> unit(0, 1);
        clock_us last = 0; // the latest time the model has been told of
        for (;;) {
            clock_us now = bench::now_us() - origin;
            last = std::max(last, now);
            // The user's hands: a change every 20 to 200 ms (a frame takes 33 ms on the line,
            // so at times they come faster than it carries them).
            while (now >= next_change) {
                pad.apply(std::max(next_change, last), random_change()); // time never goes back
                frames_++;
                next_change += std::uniform_int_distribution<int>(20'000, 200'000)(rng_);
            }
            if (now >= next_burst) {
                sim::Command noise;
                noise.op = sim::Op::Noise;
                noise.a = 48;
                pad.apply(last, noise);
                bursts_++;
                next_burst += clock_us(options_.burst_every_s * 1e6);
            }
            pad.advance_to(last);
            arrived.clear();
            pad.take_arrived(last, arrived);
            for (const sim::Arrival& a : arrived) {
                std::uint8_t b = a.byte;
                if (unit(rng_) * 100 < options_.corrupt_percent) {
                    b = static_cast<std::uint8_t>(rng_());
                    corrupted_++;
                }
                pending.push_back(b);
                sent_++;
            }
            while (pending.size() > 16 * 1024) // the driver is not reading: oldest lost
                pending.pop_front();
            while (!pending.empty()) {
                std::uint8_t chunk[256];
                std::size_t n = std::min(pending.size(), sizeof chunk);
                std::copy_n(pending.begin(), n, chunk);
                ssize_t put = ::write(master_, chunk, n);
                if (put <= 0) break;
                pending.erase(pending.begin(), pending.begin() + put);
            }
            hellos_ = pad.hellos_answered();

            clock_us next = std::min({pad.next_event_us(), next_change, next_burst});
            clock_us wait = std::max<clock_us>(0, next - now);
            if (!pending.empty()) wait = std::min<clock_us>(wait, 5'000);
            timespec ts{static_cast<time_t>(wait / 1'000'000),
                        static_cast<long>(wait % 1'000'000) * 1000};
            pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (ppoll(fds, 2, &ts, nullptr) < 0 && errno != EINTR) return;
            if (fds[0].revents & POLLIN) return;
            if (fds[1].revents & POLLIN) {
                std::uint8_t buf[256];
                ssize_t got = ::read(master_, buf, sizeof buf);
                last = std::max(last, bench::now_us() - origin);
                if (got > 0) pad.host_write(last, buf, static_cast<std::size_t>(got));
            }
        }
    }

    void stop() {
        std::uint64_t one = 1;
        if (::write(stop_fd_, &one, sizeof one) < 0) std::perror("eventfd");
    }

    long frames() const { return frames_.load(); }
    long sent() const { return sent_.load(); }
    long corrupted() const { return corrupted_.load(); }
    long bursts() const { return bursts_.load(); }
    int hellos() const { return hellos_.load(); }

  private:
    sim::Command random_change() {
        sim::Command c;
        int kind = std::uniform_int_distribution<int>(0, 2)(rng_);
        if (kind == 0) {
            c.op = sim::Op::Stick;
            c.a = std::uniform_int_distribution<int>(-64, 63)(rng_);
            c.b = std::uniform_int_distribution<int>(-64, 63)(rng_);
        } else {
            c.op = kind == 1 ? sim::Op::Press : sim::Op::Release;
            c.a = std::uniform_int_distribution<int>(1, 10)(rng_);
        }
        return c;
    }

    SoakOptions options_;
    std::mt19937 rng_;
    std::unique_ptr<testing_support::Pty> pty_;
    int master_ = -1, stop_fd_ = -1;
    std::string slave_path_;
    // A change of stick or buttons that the pad reports is one frame (a press of a held button
    // changes nothing and sends none, so this counts a little high).
    std::atomic<long> frames_{0}, sent_{0}, corrupted_{0}, bursts_{0};
    std::atomic<int> hellos_{0};
};

bool parse(int argc, char** argv, SoakOptions& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return false;
        double v = std::atof(argv[++i]);
        if (a == "--seconds" && v > 0)
            o.seconds = v;
        else if (a == "--corrupt" && v >= 0 && v <= 100)
            o.corrupt_percent = v;
        else if (a == "--burst-every" && v >= 0)
            o.burst_every_s = v;
        else if (a == "--seed")
            o.seed = static_cast<unsigned>(v);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) try {
    SoakOptions o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_soak [--seconds N] [--corrupt PERCENT] "
                             "[--burst-every SECONDS] [--seed N]\n");
        return 2;
    }
    bench::PrivateRuntimeDir runtime;
    SoakPad pad(o);
    std::string error;
    if (!pad.open(error)) {
        std::fprintf(stderr, "bench_soak: %s\n", error.c_str());
        return 1;
    }
    std::thread pad_thread([&] { pad.run(); });

    bench::InProcessDriver driver(pad.slave_path(), 3); // key events and diagnostics on
    driver.start();

    const clock_us start = bench::now_us();
    const clock_us end = start + clock_us(o.seconds * 1e6);
    long losses = 0, recoveries = 0;
    clock_us down_since = start, longest_down = 0, first_up = 0;
    bool up = false, stuck = false;
    bench::Rss rss_start, rss_end;
    long rss_peak = 0;
    std::vector<long> rss_samples; // one a second, after the first recovery
    clock_us next_sample = start;
    for (clock_us now = start; now < end; now = bench::now_us()) {
        bool found = DriverState.DeviceFound;
        if (found != up) {
            if (found && !first_up) {
                first_up = now;
            } else if (found) {
                recoveries++;
                longest_down = std::max(longest_down, now - down_since);
            } else {
                losses++;
                down_since = now;
            }
            up = found;
        }
        if (!up && first_up && now - down_since > kStuckBoundUs) stuck = true;
        if (now >= next_sample) {
            bench::Rss r = bench::read_rss();
            if (first_up) {
                if (rss_samples.empty()) rss_start = r;
                rss_samples.push_back(r.now_kib);
            }
            rss_peak = std::max(rss_peak, r.now_kib);
            rss_end = r;
            next_sample += 1'000'000;
        }
        platform::sleep_ms(2); // a loss keeps the link down for 100 ms at least
    }
    if (!up && first_up && bench::now_us() - down_since > kStuckBoundUs) stuck = true;
    const bool down_at_end = !up;
    const clock_us down_at_end_us = down_at_end ? bench::now_us() - down_since : 0;
    long keys = driver.keys().count();
    driver.stop();
    pad.stop();
    pad_thread.join();

    // The trend of resident memory: least squares over the samples after the first minute
    // (or all of them in a short run), in KiB per minute.
    double slope = 0;
    std::size_t from = rss_samples.size() > 120 ? 60 : 0;
    if (rss_samples.size() - from >= 2) {
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (std::size_t i = from; i < rss_samples.size(); i++) {
            double x = double(i), y = double(rss_samples[i]);
            n++, sx += x, sy += y, sxx += x * x, sxy += x * y;
        }
        slope = (n * sxy - sx * sy) / (n * sxx - sx * sx) * 60;
    }

    double took = (bench::now_us() - start) / 1e6;
    std::printf("soak, %.0f s, %.1f %% corrupt bytes, a noise burst every %.0f s (seed %u)\n",
                o.seconds, o.corrupt_percent, o.burst_every_s, o.seed);
    std::printf("  pad: %ld frames, %ld bytes sent, %ld corrupted, %ld noise bursts, %d probes "
                "answered\n",
                pad.frames(), pad.sent(), pad.corrupted(), pad.bursts(), pad.hellos());
    std::printf(
        "  driver: first found after %.2f s, %ld key events, %ld link losses, %ld "
        "recoveries, longest down %.2f s%s\n",
        first_up ? (first_up - start) / 1e6 : -1.0, keys, losses, recoveries, longest_down / 1e6,
        down_at_end
            ? (" (down at the end, for " + std::to_string(down_at_end_us / 1000) + " ms)").c_str()
            : "");
    std::printf("  memory: RSS start %ld KiB, peak %ld KiB, end %ld KiB, trend %+.1f KiB/min "
                "(%zu samples); peak RSS of the process %ld KiB\n",
                rss_start.now_kib, rss_peak, rss_end.now_kib, slope, rss_samples.size(),
                rss_end.peak_kib);
    std::printf("  verdict: %s (%.0f s)\n",
                !first_up ? "NEVER FOUND the pad"
                : stuck   ? "STUCK: the link stayed down past 10 s"
                          : "every link loss recovered within 10 s",
                took);
    return !first_up || stuck ? 1 : 0;
} catch (const std::exception& e) { // no pseudo-terminal, folder or process
    std::fprintf(stderr, "bench_soak: %s\n", e.what());
    return 1;
}

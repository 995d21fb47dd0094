// The serial link on a real pseudo-terminal, in real time. Prints figures, never fails on them.
//
//   bench_link latency [FRAMES]   time from the last byte of a frame written to the pty master
//                                 to the keybd_event call (default 2000 frames; goal p99 < 1 ms)
//   bench_link cpu [SECONDS]      CPU time of the reader thread in each link state: no port,
//                                 port with a silent pad, pad streaming 30 frames a second
//                                 (default 30 s each; goal < 0.2 % of a core idle, < 1 %
//                                 streaming)
//   bench_link                    both
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "driver_state.h"
#include "support/cpu_time.h"
#include "support/pty.h"
#include "support/record_sink.h"
#include "pad.h"
#include "pty_player.h"
#include "reader_thread.h"
#include "serial_port.h"

#include <algorithm>
#include <exception>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

using platform::clock_us;

using testing_support::ThreadCpuSeconds;

clock_us now_us() {
    return platform::real_clock().now_us();
}

void stop_reader(std::thread& reader) {
    DriverState.ReaderRunning = FALSE;
    if (DriverState.PortHandle != INVALID_HANDLE_VALUE) CloseHandle(DriverState.PortHandle);
    reader.join();
}

void start_driver(std::thread& reader) {
    ResetDriverState();
    DriverState.TransmitKeys = TRUE;
    DriverState.PortHandle = OpenPort();
    reader = std::thread([] { ReaderThread(NULL); });
}

int latency(int frames) {
    testing_support::Pty pty;
    const int master = pty.master;
    platform::TtySerialBackend tty(pty.path);
    platform::ScopedSerialBackend use_tty(&tty);
    platform::RecordSink keys;
    platform::ScopedKeySink use_keys(keys);
    std::thread reader;
    start_driver(reader);

    // Play the pad by hand: answer the hello, then send frames.
    pty.wait_for(" E5E5", 5000);
    if (!pty.write("CORVANE V1.00\r")) return 1;
    // The probe is over once a frame gets through; until then the reader is not reading frames.
    const unsigned char right[4] = {0xC0, 0xA8, 0x80, 0x80}, centre[4] = {0xC0, 0x80, 0x80, 0x80};
    for (int tries = 0; tries < 50 && keys.events().empty(); tries++) {
        if (write(master, right, 4) != 4) return 1;
        keys.wait_for_count(1, platform::deadline_after_ms(100));
    }
    if (keys.events().empty()) {
        std::printf("latency: the driver never found the pad\n");
        return 1;
    }
    // Now the stick is right: alternate centre and right, one key event per frame.
    std::vector<double> us;
    size_t seen = keys.events().size();
    for (int i = 0; i < frames; i++) {
        const unsigned char* f = i % 2 == 0 ? centre : right;
        if (write(master, f, 3) != 3) return 1;
        platform::sleep_ms(2); // the first three bytes are in the reader's hands
        clock_us sent = now_us();
        if (write(master, f + 3, 1) != 1) return 1;
        if (!keys.wait_for_count(seen + 1, platform::deadline_after_ms(2000))) {
            std::printf("latency: frame %d got no key event\n", i);
            return 1;
        }
        auto events = keys.events();
        us.push_back(double(events[seen].time_us - sent));
        seen = events.size();
        platform::sleep_ms(3);
    }
    stop_reader(reader);
    pty.close();
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * us.size()))]; };
    std::printf("latency, last byte written to keybd_event, %d frames: median %.1f us, p99 %.1f "
                "us, max %.1f us (goal p99 < 1000 us)\n",
                frames, at(0.5), at(0.99), us.back());
    return 0;
}

struct CpuFigure {
    const char* state;
    double seconds;
    double cpu_s;
    size_t events;
};

void print(const CpuFigure& f, double goal_percent) {
    std::printf("cpu, %-28s %5.1f s: reader thread %.4f s = %.3f %% of a core (goal < %.1f %%), "
                "%zu key events\n",
                f.state, f.seconds, f.cpu_s, 100.0 * f.cpu_s / f.seconds, goal_percent, f.events);
}

CpuFigure measure(const char* state, double seconds, platform::RecordSink& keys) {
    std::thread reader;
    start_driver(reader);
    platform::sleep_ms(2000); // past start-up and the first probe
    keys.clear();
    double before = ThreadCpuSeconds(reader);
    clock_us start = now_us();
    platform::sleep_ms(static_cast<std::int64_t>(seconds * 1000));
    double cpu = ThreadCpuSeconds(reader) - before;
    double took = (now_us() - start) / 1e6;
    size_t events = keys.events().size();
    stop_reader(reader);
    return {state, took, cpu, events};
}

CpuFigure stream(const char* state, const char* text, double seconds, platform::RecordSink& keys) {
    sim::Script script;
    std::string error;
    sim::parse_script(text, "stream", script, error);
    sim::PtyPlayer player;
    if (!player.open(error)) {
        std::printf("cpu: %s\n", error.c_str());
        std::exit(1);
    }
    sim::PadOptions options;
    options.powered_from_start = true;
    sim::Pad pad(std::move(script), options);
    std::thread pad_thread([&] { player.run(pad); });
    platform::TtySerialBackend tty(player.slave_path());
    platform::ScopedSerialBackend use(&tty);
    CpuFigure f = measure(state, seconds, keys);
    player.stop();
    pad_thread.join();
    return f;
}

int cpu(double seconds) {
    platform::RecordSink keys;
    platform::ScopedKeySink use_keys(keys);
    {
        platform::TtySerialBackend none("/dev/corvane-bench-no-such-port");
        platform::ScopedSerialBackend use(&none);
        print(measure("no port", seconds, keys), 0.2);
    }
    {
        testing_support::Pty pty;
        platform::TtySerialBackend tty(pty.path);
        platform::ScopedSerialBackend use(&tty);
        print(measure("port, silent pad", seconds, keys), 0.2);
    }
    // 30 frames a second fill the line (a frame takes 33.3 ms at 1200 baud); 20 leave gaps.
    print(stream("pad streaming 30 frames/s", "stick 40 0\nwait 33\nstick 0 0\nwait 34\nloop\n",
                 seconds, keys),
          1.0);
    print(stream("pad streaming 20 frames/s", "stick 40 0\nwait 50\nstick 0 0\nwait 50\nloop\n",
                 seconds, keys),
          1.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) try {
    std::string mode = argc > 1 ? argv[1] : "all";
    if (mode == "latency") return latency(argc > 2 ? std::atoi(argv[2]) : 2000);
    if (mode == "cpu") return cpu(argc > 2 ? std::atof(argv[2]) : 30);
    if (mode == "all") return latency(2000) || cpu(30);
    std::fprintf(stderr, "usage: bench_link [latency [FRAMES] | cpu [SECONDS]]\n");
    return 2;
} catch (const std::exception& e) { // no pseudo-terminal
    std::fprintf(stderr, "bench_link: %s\n", e.what());
    return 1;
}

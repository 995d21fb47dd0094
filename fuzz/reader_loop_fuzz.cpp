// The reader loop against a pad that sends anything at any time: ReaderThread on the virtual
// clock, over the sim port, with the fuzzer's input turned into a pad script (bytes, gaps,
// short or missing replies to the hello, noise, silence, unplugging). What must hold whatever
// the line does:
//   - DeviceFound goes up only right after a probe whose reply read got 14 bytes, and a probe
//     that succeeds leaves the remembered stick and buttons at rest;
//   - key events come only from a good 4-byte frame while the link is up, and follow the
//     emitter's rules: a key goes up only while the emitter remembers it down (a successful
//     probe forgets without key-ups), never goes down twice, VK_LWIN goes down only right before
//     a code of 0x80 or more and never up;
//   - a read never outlasts its total time-out, a read that got nothing took all of it, and a
//     short read at least the interval time-out: a dead line cannot spin the loop.
#include "comm/serial_backend.h"
#include "backends/serial/sim_backend.h"
#include "driver_state.h"
#include "input/key_sink.h"
#include "kernel/clock.h"
#include "reader_thread.h"
#include "script.h"
#include "serial_port.h"

#include "fuzz_check.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

using platform::clock_us;

constexpr clock_us kMs = 1000;
constexpr clock_us kLongestRun_us = 60'000 * kMs; // of virtual time
constexpr clock_us kAfterScript_us = 5'000 * kMs;
constexpr clock_us kLongestIteration_us = 2'300 * kMs;

// What the checks remember between the reader's calls. Only the reader thread touches it.
struct Observer {
    enum class Last { Nothing, Read, Other };
    Last last = Last::Nothing;
    DWORD asked = 0, got = 0;
    BYTE frame[4] = {};
    bool device_found = false;
    bool held[256] = {};
    bool after_lwin = false; // the last key event was VK_LWIN's key-down
    clock_us stop_at_us = 0;
    clock_us cleared_at_us = -1; // when ReaderRunning was cleared
    long key_events = 0;

    void reset(clock_us stop_at) {
        *this = Observer{};
        stop_at_us = stop_at;
    }

    // Called before each thing the reader does to the port, and once at the end.
    void step() {
        bool found = DriverState.DeviceFound;
        if (found && !device_found) {
            fuzz::check(last == Last::Read && asked == 14 && got == 14,
                        "DeviceFound is set only after a probe reply of 14 bytes");
            fuzz::check(DriverState.XState == 0 && DriverState.YState == 0 &&
                            DriverState.ButtonState == 0,
                        "a successful probe leaves the stick and buttons at rest");
            fuzz::check(nothing_held(), "a successful probe finds every key released");
        }
        if (!found && device_found)
            fuzz::check(nothing_held(), "the link goes down only after every key is released");
        device_found = found;
        if (cleared_at_us < 0 && platform::now_us() >= stop_at_us) {
            DriverState.ReaderRunning = FALSE;
            cleared_at_us = platform::now_us();
        }
    }

    bool nothing_held() const {
        return std::none_of(std::begin(held), std::end(held), [](bool h) { return h; });
    }

    bool good_frame_read() const {
        BYTE tops = BYTE((frame[0] & 0xC0) | (frame[1] & 0xC0) >> 2 | (frame[2] & 0xC0) >> 4 |
                         (frame[3] & 0xC0) >> 6);
        return last == Last::Read && asked == 4 && got == 4 && tops == 0xEA;
    }

    void key(const platform::KeyEvent& e) {
        key_events++;
        fuzz::check(DriverState.DeviceFound, "key events come only while the link is up");
        // Key-ups also come whenever the reader stops trusting the pad (a bad stretch, a failed
        // read), for what it still holds.
        if (e.down())
            fuzz::check(good_frame_read(), "key-downs come only right after a good frame");
        bool was_after_lwin = after_lwin;
        after_lwin = false;
        if (e.vk == VK_LWIN) {
            fuzz::check(e.down(), "VK_LWIN never goes up");
            fuzz::check(!was_after_lwin, "VK_LWIN goes down once before its key");
            after_lwin = true;
            return;
        }
        if (e.down()) {
            fuzz::check(was_after_lwin == (e.vk >= 0x80),
                        "VK_LWIN goes down right before a code of 0x80 or more, and only then");
            fuzz::check(!held[e.vk], "a key the emitter holds does not go down again");
            held[e.vk] = true;
        } else {
            fuzz::check(!was_after_lwin, "VK_LWIN is followed by a key-down");
            fuzz::check(held[e.vk], "only a key the emitter holds goes up");
            held[e.vk] = false;
        }
    }
};

Observer observer;

class CheckingSink final : public platform::KeySink {
  public:
    void key(const platform::KeyEvent& e) override { observer.key(e); }
};

// The sim port with every call seen by the observer first.
class ObservedPort final : public platform::SerialPort {
    template <class F> auto other(F f) {
        observer.step();
        auto r = f();
        observer.last = Observer::Last::Other;
        return r;
    }

  public:
    explicit ObservedPort(std::shared_ptr<platform::SerialPort> inner) : inner_(std::move(inner)) {}

    DWORD configure(const DCB& dcb) override { return other([&] { return inner_->configure(dcb); }); }
    DWORD set_queues(DWORD in, DWORD out) override {
        return other([&] { return inner_->set_queues(in, out); });
    }
    DWORD purge(DWORD flags) override { return other([&] { return inner_->purge(flags); }); }
    DWORD escape(DWORD func) override { return other([&] { return inner_->escape(func); }); }
    platform::IoResult write(const BYTE* b, DWORD n, clock_us limit) override {
        return other([&] { return inner_->write(b, n, limit); });
    }
    void close() override { inner_->close(); }

    platform::IoResult read(BYTE* buffer, DWORD n, const platform::ReadTiming& timing) override {
        observer.step();
        clock_us start = platform::now_us();
        platform::IoResult r = inner_->read(buffer, n, timing);
        clock_us took = platform::now_us() - start;
        fuzz::check(r.count <= n, "a read returns no more than it was asked for");
        fuzz::check(timing.total_us != platform::kForever, "every read has a total time-out");
        fuzz::check(took <= timing.total_us, "a read ends by its total time-out");
        if (r.count == 0)
            fuzz::check(took >= timing.total_us, "a read that gets nothing waits out its total time-out");
        else if (r.count < n)
            fuzz::check(took >= std::min(timing.total_us, timing.interval_us),
                        "a short read waits out at least its interval time-out");
        observer.last = Observer::Last::Read;
        observer.asked = n;
        observer.got = r.count;
        std::memset(observer.frame, 0, sizeof observer.frame);
        std::memcpy(observer.frame, buffer, std::min<std::size_t>(r.count, 4));
        return r;
    }

  private:
    std::shared_ptr<platform::SerialPort> inner_;
};

class ObservedBackend final : public platform::SerialBackend {
  public:
    explicit ObservedBackend(platform::SimSerialBackend& sim) : sim_(sim) {}
    std::shared_ptr<platform::SerialPort> open(DWORD& error) override {
        observer.step();
        auto port = sim_.open(error);
        return port ? std::make_shared<ObservedPort>(std::move(port)) : nullptr;
    }
    std::string describe() const override { return "observed sim"; }

  private:
    platform::SimSerialBackend& sim_;
};

// Reads the fuzzer's bytes from the front.
struct Input {
    const std::uint8_t* p;
    std::size_t n;
    bool empty() const { return n == 0; }
    std::uint8_t byte() {
        if (n == 0) return 0;
        n--;
        return *p++;
    }
};

// A gap: short ones by the millisecond (around the 100 ms interval), long ones by 20 ms steps
// (around the total time-outs and the probe).
int gap_ms(std::uint8_t b) {
    return b < 128 ? b : (b - 127) * 20;
}

struct Plan {
    sim::Script script;
    sim::PadOptions options;
    clock_us present_from_us = 0;
    bool open_at_start = true;
    bool low_button_codes = false;
    bool show_diagnostics = false;
    clock_us script_us = 0; // how long the script runs
};

// The first byte chooses the setting, the rest is a stream of pad commands.
Plan plan_from(Input in) {
    Plan plan;
    std::uint8_t flags = in.byte();
    plan.show_diagnostics = flags & 0x01;
    plan.low_button_codes = flags & 0x02;
    plan.open_at_start = !(flags & 0x04);
    if (flags & 0x08) plan.present_from_us = clock_us(in.byte()) * 20 * kMs;
    if (flags & 0x10) {
        int count = in.byte() % 48;
        for (int i = 0; i < count; i++)
            plan.options.boot_bytes.push_back(in.byte());
    }
    plan.options.noise_seed = 0x2545F491u ^ flags;

    auto add = [&](sim::Command c) {
        c.line = int(plan.script.commands.size()) + 1;
        plan.script.commands.push_back(std::move(c));
    };
    while (!in.empty() && plan.script.commands.size() < 4096) {
        std::uint8_t op = in.byte();
        sim::Command c;
        switch (op % 10) {
        case 0:
        case 1: // bytes as they are, the heart of it
            c.op = sim::Op::Raw;
            for (int i = 0, count = 1 + in.byte() % 16; i < count; i++)
                c.bytes.push_back(in.byte());
            break;
        case 2:
        case 3:
        case 7: // a gap, or the pad mute for as long
            c.op = op % 10 == 7 ? sim::Op::Silence : sim::Op::Wait;
            c.a = gap_ms(in.byte());
            plan.script_us += clock_us(c.a) * kMs;
            break;
        case 4:
            c.op = sim::Op::Stick;
            c.a = int(in.byte() % 128) - 64;
            c.b = int(in.byte() % 128) - 64;
            break;
        case 5:
            c.op = (op & 0x80) ? sim::Op::Release : sim::Op::Press;
            c.a = 1 + in.byte() % 10;
            break;
        case 6:
            c.op = sim::Op::Noise;
            c.a = 1 + in.byte() % 32;
            break;
        case 8:
            c.op = sim::Op::Reply;
            c.a = in.byte() % 32;
            break;
        case 9:
            // Rare on purpose: nothing happens after it.
            if (op != 0xF9) continue;
            c.op = sim::Op::Unplug;
            break;
        }
        add(std::move(c));
    }
    return plan;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Plan plan = plan_from(Input{data, size});

    ResetDriverState();
    DriverState.TransmitKeys = TRUE;
    DriverState.ShowDiagnostics = plan.show_diagnostics ? TRUE : FALSE;
    if (plan.low_button_codes)
        for (int i = 0; i < 10; i++)
            DriverState.KeyMap[SLOT_BUTTON1 + i] = BYTE('A' + i);

    platform::VirtualClock clock(0);
    platform::ScopedClock use_clock(clock);
    CheckingSink sink;
    platform::ScopedKeySink use_sink(sink);
    platform::SimSerialBackend sim(std::move(plan.script), std::move(plan.options));
    sim.present_from(plan.present_from_us);
    ObservedBackend backend(sim);
    platform::ScopedSerialBackend use_backend(&backend);

    // The script starts when the pad first powers up, which is after the port appears.
    observer.reset(std::min(kLongestRun_us,
                            plan.present_from_us + plan.script_us + kAfterScript_us));
    DriverState.PortHandle = plan.open_at_start ? OpenPort() : INVALID_HANDLE_VALUE;
    ReaderThread(NULL);
    observer.step();
    if (std::getenv("CORVANE_FUZZ_VERBOSE") && std::string(std::getenv("CORVANE_FUZZ_VERBOSE")) == "2")
        for (const platform::SimEvent& e : sim.log())
            std::fprintf(stderr, "  %s (from %lld)\n", platform::describe(e).c_str(),
                         static_cast<long long>(e.start_us / kMs));
    if (std::getenv("CORVANE_FUZZ_VERBOSE"))
        std::fprintf(stderr, "reader_loop: %ld key events, %d hellos answered, told to stop at %lld ms, ended at %lld ms\n",
                     observer.key_events, sim.hellos_answered(), static_cast<long long>(observer.stop_at_us / kMs),
                     static_cast<long long>(platform::now_us() / kMs));
    // The longest iteration: the pause and a probe on a dead line (1039 ms, the hello, 1014 ms).
    fuzz::check(observer.cleared_at_us >= 0 &&
                    platform::now_us() - observer.cleared_at_us <= kLongestIteration_us,
                "the reader ends within an iteration of ReaderRunning being cleared");
    if (DriverState.PortHandle != INVALID_HANDLE_VALUE) CloseHandle(DriverState.PortHandle);
    return 0;
}

// Cost of handling one frame: the frame check and decode, then the key emitter, with the
// events going to the in-memory sink; and the same with the game controller on, its events
// going to the stand-in for /dev/uinput (the joystick's own code, no system call).
#include "backends/gamepad/uinput_gamepad.h"
#include "driver_state.h"
#include "input/gamepad_backend.h"
#include "input/key_sink.h"
#include "kernel/clock.h"
#include "key_emitter.h"
#include "packet_decoder.h"
#include "support/fake_uinput.h"

#include <corvane_gamepad.h>

#include <benchmark/benchmark.h>

namespace {

class CountingSink final : public platform::KeySink {
  public:
    void key(const platform::KeyEvent&) override { ++count; }
    long count = 0;
};

// Alternates between two frames so that every frame changes the stick and one button.
void BM_DecodeAndEmit(benchmark::State& state) {
    ResetDriverState();
    CountingSink sink;
    platform::ScopedKeySink installed(sink);
    const InputPacket frames[2] = {{{0xC0, 0xA1, 0x80, 0x81}}, {{0xC0, 0x80, 0x80, 0x80}}};
    int i = 0;
    for (auto _ : state) {
        InputSample s;
        if (DecodePacket(&frames[i], &s)) EmitKeys(s.Buttons, s.X, s.Y);
        i ^= 1;
    }
    state.counters["events/frame"] = benchmark::Counter(
        static_cast<double>(sink.count) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_DecodeAndEmit);

// The joystick over the stand-in for /dev/uinput, made on a virtual clock (its 200 ms wait
// costs nothing); the frames then run on the real clock, as the keys-only rows do, since every
// key event reads the clock. The stand-in keeps every event: cleared now and then, it stays
// small.
struct ControllerOn {
    platform::FakeUinput kernel;
    std::unique_ptr<platform::GamepadBackend> gamepad;
    std::unique_ptr<platform::ScopedGamepad> installed;

    ControllerOn() {
        platform::VirtualClock clock;
        platform::ScopedClock use_clock(clock);
        std::string error;
        gamepad = platform::make_uinput_gamepad(error, platform::FakeUinput::calls());
        if (gamepad) installed = std::make_unique<platform::ScopedGamepad>(*gamepad);
    }
    void trim() {
        if (kernel.events.size() > 4096) kernel.events.clear();
    }
};

// The reader's frame with the controller on: decode, keys, then ReportGamepad. `frames` are
// played in turn.
void DecodeEmitAndReport(benchmark::State& state, const InputPacket* frames, int count) {
    ResetDriverState();
    CountingSink sink;
    platform::ScopedKeySink installed(sink);
    ControllerOn controller;
    if (!controller.gamepad) {
        state.SkipWithError("the joystick could not be made");
        return;
    }
    int i = 0;
    for (auto _ : state) {
        InputSample s;
        if (DecodePacket(&frames[i], &s)) {
            EmitKeys(s.Buttons, s.X, s.Y);
            ReportGamepad(s.X, s.Y, s.Buttons);
        }
        i = (i + 1) % count;
        controller.trim();
    }
    state.counters["events/frame"] = benchmark::Counter(static_cast<double>(sink.count) /
                                                        static_cast<double>(state.iterations()));
    state.counters["writes/frame"] = benchmark::Counter(
        static_cast<double>(controller.kernel.writes) / static_cast<double>(state.iterations()));
}

// Every frame changes the stick and one button.
void BM_DecodeEmitAndReport(benchmark::State& state) {
    const InputPacket frames[2] = {{{0xC0, 0xA1, 0x80, 0x81}}, {{0xC0, 0x80, 0x80, 0x80}}};
    DecodeEmitAndReport(state, frames, 2);
}
BENCHMARK(BM_DecodeEmitAndReport);

// A frame that changes nothing: the common case while a key is held.
void BM_DecodeUnchanged(benchmark::State& state) {
    ResetDriverState();
    CountingSink sink;
    platform::ScopedKeySink installed(sink);
    const InputPacket frame{{0xC0, 0xA1, 0x80, 0x80}};
    for (auto _ : state) {
        InputSample s;
        if (DecodePacket(&frame, &s)) EmitKeys(s.Buttons, s.X, s.Y);
    }
}
BENCHMARK(BM_DecodeUnchanged);

// The same with the controller on: nothing changed, so nothing is written.
void BM_DecodeUnchangedAndReport(benchmark::State& state) {
    const InputPacket frame{{0xC0, 0xA1, 0x80, 0x80}};
    DecodeEmitAndReport(state, &frame, 1);
}
BENCHMARK(BM_DecodeUnchangedAndReport);

} // namespace

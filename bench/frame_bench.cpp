// Cost of handling one frame: the frame check and decode, then the key emitter, with the
// events going to the in-memory sink.
#include "driver_state.h"
#include "input/key_sink.h"
#include "key_emitter.h"
#include "packet_decoder.h"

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

} // namespace

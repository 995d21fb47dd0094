// Runs ReaderThread against the simulated pad on the virtual clock: a pad script in, key
// events and what the port saw out. The reader runs on the calling thread; a director thread
// carries out timed actions (options, ReaderRunning) at exact virtual times.
#pragma once

#include "comm/serial_backend.h"
#include "backends/serial/line_recorder.h"
#include "backends/serial/sim_backend.h"
#include "driver_state.h"
#include "support/key_text.h"
#include "support/record_sink.h"
#include "kernel/clock.h"
#include "participant_thread.h"
#include "reader_thread.h"
#include "serial_port.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

using platform::clock_us;
using platform::SimEvent;

inline constexpr clock_us kMs = 1000;

struct Action {
    clock_us at_us;
    std::function<void()> run;
};

struct ReaderRun {
    std::vector<platform::KeyEvent> keys;
    std::vector<SimEvent> log;
    clock_us ended_us = 0; // when ReaderThread returned
    int hellos = 0;

    // "d27 u27" (down, up, code in hex), in order.
    std::string KeyText() const { return testing_support::KeyText(keys); }
    // "" when every key that went down came up (the VK_LWIN prefix aside), else what did not.
    std::string Unpaired() const { return UnpairedKeys(keys); }
    std::vector<SimEvent> Of(SimEvent::Kind kind) const {
        std::vector<SimEvent> out;
        for (const auto& e : log)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    // The times at which a probe began (its purge, right before RTS goes up).
    std::vector<clock_us> ProbeStarts() const {
        std::vector<clock_us> out;
        for (size_t i = 1; i < log.size(); i++)
            if (log[i].kind == SimEvent::Escape && log[i].arg == SETRTS &&
                log[i - 1].kind == SimEvent::Purge)
                out.push_back(log[i - 1].time_us);
        return out;
    }
};

class ReaderScenario : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetDriverState();
        DriverState.TransmitKeys = TRUE; // as after LoadSettings with nothing stored
    }

    // Plays `script` (which starts when the port first opens, at time 0), with the port
    // opened first as start-up does, and stops the reader at `stop_at`.
    ReaderRun Run(const std::string& script, clock_us stop_at, std::vector<Action> actions = {},
                  sim::PadOptions options = {}, clock_us port_present_from = 0) {
        sim::Script s;
        std::string error;
        EXPECT_TRUE(sim::parse_script(script, "scenario", s, error)) << error;
        platform::SimSerialBackend backend(std::move(s), options);
        backend.present_from(port_present_from);
        std::optional<platform::RecordingSerialBackend> recorded;
        if (record_to) recorded.emplace(backend, *record_to);
        platform::ScopedSerialBackend use(record_to ? static_cast<platform::SerialBackend*>(&*recorded)
                                                    : &backend);

        DriverState.PortHandle = OpenPort();
        actions.push_back({stop_at, [] { DriverState.ReaderRunning = FALSE; }});
        std::stable_sort(actions.begin(), actions.end(),
                         [](const Action& a, const Action& b) { return a.at_us < b.at_us; });
        ReaderRun run;
        {
            platform::VirtualClock::Participant me(clock);
            ParticipantThread director(clock, [&] {
                for (auto& a : actions) {
                    platform::sleep_until(a.at_us);
                    a.run();
                }
            });
            ReaderThread(NULL);
            run.ended_us = clock.now_us();
            director.join();
        }
        if (DriverState.PortHandle != INVALID_HANDLE_VALUE) CloseHandle(DriverState.PortHandle);
        run.keys = keys.events();
        run.log = backend.log();
        run.hellos = backend.hellos_answered();
        return run;
    }

    // When set, the port is recorded there as by --record.
    platform::LineRecorder* record_to = nullptr;

    platform::VirtualClock clock{0};
    platform::ScopedClock use_clock{clock};
    platform::RecordSink keys;
    platform::ScopedKeySink use_keys{keys};
};

// The probe from a port opened at 0: 100 ms pause, 1039 ms of silence, the hello, the reply.
inline constexpr clock_us kFirstProbeEnd = 100'000 + 1'039'000 + 41'667 + 116'667;

} // namespace testing_support

// The ways the scheduling backend makes a thread real-time, each on its own, for the backend
// (realtime.cpp) and its tests.
#pragma once

#include "kernel/diagnosis.h"

#include <cstdint>
#include <string>

namespace platform::scheduling {

// The priority asked for: low among real-time threads, so that audio servers and the kernel's
// own real-time work stay above it, yet above every thread of normal priority.
constexpr int kWantedPriority = 10;

// What one way gave.
struct Grant {
    bool granted = false;
    int priority = 0;    // when granted
    std::string refusal; // when not: why, in a few words
};

// SCHED_FIFO with reset-on-fork (a child process starts at normal priority) for the calling
// thread, at `wanted`, or at the highest RLIMIT_RTPRIO allows when that is lower; the soft limit
// is raised to the hard one first. Granted to root, CAP_SYS_NICE or an RLIMIT_RTPRIO above 0.
Grant set_fifo(int wanted);

// Where RealtimeKit is looked for: the D-Bus library loaded for it, and the bus (empty: the
// system bus, found as the library finds it). Tests point them at what does not exist.
struct RealtimeKitRoute {
    std::string library = "libdbus-1.so.3";
    std::string bus_address;
};
void set_realtime_kit_route(const RealtimeKitRoute& route);
RealtimeKitRoute realtime_kit_route();

// Asks the RealtimeKit service to make thread `tid` of this process (its kernel thread id)
// real-time at `wanted`, or at the service's maximum when that is lower. RLIMIT_RTTIME is lowered
// to the service's maximum first, as the service requires. The library is loaded here, on the
// first call, and stays loaded; a library that could not be loaded stays the answer too. A new
// route to another file loads that one.
Grant ask_realtime_kit(std::uint64_t tid, int wanted);

// The log line (an error: also said with --quiet) when neither way was granted.
std::string refusal_line(const Grant& fifo, const Grant& kit);

// What `corvane --doctor` says: whether the driver's reader would run real-time, found the way
// the driver finds it (set_fifo, then RealtimeKit) on a thread of its own that ends at once.
// ok: "real time: allowed (SCHED_FIFO at 10)"; wrong: refusal_line's text.
Diagnosis diagnose_realtime();

} // namespace platform::scheduling

// Work a thread leaves for its own end. The platform keeps state per thread (a thread's
// message queue, its windows) whose teardown still touches what other threads share (the
// window manager's lock, clock conditions); it must be done while the thread still counts as
// running, not in a thread_local destructor that runs after the kernel has reported the
// thread ended.
#pragma once

#include <functional>

namespace platform {

// Registers fn to run on the calling thread when it ends: after its routine has returned,
// in the reverse order of registration, and before the kernel counts the thread ended (it
// leaves the clock it takes part in). A function may register more; those run too.
// Threads made by CreateThread or participant_thread run them at that point; any other
// thread runs them as its thread_local objects are destroyed.
void at_thread_exit(std::function<void()> fn);

// Runs the calling thread's functions now (the end of a thread made by participant_thread).
void run_thread_exit_functions();

} // namespace platform

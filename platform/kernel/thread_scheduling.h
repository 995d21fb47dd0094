// How the threads CreateThread starts are scheduled: the kernel's side of the scheduling
// backend (platform/backends/scheduling/), which alone knows how this system grants priority.
#pragma once

namespace platform {

// Switched on by the start-up code of corvane before WinMain runs: from then on every thread
// CreateThread starts asks to run real-time before its routine runs, so that the serial reader
// gets a processor the moment a byte arrives, even behind busy processes. Off by default: a
// test that runs the program in its own process keeps its threads as they are unless it asks.
// The thread that calls WinMain (the window's) and the start-up code's own threads are never
// touched. Safe from any thread.
void set_program_threads_realtime(bool on);
bool program_threads_realtime();

// The backend: makes the calling thread real-time in whatever way this system allows; when no
// way does, the thread keeps its normal priority and the first such refusal in the process is
// told in one line on standard error, with the reason and how to allow it. It never fails the
// thread and never ends the process. Called by CreateThread from the new thread, before its
// routine, when program threads are to be real-time.
void make_current_thread_realtime();

} // namespace platform

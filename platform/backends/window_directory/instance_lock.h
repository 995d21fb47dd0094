// The single-instance lock of the window directory, and the helpers its two files share.
#pragma once

#include "kernel/clock.h"

#include <string>

namespace platform {

// The first lookup of the process takes the per-user lock in `folder` (waiting a bounded time
// while another copy holds it); later lookups pass.
void take_instance_lock(const std::string& folder);
// Lets the lock go (the first window is published, a running copy was found, or a publish
// failed); from then on no lookup takes it again.
void release_instance_lock();

// One line on standard error per distinct message, so a broken folder does not flood it.
void directory_report_once(const std::string& line);
// Milliseconds left until a real-clock deadline, for poll (at most a minute).
int directory_remaining_ms(clock_us deadline);

} // namespace platform

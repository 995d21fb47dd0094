// Which clock the calling thread takes part in (set by CreateThread and the Participant guard).
#pragma once

namespace platform {
class Clock;
void set_current_thread_participant(Clock* c);
Clock* current_thread_participant();
} // namespace platform

// The single-instance lock of the window directory.
#pragma once

#include "backends/window_directory/directory_internal.h"

#include <string>

namespace platform {

// The first lookup of the process takes the per-user lock in `folder` (waiting a bounded time
// while another copy holds it); later lookups pass.
void take_instance_lock(const std::string& folder);
// Lets the lock go (the first window is published, a running copy was found, or a publish
// failed); from then on no lookup takes it again.
void release_instance_lock();

} // namespace platform

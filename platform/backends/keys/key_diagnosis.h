// What `corvane --doctor` says of the keys: the sink a --keys value takes here and why, from
// the keys family's own rows (their can_run and what their create() begins with), and the
// display the sinks would reach.
#pragma once

#include "backends/uinput/uinput_device.h"
#include "kernel/diagnosis.h"

#include <string_view>

namespace platform {

Diagnoses diagnose_keys(std::string_view value, const UinputCalls& calls = system_uinput_calls());

} // namespace platform

// What `corvane --doctor` says of the game controller: the row a --gamepad value names, from
// the gamepad family's own rows. /dev/uinput itself is diagnose_uinput's (uinput_device.h).
#pragma once

#include "kernel/diagnosis.h"

#include <string_view>

namespace platform {

Diagnoses diagnose_gamepad(std::string_view value);

} // namespace platform

// What `corvane --doctor` says of the systemd user service: installed, enabled, active, as
// `systemctl --user` answers (run directly, no shell). Where systemctl or the user's service
// manager is absent, one line says the check was skipped.
#pragma once

#include "kernel/diagnosis.h"

#include <string>

namespace platform {

inline constexpr const char* kUserServiceUnit = "corvane.service";

// `systemctl`: the program run (a name looked up in PATH, or a path; tests give their own).
Diagnoses diagnose_user_service(const std::string& systemctl = "systemctl");

} // namespace platform

// corvane --doctor: what stands in the driver's way here, one line per check, without starting
// it (no port opened for the pad, no key device made, no window, no settings file moved).
// Each check is the backend family's own (diagnose_port, diagnose_keys, ...); this only puts
// them in order and prints them.
#pragma once

#include "backends/serial/port_diagnosis.h"
#include "backends/uinput/uinput_device.h"
#include "kernel/diagnosis.h"
#include "start/options.h"

#include <string>

namespace platform {

// Where the checks look; tests point them at their own.
struct DoctorPlaces {
    PortPlaces port;
    const UinputCalls* uinput = &system_uinput_calls();
    UinputPlaces uinput_places;
    std::string systemctl = "systemctl";
};

// Every check's lines, in the order printed: the port, the keys, the game controller, uinput,
// the settings file, real time, a copy that runs, the user service.
Diagnoses doctor_checks(const StartOptions& options, const DoctorPlaces& places = {});

// A line as printed: "ok    port: ..." or "FIX   keys: ...".
std::string doctor_line(const Diagnosis& d);

// 0 when every line is ok, else 1.
int doctor_status(const Diagnoses& lines);

// Prints the lines on standard output; returns doctor_status.
int run_doctor(const StartOptions& options);

} // namespace platform

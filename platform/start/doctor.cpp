// corvane --doctor: the families' own checks, in order, one line each.
#include "start/doctor.h"

#include "backends/gamepad/gamepad_diagnosis.h"
#include "backends/keys/key_diagnosis.h"
#include "backends/registry/file_registry.h"
#include "backends/scheduling/realtime.h"
#include "backends/service/user_service.h"
#include "start/second_copy.h"

#include <cstdio>

namespace platform {

namespace {

void add(Diagnoses& to, Diagnoses lines) {
    for (Diagnosis& d : lines)
        to.push_back(std::move(d));
}

Diagnosis settings_file(const StartOptions& options) {
    std::string path = options.registry.empty() ? default_registry_path() : options.registry;
    std::string problem = registry_file_problem(path);
    if (problem.empty()) return diagnosis_ok("settings: " + path + " reads");
    // Named only: the driver would set it aside as PATH.bad and start with the defaults.
    return diagnosis_wrong("settings: " + problem + ": mend the line, or set it aside (mv " +
                           path + " " + path + ".bad) and the driver starts with the defaults");
}

std::string value_of(const InstanceInfo& info, const char* name) {
    for (const auto& [n, v] : info)
        if (n == name) return v;
    return "";
}

} // namespace

Diagnoses doctor_checks(const StartOptions& options, const DoctorPlaces& places) {
    Diagnoses lines;
    // First: a copy that runs holds the port, which is then no fault.
    RunningCopy copy;
    bool running = find_running_copy(copy);
    PortPlaces port = places.port;
    port.running_copy = copy.pid;
    add(lines, diagnose_port(options.com1, port));

    add(lines, diagnose_keys(options.keys, *places.uinput));
    add(lines, diagnose_gamepad(options.gamepad));
    bool keys_uinput = options.keys == "auto" || options.keys == "uinput";
    bool gamepad_uinput = options.gamepad == "uinput";
    if (keys_uinput || gamepad_uinput)
        add(lines, diagnose_uinput(keys_uinput && gamepad_uinput ? "keys and gamepad"
                                   : keys_uinput                  ? "keys"
                                                                  : "gamepad",
                                   *places.uinput, places.uinput_places));

    lines.push_back(settings_file(options));
    lines.push_back(scheduling::diagnose_realtime());

    if (!running) {
        lines.push_back(diagnosis_ok("copy: no copy of corvane runs for this user"));
    } else {
        std::string who = copy.pid ? "process " + std::to_string(copy.pid) : "process unknown";
        std::string port_used = value_of(copy.info, "port");
        if (!port_used.empty()) who += ", port " + port_used;
        lines.push_back(diagnosis_ok("copy: corvane runs (" + who +
                                     "); a new start hands over to it (end it with File, Exit)"));
    }
    add(lines, diagnose_user_service(places.systemctl));
    return lines;
}

std::string doctor_line(const Diagnosis& d) {
    return (d.ok ? "ok    " : "FIX   ") + d.line;
}

int doctor_status(const Diagnoses& lines) {
    for (const Diagnosis& d : lines)
        if (!d.ok) return 1;
    return 0;
}

int run_doctor(const StartOptions& options) {
    Diagnoses lines = doctor_checks(options);
    std::string text;
    for (const Diagnosis& d : lines)
        text += doctor_line(d) + "\n";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    return doctor_status(lines);
}

} // namespace platform

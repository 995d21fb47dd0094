// The backend families of the corvane command: which option chooses each, and the --help list
// of their rows.
#include "start/families.h"

#include "comm/serial_backend.h"
#include "input/gamepad_backend.h"
#include "input/key_sink.h"
#include "kernel/clock.h"
#include "registry/registry_backend.h"
#include "user/display_backend.h"
#include "user/window_directory_backend.h"

#include <algorithm>

namespace platform {

namespace {

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kFormColumn = 22; // where the options' descriptions start too

// One row of the list: its form, then its description from kFormColumn on, wrapped at word
// boundaries to kHelpWidth (a form too long for its column has a line of its own).
std::string help_row(const std::string& form, std::string_view description) {
    std::string out;
    std::string line = "    " + form;
    if (line.size() + 1 > kFormColumn) {
        out += line + "\n";
        line.clear();
    }
    line.resize(kFormColumn, ' ');
    std::size_t at = 0;
    while (at < description.size()) {
        std::size_t end = std::min(description.find(' ', at), description.size());
        std::string_view word = description.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        bool first = line.size() == kFormColumn;
        if (!first && line.size() + 1 + word.size() > kHelpWidth) {
            out += line + "\n";
            line.assign(kFormColumn, ' ');
            first = true;
        }
        if (!first) line += ' ';
        line += word;
    }
    return out + line + "\n";
}

} // namespace

std::vector<StartFamily> start_families(const StartOptions& options) {
    return {
        {clock_family, nullptr, "auto", kExitSetup},
        // Every failure of the port is the user's to mend (a script that does not load, a
        // device path): a usage error, which the user unit does not restart on.
        {serial_family, "--com1", options.com1, kExitUsage},
        {keys_family, "--keys", options.keys, kExitSetup},
        {registry_family, "--registry FILE (the file row)", options.registry, kExitSetup},
        {display_family, "--display", options.display, kExitSetup},
        // Asked for by name only: a joystick that cannot be made is the setup's to mend, as
        // the key sink's.
        {gamepad_family, "--gamepad", options.gamepad, kExitSetup},
        {window_directory_family, nullptr, "auto", kExitSetup},
    };
}

bool check_backend_values(const StartOptions& options, std::string& error) {
    for (const StartFamily& f : start_families(options))
        if (!f.family.check(f.value, error)) return false;
    return true;
}

bool install_backends(const StartOptions& options, std::string& error, int& status) {
    BackendOptions backend_options;
    backend_options.scale = options.scale;
    for (const StartFamily& f : start_families(options)) {
        if (!f.family.install(f.value, backend_options, error)) {
            status = f.status;
            return false;
        }
    }
    return true;
}

std::string backends_usage() {
    std::string out = "Backends, by family, in the order auto tries them (it takes the first\n"
                      "that can run here):\n";
    for (const StartFamily& f : start_families(StartOptions{})) {
        out += "  " + std::string(f.family.name) +
               (f.chosen_by ? ", chosen by " + std::string(f.chosen_by) : ", always auto") + ":\n";
        for (const BackendRowSummary& row : f.family.row_summaries()) {
            std::string description(row.description);
            if (!row.automatic) description += " (never taken by auto)";
            out += help_row(row.form, description);
        }
    }
    return out;
}

} // namespace platform

#include "start/second_copy.h"

#include "backends/registry/file_registry.h"
#include "backends/serial/auto_port.h"
#include "kernel/log.h"

#include <cstdio>
#include <filesystem>

namespace platform {

namespace {

std::string value_of(const InstanceInfo& info, const std::string& name) {
    for (const auto& [n, v] : info)
        if (n == name) return v;
    return "";
}

// The same file or device, however each was spelled (relative, through links, "..").
bool same_path(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    std::error_code ea, eb;
    auto ca = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
    auto cb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
    return !ea && !eb && ca == cb;
}

// What COM1 is for a --com1 value at this moment: the device --com1 auto would take, the path
// itself, or the value for the simulated pad.
std::string port_of(const std::string& com1) {
    return com1 == "auto" ? choose_auto_port(AutoPort{}) : com1;
}

// Whether the running copy, as it describes itself, already runs with this copy's value of
// the option; only asked for options that were given.
bool running_takes(const std::string& option, const StartOptions& mine, const InstanceInfo& info) {
    std::string script;
    if (option == "--com1") {
        if (mine.com1 == value_of(info, "com1")) return true;
        if (com1_is_sim(mine.com1, script)) return false;
        return same_path(port_of(mine.com1), value_of(info, "port"));
    }
    if (option == "--registry") return same_path(mine.registry, value_of(info, "registry"));
    if (option == "--keys") return mine.keys == value_of(info, "keys");
    if (option == "--display") return mine.display == value_of(info, "display");
    if (option == "--gamepad") return mine.gamepad == value_of(info, "gamepad");
    if (option == "--scale") return std::to_string(mine.scale) == value_of(info, "scale");
    return true;
}

std::string given_value(const std::string& option, const StartOptions& mine) {
    if (option == "--com1") return mine.com1;
    if (option == "--registry") return mine.registry;
    if (option == "--keys") return mine.keys;
    if (option == "--display") return mine.display;
    if (option == "--gamepad") return mine.gamepad;
    if (option == "--scale") return std::to_string(mine.scale);
    return "";
}

// What the running copy uses in place of the option, as it describes itself.
std::string running_value(const std::string& option, const InstanceInfo& info) {
    if (option == "--com1") return value_of(info, "port");
    return value_of(info, option.substr(2));
}

} // namespace

InstanceInfo this_copy_info(const StartOptions& options, const std::string& registry_path) {
    std::error_code ec;
    std::filesystem::path registry = std::filesystem::absolute(registry_path, ec);
    if (!ec) registry = std::filesystem::weakly_canonical(registry, ec);
    return {{"port", port_of(options.com1)},
            {"com1", options.com1},
            {"registry", ec ? registry_path : registry.string()},
            {"keys", options.keys},
            {"display", options.display},
            {"gamepad", options.gamepad},
            {"scale", std::to_string(options.scale)}};
}

std::vector<std::string> handed_over_lines(const RunningCopy& running, const StartOptions& mine) {
    std::string who = "process " + std::to_string(running.pid);
    std::string port = value_of(running.info, "port");
    if (!port.empty()) who += ", port " + port;
    std::string window;
    if (running.raise_asked && running.raise == RaiseResult::raised)
        window = "its window was brought to the front";
    else if (running.raise_asked && running.raise == RaiseResult::no_desktop)
        window = "it runs without a window";
    else
        window = "its window could not be brought to the front";
    std::vector<std::string> lines = {"already running (" + who + "); " + window};

    // Options given to this copy are not passed on: a user who asks for another settings file
    // or port must learn that the running copy goes on with its own.
    std::string unused;
    for (const char* option :
         {"--com1", "--registry", "--keys", "--display", "--gamepad", "--scale"}) {
        if (!mine.given.count(option)) continue;
        if (running.answered && running_takes(option, mine, running.info)) continue;
        if (!unused.empty()) unused += ", ";
        unused += std::string(option) + " " + given_value(option, mine);
        std::string theirs = running.answered ? running_value(option, running.info) : "";
        if (!theirs.empty()) unused += " (it uses " + theirs + ")";
    }
    if (!unused.empty())
        lines.push_back("not used, as the running copy keeps its own: " + unused +
                        "; end it first to start with these");
    return lines;
}

bool find_running_copy(RunningCopy& out) {
    // The driver's main window, by which a running copy is known to every process of the user.
    if (!FindWindowW(u"CE_CORVANE", u"ce_corvane")) return false;
    // The window directory knows the process behind the window it found.
    if (!window_directory().running_copy(out)) out = RunningCopy{};
    return true;
}

void answer_later_copies(const StartOptions& options) {
    std::string registry = options.registry.empty() ? default_registry_path() : options.registry;
    window_directory().set_instance_info(
        [options, registry] { return this_copy_info(options, registry); });
}

void report_hand_over(const StartOptions& options) {
    RunningCopy running;
    if (!window_directory().running_copy(running)) return;
    for (const std::string& line : handed_over_lines(running, options))
        log_line(LogLevel::error, line);
}

} // namespace platform

// The user service's lines of `corvane --doctor`, from systemctl's own answers.
#include "backends/service/user_service.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

extern char** environ;

namespace platform {

namespace {

struct Answer {
    bool ran = false;    // false: systemctl could not be run
    int status = -1;     // its exit status
    std::string output;  // standard output and error, the first line
};

// `systemctl --user VERB corvane.service`, its output read to the end (a few words).
Answer ask_systemctl(const std::string& systemctl, const char* verb) {
    Answer answer;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return answer;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = {systemctl, "--user", "--no-pager", verb, kUserServiceUnit};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int err = posix_spawnp(&pid, systemctl.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        return answer;
    }
    char buffer[512];
    for (;;) {
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (answer.output.size() < 4096) answer.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // 127: the spawn found no program to run.
    answer.ran = WIFEXITED(status) && WEXITSTATUS(status) != 127;
    answer.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    answer.output = answer.output.substr(0, answer.output.find('\n'));
    return answer;
}

bool no_manager(const Answer& a) {
    return a.output.find("Failed to connect to bus") != std::string::npos ||
           a.output.find("No medium found") != std::string::npos ||
           a.output.find("$DBUS_SESSION_BUS_ADDRESS") != std::string::npos;
}

} // namespace

Diagnoses diagnose_user_service(const std::string& systemctl) {
    std::string unit = kUserServiceUnit;
    Answer enabled = ask_systemctl(systemctl, "is-enabled");
    if (!enabled.ran) return {diagnosis_ok("service: no systemctl here: not checked")};
    if (no_manager(enabled))
        return {diagnosis_ok("service: no systemd user manager runs for this user: not checked")};
    // "not-found", or the older "Failed to get unit file state ... No such file or directory".
    if (enabled.output == "not-found" || enabled.output.find("No such file") != std::string::npos)
        return {diagnosis_ok("service: " + unit + " is not installed (the driver is started "
                             "by hand)")};
    Diagnoses lines;
    if (enabled.output == "enabled" || enabled.output == "enabled-runtime")
        lines.push_back(diagnosis_ok("service: " + unit + " is installed and enabled"));
    else
        lines.push_back(diagnosis_ok("service: " + unit + " is installed, " + enabled.output +
                                     " (to start it at every login: systemctl --user enable "
                                     "--now " + unit + ")"));
    Answer active = ask_systemctl(systemctl, "is-active");
    if (!active.ran || no_manager(active)) {
        lines.push_back(diagnosis_ok("service: no systemd user manager runs for this user: "
                                     "whether it runs was not checked"));
    } else if (active.output == "failed") {
        lines.push_back(diagnosis_wrong("service: " + unit + " has failed: see journalctl --user "
                                        "-u " + unit + ", then systemctl --user restart " + unit));
    } else {
        lines.push_back(diagnosis_ok("service: " + unit + " is " + active.output));
    }
    return lines;
}

} // namespace platform

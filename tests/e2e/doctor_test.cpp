// corvane --doctor, case by case: each scene is made through the seams the checks look
// through (the by-id folder of --com1 auto, the uinput calls and the module's folder, the udev
// rules' folder, the settings file, a scratch runtime folder), then the doctor's lines for it
// and its exit status. The running copy is the corvane command, as a process of its own.
#include "start/doctor.h"

#include "backends/scheduling/realtime.h"
#include "backends/service/user_service.h"
#include "start/second_copy.h"
#include "support/fake_uinput.h"
#include "support/process.h"
#include "support/pty.h"
#include "support/scratch_dir.h"
#include "../platform/scoped_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <grp.h>
#include <optional>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::PollFor;
using testing_support::Process;
using testing_support::Pty;
using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

// What a case changes from a scene where all is fine.
enum class Scene { all_fine, port_missing, port_busy, port_held_by_brltty, port_not_permitted,
                   port_behind_hidden_brltty, uinput_missing, bad_settings, copy_running };

// Expected lines are matched whole once their placeholders are filled, and lines a case doesn't
// name are let through. A case with status 0 is stricter: there any FIX line other than the
// real-time one fails it too.
struct DoctorCase {
    const char* name;
    Scene scene;
    // Lines that must be among the doctor's, with {PORT} (the pty's by-id link or path),
    // {BYID}, {DEV} (the pty), {REG} (the settings file), {PID} (the holder or the copy).
    std::vector<std::string> lines;
    int status; // 1, or 0 where the machine allows real time (else the real-time line is FIX)
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name as the parameter.
// The suite is instantiated without a name generator, so its tests are numbered and this name is
// what identifies a failing one.
void PrintTo(const DoctorCase& c, std::ostream* os) {
    *os << c.name;
}

// A child's name once it has started its program (before that it is the test's).
bool Runs(const Process& p, const std::string& name) {
    // The kernel ends comm with a newline, which getline drops, and cuts the name to 15
    // characters, so a longer name would never match. If the process is gone the read fails and
    // the answer is false, which keeps a caller polling until its time runs out.
    std::ifstream in("/proc/" + std::to_string(p.pid()) + "/comm");
    std::string comm;
    return std::getline(in, comm) && comm == name;
}

// Replaces each occurrence, since a line may repeat a placeholder: with {PID} as 4242, "(process
// {PID}): end it (kill {PID})" has both filled. The search resumes after the inserted value, so a
// value that contained the placeholder itself could not make the loop run forever.
std::string Filled(std::string text, const std::string& name, const std::string& value) {
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
}

// Member order matters: by_id, link and registry are built from scratch, and link from by_id, in
// order of declaration. With both display variables unset, a scene without uinput has no X display
// to fall back on, whatever session the tests run in.
class Doctor : public ::testing::TestWithParam<DoctorCase> {
  protected:
    ScopedRuntimeDir runtime_dir; // the running copy's window, and nobody else's
    ScratchDir scratch;
    Pty pty;
    ScopedEnv no_x{"DISPLAY", nullptr};
    ScopedEnv no_wayland{"WAYLAND_DISPLAY", nullptr};
    platform::FakeUinputRun uinput;
    platform::DoctorPlaces places;
    platform::StartOptions options;
    std::string by_id = scratch.sub("by-id");
    std::string link = by_id + "/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";
    std::string registry = scratch.file("registry.reg");

    // Builds the scene where all is fine; the test body then spoils one part of it. A failed
    // ASSERT here keeps the body from running on a half-made scene.
    void SetUp() override {
        ASSERT_EQ(symlink(pty.path.c_str(), link.c_str()), 0);
        places.port.auto_port = {by_id, scratch.file("ttyS0")};
        places.uinput = &platform::FakeUinput::calls();
        // An existing folder stands for a loaded module, so removing it is how a scene unloads the
        // module.
        std::string module = scratch.sub("uinput-module");
        places.uinput_places = {module, {scratch.sub("rules")}};
        // The rules folder must have been made by the sub() call above, as an ofstream creates a
        // file but no folder. The stream is a temporary, closed at the end of the statement, so
        // the text is on disk before a check reads it.
        std::ofstream(scratch.file("rules") + "/60-corvane.rules") << "# the rules\n";
        places.systemctl = scratch.file("no-systemctl"); // the service's check skips
        options.registry = registry;
        std::ofstream(registry) << "Windows Registry Editor Version 5.00\n\n"
                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\n"
                                   "\"Options\"=dword:00000001\n";
    }

    std::vector<std::string> Lines() {
        std::vector<std::string> out;
        for (const platform::Diagnosis& d : platform::doctor_checks(options, places))
            out.push_back(platform::doctor_line(d));
        return out;
    }
};

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST_P(Doctor, SaysWhatIsWrongAndHowToMendIt) {
    const DoctorCase& c = GetParam();
    // What {PORT} becomes. It starts as the by-id link, which `--com1 auto` is expected to find;
    // scenes that name a device set it together with options.com1, so that the expected line
    // follows the option. The pid stays empty where the scene starts no process.
    std::string port = link, pid;
    // Declared outside the switch so that the child's owner lives until the checks and comparisons
    // are over; inside a case block it would be destroyed before the doctor looked.
    std::unique_ptr<Process> other; // the holder, or the running copy
    std::string bad_text = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\n";
    switch (c.scene) {
    case Scene::all_fine:
        break;
    case Scene::port_missing:
        options.com1 = port = scratch.file("ttyUSB7");
        break;
    case Scene::port_busy:
    case Scene::port_held_by_brltty: {
        // A child that holds the pty, as a terminal program would; or one whose name is the
        // braille daemon's, the usual holder, which has a mend of its own.
        std::string path = pty.path;
        // The kernel takes a process's name from the file it executes, so sleep run from a file
        // called brltty shows up as brltty, with no need for the real daemon.
        std::string program = c.scene == Scene::port_busy
                                  ? std::string("sleep")
                                  : scratch.copy_in("/usr/bin/sleep", "brltty");
        // The callback runs in the child before its program starts. The descriptor is opened
        // without O_CLOEXEC and left open on purpose: it passes through exec, and so sleep holds
        // the pty. O_NOCTTY keeps the pty from becoming the child's controlling terminal.
        other = std::make_unique<Process>(
            program, std::vector<std::string>{"60"}, std::vector<std::string>{},
            [&path] { return ::open(path.c_str(), O_RDWR | O_NOCTTY) >= 0; });
        pid = std::to_string(other->pid());
        std::string name = c.scene == Scene::port_busy ? "sleep" : "brltty";
        // Both conditions are needed. The pty is opened before exec, so for a moment the holder
        // still bears the test's own name, and a doctor run then would report that name instead of
        // the expected one.
        ASSERT_TRUE(PollFor(
            [&] {
                return Runs(*other, name) && !platform::port_holders(pty.path, "/proc").empty();
            },
            5000));
        break;
    }
    case Scene::port_not_permitted:
        // A mode this user cannot open by. Root opens whatever the mode says: there the doctor
        // runs as a process of user nobody instead.
        options.com1 = port = pty.path;
        if (geteuid() != 0) {
            ASSERT_EQ(chmod(pty.path.c_str(), 0), 0);
        }
        break;
    case Scene::port_behind_hidden_brltty:
        // The braille daemon runs as another user, whose files this one cannot look into: it
        // may hold the port without a lock. Here it is root's, and the doctor nobody's.
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run the doctor as another user";
        options.com1 = port = pty.path;
        // Open to all, so that the doctor running as nobody gets past the permission check and
        // reaches the question of who holds the port.
        ASSERT_EQ(chmod(pty.path.c_str(), 0666), 0);
        // Unlike the holder in the scenes above, this child never opens the pty. The doctor has to
        // raise its suspicion from the running process alone, hence "it may hold the port" in the
        // expected line.
        other = std::make_unique<Process>(scratch.copy_in("/usr/bin/sleep", "brltty"),
                                          std::vector<std::string>{"60"});
        pid = std::to_string(other->pid());
        ASSERT_TRUE(PollFor([&] { return Runs(*other, "brltty"); }, 5000));
        break;
    case Scene::uinput_missing:
        // The scene has two halves: the errno is what the keys line quotes as "No such file or
        // directory", and the missing folder stands for the module not being loaded. rmdir works
        // because SetUp left that folder empty.
        uinput.kernel.open_errno = ENOENT;
        rmdir(places.uinput_places.module.c_str());
        break;
    case Scene::bad_settings:
        std::ofstream(registry, std::ios::trunc) << bad_text;
        break;
    case Scene::copy_running:
        options.com1 = port = pty.path;
        // The copy gets a settings file of its own, so the one the doctor reports on stays as
        // SetUp wrote it.
        other = std::make_unique<Process>(
            CORVANE, std::vector<std::string>{"--com1", pty.path, "--keys", "print", "--display",
                                              "none", "--registry", scratch.file("copy.reg")});
        pid = std::to_string(other->pid());
        // Up once its window is known to the user's other processes and it holds the port.
        ASSERT_TRUE(PollFor(
            [&] {
                platform::RunningCopy copy;
                // Comparing the pid makes sure the copy found is this child, whose pid the
                // expected lines carry.
                return platform::find_running_copy(copy) && copy.pid == other->pid() &&
                       !platform::port_holders(pty.path, "/proc").empty();
            },
            10'000))
            << other->error_text();
        break;
    }

    std::vector<std::string> lines;
    std::optional<int> status;
    // For the hidden daemon this is true whenever the test gets this far, as the scene is skipped
    // without root.
    bool as_nobody = geteuid() == 0 && (c.scene == Scene::port_not_permitted ||
                                        c.scene == Scene::port_behind_hidden_brltty);
    if (as_nobody) {
        Process nobody(CORVANE,
                       {"--doctor", "--com1", pty.path, "--registry", scratch.file("none.reg")},
                       {"XDG_RUNTIME_DIR", "DISPLAY", "WAYLAND_DISPLAY"}, [] {
                           // The order is required: dropping the groups and changing the group id
                           // need root's rights, which setuid gives up. With setuid first, the
                           // other two calls would fail. 65534 is the id of user nobody.
                           return setgroups(0, nullptr) == 0 && setgid(65534) == 0 &&
                                  setuid(65534) == 0;
                       });
        status = nobody.wait_exit(20'000);
        ASSERT_TRUE(status) << "the doctor is still running";
        lines = nobody.rest_lines();
    } else {
        lines = Lines();
        // The checks run a second time for the status, so the scene must hold still between the
        // two runs.
        status = platform::doctor_status(platform::doctor_checks(options, places));
    }
    struct stat st;
    ASSERT_EQ(stat(pty.path.c_str(), &st), 0);
    char mode[8];
    // The mask drops the file type bits and leaves the permissions, padded to four digits: a mode
    // of 0 reads "0000". It is read after the switch, so it includes what the scene did with
    // chmod.
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    // Null when the group id has no entry in the group database; the number then takes the name's
    // place.
    const group* g = getgrgid(st.st_gid);
    for (std::string want : c.lines) {
        for (auto [name, value] : {std::pair<std::string, std::string>{"{PORT}", port},
                                   {"{BYID}", by_id},
                                   {"{DEV}", pty.path},
                                   {"{REG}", registry},
                                   {"{PID}", pid},
                                   {"{MODE}", mode},
                                   {"{GROUP}", g ? g->gr_name : std::to_string(st.st_gid)}})
            want = Filled(want, name, value);
        EXPECT_NE(std::find(lines.begin(), lines.end(), want), lines.end())
            << "missing: " << want << "\nin:\n"
            << Joined(lines);
    }
    bool realtime = platform::scheduling::diagnose_realtime().ok;
    // On a machine without real time an expected 0 becomes 1, because the real-time line is then a
    // FIX. An expected 1 stays 1 either way.
    EXPECT_EQ(*status, c.status == 0 && !realtime ? 1 : c.status)
        << Joined(lines);
    if (c.status == 0) {
        for (const std::string& l : lines)
            EXPECT_TRUE(l.starts_with("ok    ") || l.starts_with("FIX   real time:")) << l;
    }
    if (c.scene == Scene::bad_settings) {
        // Named, never moved.
        EXPECT_EQ(testing_support::read_whole_file(registry), bad_text);
        struct stat st;
        // A non-zero result means that no such file exists: the doctor suggests the mv command to
        // the user but must not carry it out.
        EXPECT_NE(stat((registry + ".bad").c_str(), &st), 0);
    }
}

// Follows {PORT} in the port lines of scenes that leave options.com1 alone. Scenes that name a
// device expect the line without it.
const std::string kAuto = " (--com1 auto: the one adapter in {BYID})";

INSTANTIATE_TEST_SUITE_P(
    Cases, Doctor,
    ::testing::Values(
        DoctorCase{"AllFine",
                   Scene::all_fine,
                   {"ok    port: {PORT}" + kAuto + ": ok, this user may open it, and it is free",
                    "ok    keys: auto takes uinput (a virtual keyboard made through /dev/uinput)",
                    "ok    uinput (keys): /dev/uinput opens for this user",
                    "ok    uinput (keys): the module is loaded",
                    "ok    settings: {REG} reads",
                    "ok    copy: no copy of corvane runs for this user"},
                   0},
        DoctorCase{"PortMissing",
                   Scene::port_missing,
                   {"FIX   port: {PORT}: No such file or directory: plug the adapter in (ls "
                    "/dev/serial/by-id), or name the port: corvane --com1 DEVICE"},
                   1},
        DoctorCase{"PortBusyWithTheHolderNamed",
                   Scene::port_busy,
                   {"FIX   port: {PORT}" + kAuto + ": held by sleep (process {PID}): end it (kill "
                    "{PID})"},
                   1},
        DoctorCase{"PortHeldByBrltty",
                   Scene::port_held_by_brltty,
                   {"FIX   port: {PORT}" + kAuto + ": held by brltty (process {PID}): sudo apt "
                    "remove brltty (or sudo systemctl mask brltty-udev.service brltty.service) "
                    "and plug the adapter in again"},
                   1},
        DoctorCase{"PortNotPermitted",
                   Scene::port_not_permitted,
                   {"FIX   port: {DEV}: this user may not open it (mode {MODE}, group {GROUP}): "
                    "install the udev rules (sudo cp packaging/60-corvane.rules "
                    "/etc/udev/rules.d/ && sudo udevadm control --reload && sudo udevadm "
                    "trigger), which let the user at the seat open the adapter (uaccess)"},
                   1},
        DoctorCase{"PortBehindABrlttyThisUserCannotSee",
                   Scene::port_behind_hidden_brltty,
                   {"FIX   port: {DEV}: opens, but brltty runs (process {PID}), which this user "
                    "cannot look into, and it may hold the port: sudo apt remove brltty (or sudo "
                    "systemctl mask brltty-udev.service brltty.service) and plug the adapter in "
                    "again"},
                   1},
        DoctorCase{"UinputMissing",
                   Scene::uinput_missing,
                   {"FIX   keys: auto takes print: no program gets the keys (passed over uinput: "
                    "cannot use /dev/uinput: No such file or directory (load the uinput module "
                    "(sudo modprobe uinput) and install the udev rule 60-corvane.rules from "
                    "packaging/ in /etc/udev/rules.d); xtest: no X display ($DISPLAY is not set))",
                    "FIX   uinput (keys): the module is not loaded: sudo modprobe uinput, and to "
                    "load it at every start: echo uinput | sudo tee "
                    "/etc/modules-load.d/uinput.conf"},
                   1},
        DoctorCase{"BadSettingsFileLeftInPlace",
                   Scene::bad_settings,
                   {"FIX   settings: registry file {REG}: line 3: key line without a closing "
                    "']': mend the line, or set it aside (mv {REG} {REG}.bad) and the driver "
                    "starts with the defaults"},
                   1},
        DoctorCase{"ACopyRunning",
                   Scene::copy_running,
                   {"ok    port: {PORT}: ok, held by the copy of corvane that runs (process {PID})",
                    "ok    copy: corvane runs (process {PID}, port {DEV}); a new start hands over "
                    "to it (end it with File, Exit)"},
                   0}));

// The user service, as systemctl answers: a stand-in systemctl of a few lines per case.
struct ServiceCase {
    const char* name;
    const char* enabled; // what `is-enabled` prints
    const char* active;  // what `is-active` prints
    std::vector<std::string> lines;
};

void PrintTo(const ServiceCase& c, std::ostream* os) {
    *os << c.name;
}

// Here the expected lines are the complete answer, in order, unlike the doctor's cases above.
class UserService : public ::testing::TestWithParam<ServiceCase> {};

TEST_P(UserService, SaysWhetherItIsInstalledEnabledAndActive) {
    const ServiceCase& c = GetParam();
    ScratchDir scratch;
    std::string systemctl = scratch.file("systemctl");
    std::ofstream(systemctl) << "#!/bin/sh\n"
                                "[ \"$1 $2 $4\" = \"--user --no-pager corvane.service\" ] || exit 9\n"
                                "case \"$3\" in\n"
                                "is-enabled) echo '" << c.enabled << "'; exit 1;;\n"
                                "is-active) echo '" << c.active << "'; exit 3;;\n"
                                "esac\nexit 9\n";
    // An ofstream creates files without execute permission. The stream above is already closed by
    // now, which matters too: Linux refuses to execute a file that is still open for writing.
    ASSERT_EQ(chmod(systemctl.c_str(), 0755), 0);
    std::vector<std::string> lines;
    for (const platform::Diagnosis& d : platform::diagnose_user_service(systemctl))
        lines.push_back(platform::doctor_line(d));
    EXPECT_EQ(lines, c.lines);
}

// Of these states only a failed service is a FIX. Not installed, disabled, inactive or without a
// user manager are all ok, since the driver can also be started by hand.
INSTANTIATE_TEST_SUITE_P(
    Cases, UserService,
    ::testing::Values(
        ServiceCase{"NotInstalled",
                    "Failed to get unit file state for corvane.service: No such file or directory",
                    "inactive",
                    {"ok    service: corvane.service is not installed (the driver is started by "
                     "hand)"}},
        ServiceCase{"EnabledAndActive",
                    "enabled",
                    "active",
                    {"ok    service: corvane.service is installed and enabled",
                     "ok    service: corvane.service is active"}},
        ServiceCase{"InstalledNotEnabled",
                    "disabled",
                    "inactive",
                    {"ok    service: corvane.service is installed, disabled (to start it at every "
                     "login: systemctl --user enable --now corvane.service)",
                     "ok    service: corvane.service is inactive"}},
        ServiceCase{"Failed",
                    "enabled",
                    "failed",
                    {"ok    service: corvane.service is installed and enabled",
                     "FIX   service: corvane.service has failed: see journalctl --user -u "
                     "corvane.service, then systemctl --user restart corvane.service"}},
        ServiceCase{"NoUserManager",
                    "Failed to connect to bus: No medium found",
                    "Failed to connect to bus: No medium found",
                    {"ok    service: no systemd user manager runs for this user: not checked"}}));

// Shares its name with the fixture class above but does not use it: the parameterised tests are
// registered under Cases/UserService, so the two suites do not clash.
TEST(UserService, SkipsWhereThereIsNoSystemctl) {
    // Compares the bare line, without the "ok" or "FIX" that doctor_line puts in front. front()
    // relies on at least one diagnosis coming back even when nothing could be checked.
    EXPECT_EQ(platform::diagnose_user_service("/nonexistent/systemctl").front().line,
              "service: no systemctl here: not checked");
}

} // namespace

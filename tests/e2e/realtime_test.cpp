// The corvane command as a process: its reader thread (the one thread CreateThread starts) runs
// SCHED_FIFO, reset on fork, where the system allows it, at 10 or at what RLIMIT_RTPRIO allows
// when lower; the window's thread and the others stay normal. Where real time is refused
// (no CAP_SYS_NICE, RLIMIT_RTPRIO 0, no bus for RealtimeKit), the driver runs all the same and
// says why in one line on standard error. Each case is skipped where this test process cannot
// set the child up that way.
#include "support/process.h"
#include "pty_lines.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;

namespace e2e {

using testing_support::Process;

namespace {

// The bus the child's D-Bus library looks for (its own standard variable): nothing there, so
// that a RealtimeKit on the machine that runs the tests cannot change the outcome.
constexpr const char* kNoBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/corvane-test-bus";

struct TaskScheduling {
    pid_t tid = 0;
    int policy = -1;      // without the reset-on-fork flag
    int rt_priority = -1;
    bool reset_on_fork = false;
};

// Every thread of `pid`, from /proc/PID/task/*/stat (fields 40 and 41: rt_priority, policy),
// the reset-on-fork flag from the scheduler itself.
std::vector<TaskScheduling> Tasks(pid_t pid) {
    std::vector<TaskScheduling> tasks;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (!d) return tasks;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream stat(dir + "/" + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        size_t paren = text.rfind(')');
        if (paren == std::string::npos) continue;
        std::istringstream fields(text.substr(paren + 1));
        std::vector<std::string> f; // f[0] is field 3
        for (std::string w; fields >> w;)
            f.push_back(w);
        if (f.size() < 39) continue;
        TaskScheduling t;
        t.tid = std::atoi(e->d_name);
        t.rt_priority = std::stoi(f[37]);
        t.policy = std::stoi(f[38]);
        int policy = sched_getscheduler(t.tid);
        t.reset_on_fork = policy >= 0 && (policy & SCHED_RESET_ON_FORK) != 0;
        tasks.push_back(t);
    }
    closedir(d);
    return tasks;
}

std::string Describe(const std::vector<TaskScheduling>& tasks) {
    std::ostringstream out;
    for (const TaskScheduling& t : tasks)
        out << "  tid " << t.tid << ": policy " << t.policy << ", rt_priority " << t.rt_priority
            << (t.reset_on_fork ? ", reset on fork" : "") << "\n";
    return out.str();
}

bool HasCapability(int cap) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> cap) & 1;
    return false;
}

// Whether a thread of this process may take SCHED_FIFO at `priority` (tried on a thread that
// ends at once).
bool FifoAllowedHere(int priority) {
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = priority;
        allowed = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

struct SchedulingCase {
    const char* name;
    bool drop_sys_nice;     // the child starts without CAP_SYS_NICE
    bool set_rtprio;        // and with this RLIMIT_RTPRIO
    rlim_t rtprio_soft, rtprio_hard;
    int expected_priority;  // of the reader, SCHED_FIFO; 0: every thread stays normal
};

void PrintTo(const SchedulingCase& c, std::ostream* os) {
    *os << c.name;
}

// Why this process cannot start the child as the case wants, or "".
std::string CannotSetUp(const SchedulingCase& c) {
    if (!c.drop_sys_nice && !c.set_rtprio && !FifoAllowedHere(c.expected_priority))
        return "this process may not use SCHED_FIFO";
    if (c.drop_sys_nice && HasCapability(CAP_SYS_NICE) && !HasCapability(CAP_SETPCAP))
        return "CAP_SYS_NICE cannot be dropped (no CAP_SETPCAP)";
    if (c.set_rtprio) {
        rlimit now{};
        getrlimit(RLIMIT_RTPRIO, &now);
        if (now.rlim_max != RLIM_INFINITY && c.rtprio_hard > now.rlim_max &&
            !HasCapability(CAP_SYS_RESOURCE))
            return "RLIMIT_RTPRIO cannot be raised to " + std::to_string(c.rtprio_hard) +
                   " here (hard limit " + std::to_string(now.rlim_max) + ")";
    }
    return "";
}

class CorvaneScheduling : public ::testing::TestWithParam<SchedulingCase> {};

TEST_P(CorvaneScheduling, ReaderRunsRealTimeWhereAllowedAndTheDriverRunsEitherWay) {
    const SchedulingCase c = GetParam();
    std::string why_not = CannotSetUp(c);
    if (!why_not.empty()) GTEST_SKIP() << why_not;

    ScopedRuntimeDir runtime_dir;
    ScratchDir scratch;
    PlayedPad pad;
    pad.play("stick 40 0\nwait 300\nstick 0 0\nwait 300\nloop\n");
    // Between fork and exec: dropped from the bounding set, a capability is not given back by
    // exec, even to root. A process without it has nothing to drop.
    bool drop = c.drop_sys_nice && HasCapability(CAP_SYS_NICE);
    auto set_up = [c, drop]() -> bool {
        if (drop && prctl(PR_CAPBSET_DROP, CAP_SYS_NICE, 0, 0, 0) != 0) return false;
        rlimit limit{c.rtprio_soft, c.rtprio_hard};
        return !c.set_rtprio || setrlimit(RLIMIT_RTPRIO, &limit) == 0;
    };
    Process corvane(CORVANE,
                    {"--com1", pad.path(), "--keys", "print", "--display", "none", "--registry",
                     scratch.file("registry.reg"), "--quiet"},
                    {kNoBus}, set_up);

    // It runs normally: the stick pushed gives its key.
    ASSERT_EQ(corvane.line(30'000), std::optional<std::string>("key-down 0x27"))
        << corvane.error_text();
    // The reader asked before its routine ran, so its class is settled by now.
    std::vector<TaskScheduling> tasks = Tasks(corvane.pid());
    ASSERT_GE(tasks.size(), 2u);
    auto main_task = std::find_if(tasks.begin(), tasks.end(),
                                  [&](const TaskScheduling& t) { return t.tid == corvane.pid(); });
    ASSERT_NE(main_task, tasks.end());
    EXPECT_EQ(main_task->policy, SCHED_OTHER) << "the window's thread stays normal\n"
                                              << Describe(tasks);
    long fifo = std::count_if(tasks.begin(), tasks.end(),
                              [](const TaskScheduling& t) { return t.policy == SCHED_FIFO; });
    long other = std::count_if(tasks.begin(), tasks.end(),
                               [](const TaskScheduling& t) { return t.policy == SCHED_OTHER; });
    std::string errors = corvane.error_text();
    if (c.expected_priority > 0) {
        EXPECT_EQ(fifo, 1) << "the reader, and no other\n" << Describe(tasks);
        EXPECT_EQ(other, static_cast<long>(tasks.size()) - 1) << Describe(tasks);
        for (const TaskScheduling& t : tasks) {
            if (t.policy != SCHED_FIFO) continue;
            EXPECT_EQ(t.rt_priority, c.expected_priority) << Describe(tasks);
            EXPECT_TRUE(t.reset_on_fork) << "a child process must start at normal priority";
        }
        EXPECT_EQ(errors, "");
        // Granted directly, the RealtimeKit way was never tried: no D-Bus library is mapped.
        std::ifstream maps("/proc/" + std::to_string(corvane.pid()) + "/maps");
        std::string all((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        EXPECT_EQ(all.find("libdbus"), std::string::npos);
    } else {
        EXPECT_EQ(other, static_cast<long>(tasks.size())) << Describe(tasks);
        // One line: the reasons of both ways and how to allow real time.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
        EXPECT_EQ(errors.rfind("corvane: scheduling: threads run at normal priority", 0), 0u)
            << errors;
        for (const char* part : {"RLIMIT_RTPRIO 0", "RealtimeKit: no system bus",
                                 "/nonexistent/corvane-test-bus", "rtprio 20"})
            EXPECT_NE(errors.find(part), std::string::npos) << part << " in " << errors;
    }

    // And it stops as always; nothing more on standard error.
    corvane.signal(SIGTERM);
    EXPECT_EQ(corvane.wait_exit(10'000), 0);
    EXPECT_EQ(corvane.error_text(), errors);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorvaneScheduling,
    ::testing::Values(
        // As this test runs (root here): SCHED_FIFO 10.
        SchedulingCase{"AsStarted", false, false, 0, 0, 10},
        // No capability, but a hard limit of 5 (as limits.conf may give): the soft limit is
        // raised and the reader gets the highest it allows.
        SchedulingCase{"HardLimitOnly", true, true, 0, 5, 5},
        // No capability and no limit, and no bus for RealtimeKit: normal priority, one line.
        SchedulingCase{"Refused", true, true, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace e2e

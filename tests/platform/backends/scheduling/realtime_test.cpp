// The scheduling backend in the test process: a thread of CreateThread keeps its normal class
// unless the start-up code's switch is on, and runs SCHED_FIFO 10, reset on fork, when it is and
// the system allows it; the RealtimeKit way fails cleanly, changing nothing, when its library
// or its bus is missing.
#include "backends/scheduling/realtime.h"
#include "kernel/thread_scheduling.h"

#include <windows.h>

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <link.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using platform::scheduling::Grant;
using platform::scheduling::RealtimeKitRoute;

struct Class {
    int policy = -1; // with the reset-on-fork flag
    int priority = -1;
};

Class CurrentClass() {
    Class c;
    c.policy = sched_getscheduler(0);
    sched_param p{};
    if (sched_getparam(0, &p) == 0) c.priority = p.sched_priority;
    return c;
}

DWORD WINAPI RecordClass(LPVOID param) {
    static_cast<std::promise<Class>*>(param)->set_value(CurrentClass());
    return 0;
}

// The class a thread of CreateThread has when its routine runs.
std::optional<Class> ClassOfNewThread() {
    auto* seen = new std::promise<Class>(); // left to a thread that never runs, if it comes to that
    std::future<Class> result = seen->get_future();
    HANDLE thread = CreateThread(NULL, 0, RecordClass, seen, 0, NULL);
    if (!thread) {
        delete seen;
        return std::nullopt;
    }
    CloseHandle(thread);
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the thread never ran";
        return std::nullopt;
    }
    delete seen;
    return result.get();
}

bool FifoAllowedHere() {
    bool allowed = false;
    std::thread([&] {
        sched_param p{};
        p.sched_priority = platform::scheduling::kWantedPriority;
        allowed = sched_setscheduler(0, SCHED_FIFO, &p) == 0;
    }).join();
    return allowed;
}

struct RealtimeSwitch {
    RealtimeSwitch() { platform::set_program_threads_realtime(true); }
    ~RealtimeSwitch() { platform::set_program_threads_realtime(false); }
};

TEST(ProgramThreads, StayNormalUnlessTheSwitchIsOn) {
    ASSERT_FALSE(platform::program_threads_realtime());
    std::optional<Class> c = ClassOfNewThread();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->policy, SCHED_OTHER);
    EXPECT_EQ(c->priority, 0);
}

TEST(ProgramThreads, RunFifoAtTenResetOnForkWhenSwitchedOnAndAllowed) {
    if (!FifoAllowedHere()) GTEST_SKIP() << "this process may not use SCHED_FIFO";
    std::optional<Class> c;
    {
        RealtimeSwitch on;
        c = ClassOfNewThread();
    }
    ASSERT_TRUE(c);
    EXPECT_EQ(c->policy, SCHED_FIFO | SCHED_RESET_ON_FORK);
    EXPECT_EQ(c->priority, 10);
    // Only the new thread: the one that started it keeps its class.
    EXPECT_EQ(CurrentClass().policy, SCHED_OTHER);
    // And once the switch is off again, the next thread is normal.
    std::optional<Class> after = ClassOfNewThread();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->policy, SCHED_OTHER);
}

// RealtimeKit's way when its library or its bus is missing: refused in one line that says
// which, the thread's class and RLIMIT_RTTIME untouched.
struct KitCase {
    const char* name;
    RealtimeKitRoute route;
    const char* refusal_starts;
    const char* refusal_names; // a part the refusal must name
};

void PrintTo(const KitCase& c, std::ostream* os) {
    *os << c.name;
}

class RealtimeKitWay : public ::testing::TestWithParam<KitCase> {
  protected:
    ~RealtimeKitWay() override { platform::scheduling::set_realtime_kit_route({}); }
};

TEST_P(RealtimeKitWay, FailsCleanlyAndChangesNothing) {
#if !CORVANE_HAVE_DBUS
    GTEST_SKIP() << "built without the D-Bus headers";
#endif
    rlimit rttime_before{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &rttime_before), 0);
    Class before = CurrentClass();
    platform::scheduling::set_realtime_kit_route(GetParam().route);

    Grant g = platform::scheduling::ask_realtime_kit(static_cast<std::uint64_t>(gettid()),
                                                     platform::scheduling::kWantedPriority);
    EXPECT_FALSE(g.granted);
    EXPECT_EQ(g.refusal.rfind(GetParam().refusal_starts, 0), 0u) << g.refusal;
    EXPECT_NE(g.refusal.find(GetParam().refusal_names), std::string::npos) << g.refusal;
    EXPECT_EQ(g.refusal.find('\n'), std::string::npos) << g.refusal;

    EXPECT_EQ(CurrentClass().policy, before.policy);
    rlimit rttime_after{};
    ASSERT_EQ(getrlimit(RLIMIT_RTTIME, &rttime_after), 0);
    EXPECT_EQ(rttime_after.rlim_cur, rttime_before.rlim_cur);
    EXPECT_EQ(rttime_after.rlim_max, rttime_before.rlim_max);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealtimeKitWay,
    ::testing::Values(
        KitCase{"NoBus",
                {"libdbus-1.so.3", "unix:path=/nonexistent/corvane-test-bus"},
                "RealtimeKit: no system bus (",
                "/nonexistent/corvane-test-bus"},
        KitCase{"NoLibrary",
                {"libcorvane-no-such-dbus.so.3", ""},
                "RealtimeKit: the D-Bus library cannot be loaded",
                "libcorvane-no-such-dbus.so.3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The D-Bus library is loaded on the first ask and kept for the route: a file missing then is
// still missing to a later ask, though it has come since (nothing is loaded again for each
// ask); a route to another file gets a load of its own.
TEST(RealtimeKitLibrary, LoadedOnceForItsRoute) {
#if !CORVANE_HAVE_DBUS
    GTEST_SKIP() << "built without the D-Bus headers";
#endif
    void* dbus = dlopen("libdbus-1.so.3", RTLD_NOW | RTLD_LOCAL);
    link_map* map = nullptr;
    if (!dbus || dlinfo(dbus, RTLD_DI_LINKMAP, &map) != 0 || !map)
        GTEST_SKIP() << "no libdbus-1.so.3 to copy";
    const std::string real = map->l_name;
    dlclose(dbus);
    testing_support::ScratchDir scratch("corvane-loader");
    const std::string copy = scratch.file("libdbus-copy.so.3");
    const char* kNoBus = "unix:path=/nonexistent/corvane-test-bus";
    platform::scheduling::set_realtime_kit_route({copy, kNoBus});
    auto ask = [] {
        return platform::scheduling::ask_realtime_kit(static_cast<std::uint64_t>(gettid()),
                                                      platform::scheduling::kWantedPriority);
    };
    Grant first = ask();
    EXPECT_EQ(first.refusal.rfind("RealtimeKit: the D-Bus library cannot be loaded: " + copy, 0),
              0u)
        << first.refusal;
    scratch.copy_in(real, "libdbus-copy.so.3");
    EXPECT_EQ(ask().refusal, first.refusal);

    platform::scheduling::set_realtime_kit_route(
        {scratch.copy_in(real, "libdbus-other.so.3"), kNoBus});
    Grant other = ask();
    EXPECT_EQ(other.refusal.rfind("RealtimeKit: no system bus (", 0), 0u) << other.refusal;
    platform::scheduling::set_realtime_kit_route({});
}

} // namespace

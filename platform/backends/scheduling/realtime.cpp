// The scheduling backend: real-time for the threads CreateThread starts, by the first way this
// system allows: SCHED_FIFO directly (root, CAP_SYS_NICE or RLIMIT_RTPRIO), else the desktop's
// RealtimeKit service (realtime_kit.cpp), else normal priority and one line saying why.
#include "backends/scheduling/realtime.h"
#include "kernel/log.h"
#include "kernel/thread_scheduling.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform::scheduling {

namespace {

std::string limit_text(rlim_t value) {
    return value == RLIM_INFINITY ? std::string("unlimited") : std::to_string(value);
}

int set_fifo_at(int priority) {
    sched_param param{};
    param.sched_priority = priority;
    // pid 0 is the calling thread alone: the process's other threads keep their class.
    return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0 ? 0 : errno;
}

} // namespace

Grant set_fifo(int wanted) {
    Grant grant;
    rlimit limit{};
    bool have_limit = getrlimit(RLIMIT_RTPRIO, &limit) == 0;
    // What an administrator grants (limits.conf, a unit's LimitRTPRIO) may be the hard limit
    // only; any process may raise its soft limit that far.
    if (have_limit && limit.rlim_cur != RLIM_INFINITY &&
        (limit.rlim_max == RLIM_INFINITY || limit.rlim_cur < limit.rlim_max)) {
        rlimit raised{limit.rlim_max, limit.rlim_max};
        if (setrlimit(RLIMIT_RTPRIO, &raised) == 0) limit = raised;
    }
    int priority = std::max(1, std::min(wanted, sched_get_priority_max(SCHED_FIFO)));
    int error = set_fifo_at(priority);
    // Without CAP_SYS_NICE the limit is the ceiling.
    if (error == EPERM && have_limit && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0 &&
        limit.rlim_cur < static_cast<rlim_t>(priority)) {
        priority = static_cast<int>(limit.rlim_cur);
        error = set_fifo_at(priority);
    }
    if (error == 0) {
        grant.granted = true;
        grant.priority = priority;
    } else if (error == EPERM) {
        grant.refusal = "SCHED_FIFO is not permitted (RLIMIT_RTPRIO " +
                        (have_limit ? limit_text(limit.rlim_cur) : std::string("unknown")) + ")";
    } else {
        grant.refusal = "SCHED_FIFO failed: " + std::generic_category().message(error);
    }
    return grant;
}

std::string refusal_line(const Grant& fifo, const Grant& kit) {
    return "scheduling: threads run at normal priority: " + fifo.refusal + "; " + kit.refusal +
           "; to allow real time, put \"@audio - rtprio 20\" in a file of "
           "/etc/security/limits.d/ for a group you are in and log in again, or run RealtimeKit";
}

Diagnosis diagnose_realtime() {
    Diagnosis result;
    // A thread of its own: what it is granted ends with it, the caller's class stays.
    std::thread probe([&result] {
        Grant fifo = set_fifo(kWantedPriority);
        if (fifo.granted) {
            result = diagnosis_ok("real time: allowed (SCHED_FIFO at priority " +
                                  std::to_string(fifo.priority) + ")");
            return;
        }
        Grant kit = ask_realtime_kit(static_cast<std::uint64_t>(gettid()), kWantedPriority);
        if (kit.granted) {
            result = diagnosis_ok("real time: allowed through RealtimeKit (priority " +
                                  std::to_string(kit.priority) + ")");
            return;
        }
        std::string line = refusal_line(fifo, kit);
        result = diagnosis_wrong("real time: not allowed" + line.substr(line.find(':')));
    });
    probe.join();
    return result;
}

} // namespace platform::scheduling

namespace platform {

namespace {

// How the process's threads get real time, as the first thread found out.
enum class Way { NotTried, Fifo, RealtimeKit, None };

std::mutex& way_mutex() {
    static std::mutex* m = new std::mutex(); // used by threads that outlive static destructors
    return *m;
}
Way way = Way::NotTried;

} // namespace

void make_current_thread_realtime() {
    using namespace scheduling;
    // One thread at a time: the first one's answer decides for those after it, so that a
    // refusal is told once and the service is not asked again for each thread.
    std::lock_guard lock(way_mutex());
    if (way == Way::None) return;
    Grant fifo = set_fifo(kWantedPriority);
    if (fifo.granted) {
        way = Way::Fifo;
        return;
    }
    Grant kit = ask_realtime_kit(static_cast<std::uint64_t>(gettid()), kWantedPriority);
    if (kit.granted) {
        way = Way::RealtimeKit;
        return;
    }
    log_line(LogLevel::error, refusal_line(fifo, kit));
    way = Way::None;
}

} // namespace platform

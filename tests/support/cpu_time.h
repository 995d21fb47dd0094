// The CPU time a thread has used, for the tests and benchmarks that check a reader does not
// spin.
#pragma once

#include <thread>

#include <pthread.h>
#include <time.h>

namespace testing_support {

// Seconds of CPU time `t` has used so far, or -1 when the system does not say.
inline double ThreadCpuSeconds(std::thread& t) {
    clockid_t id;
    if (pthread_getcpuclockid(t.native_handle(), &id) != 0) return -1;
    timespec ts;
    if (clock_gettime(id, &ts) != 0) return -1;
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

} // namespace testing_support

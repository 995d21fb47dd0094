// A pseudo-terminal pair for the tty backend's tests: the backend opens the slave by its path,
// the test plays the far end on the master.
#pragma once

#include "kernel/clock.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace testing_support {

struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    // Reads from the master until `n` bytes came or 2 s passed.
    std::vector<BYTE> read_master(size_t n) {
        std::vector<BYTE> out;
        platform::clock_us deadline = platform::real_clock().now_us() + 2'000'000;
        while (out.size() < n) {
            platform::clock_us left = deadline - platform::real_clock().now_us();
            if (left <= 0) break;
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left / 1000) + 1) <= 0) continue;
            BYTE b[256];
            ssize_t r = ::read(master, b, sizeof b);
            if (r > 0) out.insert(out.end(), b, b + r);
        }
        return out;
    }
    int master = -1;
    std::string path;
};

} // namespace testing_support

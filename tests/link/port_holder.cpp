// A second program for the tests: opens the given device as "COM1:" with OpenPort, says "held"
// (or "failed") on standard output, and keeps the port until its standard input closes.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "serial_port.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: port_holder DEVICE\n");
        return 2;
    }
    platform::TtySerialBackend tty(argv[1]);
    platform::ScopedSerialBackend use(&tty);
    HANDLE port = OpenPort();
    std::printf("%s\n", port == INVALID_HANDLE_VALUE ? "failed" : "held");
    std::fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {
    }
    if (port != INVALID_HANDLE_VALUE) CloseHandle(port);
    return 0;
}

// What the process fault tests give the driver to hold: the pad's script and the lines the
// print sink shows for it, and a child without core files.
#pragma once

#include <string>
#include <vector>

#include <sys/resource.h>

namespace testing_support {

// The stick held right and Button 2 (0xC1, a hardware button: sent after VK_LWIN) held down;
// the frame comes again and again, so the driver has it whenever it finds the pad.
inline const char kHeld[] = "raw C0 BF 80 82\nwait 200\nloop\n";
inline const std::vector<std::string> kHeldPrinted = {"key-down 0x27", "key-down 0x5b",
                                                      "key-down 0xc1"};

// For Process's in_child: a SIGQUIT's core stays out of the build tree.
inline bool NoCoreFile() {
    rlimit none{0, 0};
    return setrlimit(RLIMIT_CORE, &none) == 0;
}

} // namespace testing_support

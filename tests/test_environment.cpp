// Every test process gets its own runtime folder, so the windows it shows are published out of
// the way of other processes (a test of the single-instance rule must never find another
// test's window), and SDL without a video device unless the test asks for one. The folder is
// removed when the process ends normally.
#include "support/scratch_dir.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

struct Environment {
    Environment() {
        try {
            runtime = std::make_unique<testing_support::ScratchDir>("corvane-test");
            setenv("XDG_RUNTIME_DIR", runtime->path().c_str(), 1);
        } catch (const std::runtime_error& e) {
            std::fprintf(stderr, "test environment: %s; windows go to the usual folder\n",
                         e.what());
        }
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
    std::unique_ptr<testing_support::ScratchDir> runtime;
} environment;

} // namespace

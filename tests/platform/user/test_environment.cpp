// Every test process gets its own window directory (windows it shows are published there,
// out of the way of other processes) and SDL without a video device.
#include <cstdlib>
#include <string>

namespace {
struct Environment {
    Environment() {
        char dir[] = "/tmp/corvane-user-test.XXXXXX";
        if (mkdtemp(dir)) setenv("XDG_RUNTIME_DIR", dir, 1);
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
} environment;
} // namespace

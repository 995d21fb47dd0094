// Every test process gets its own runtime folder, so the windows it shows are published out of
// the way of other processes (a test of the single-instance rule must never find another
// test's window), and SDL without a video device unless the test asks for one. The folder is
// removed when the process ends normally.
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string& runtime_dir() {
    static std::string* dir = new std::string();
    return *dir;
}

struct Environment {
    Environment() {
        char dir[] = "/tmp/corvane-test.XXXXXX";
        if (mkdtemp(dir)) {
            runtime_dir() = dir;
            setenv("XDG_RUNTIME_DIR", dir, 1);
            std::atexit([] {
                std::error_code ec;
                std::filesystem::remove_all(runtime_dir(), ec);
            });
        }
        setenv("SDL_VIDEODRIVER", "dummy", 0);
    }
} environment;

} // namespace

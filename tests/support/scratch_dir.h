// A fresh private folder for one test or benchmark, removed with everything in it afterwards,
// also where the test took the permissions away from a folder inside it. Needs nothing but the
// system, so benchmarks and every test process (tests/test_environment.cpp) use it too.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

namespace testing_support {

class ScratchDir {
  public:
    // Makes /tmp/PREFIX-XXXXXX (0700, as a runtime folder must be); throws std::runtime_error
    // when it cannot.
    explicit ScratchDir(const std::string& prefix = "corvane-test") {
        std::string name = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (!mkdtemp(name.data()))
            throw std::runtime_error("cannot make a scratch folder " + name + ": " +
                                     std::strerror(errno));
        path_ = name;
    }
    ~ScratchDir() { remove_everything(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The file `from` copied in as `name`: its path (std::filesystem_error when it cannot be).
    std::string copy_in(const std::string& from, const std::string& name) const {
        std::filesystem::copy_file(from, file(name));
        return file(name);
    }
    // A folder of its own inside (0700), made now.
    std::string sub(const std::string& name) const {
        std::string p = file(name);
        ::mkdir(p.c_str(), 0700);
        return p;
    }

  private:
    // A test may have left a folder unreadable or unwritable (a registry folder made
    // read-only, a runtime folder closed to its owner): the owner gets its rights back on
    // every folder first, so that nothing stays behind.
    static void remove_everything(const std::filesystem::path& root) {
        namespace fs = std::filesystem;
        std::error_code ec;
        auto give_back = [&](const fs::path& dir) {
            fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        };
        give_back(root);
        for (auto it = fs::recursive_directory_iterator(root, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) give_back(it->path());
        }
        fs::remove_all(root, ec);
    }

    std::string path_;
};

// A scratch folder as the process's XDG_RUNTIME_DIR while it lives, so that the windows a test
// publishes meet no other run's; then the folder the process had before.
class ScopedRuntimeDir {
  public:
    explicit ScopedRuntimeDir(const std::string& prefix = "corvane-test") : dir_(prefix) {
        if (const char* before = std::getenv("XDG_RUNTIME_DIR")) previous_ = before;
        setenv("XDG_RUNTIME_DIR", dir_.path().c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        // Back to the process's own folder, never to the shared fallback.
        if (previous_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

    const std::string& path() const { return dir_.path(); }

  private:
    ScratchDir dir_;
    std::string previous_;
};

inline std::string read_whole_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_whole_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

} // namespace testing_support

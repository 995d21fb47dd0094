// A private XDG_RUNTIME_DIR for one test, so the windows it publishes meet no other run's.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class ScopedRuntimeDir {
  public:
    ScopedRuntimeDir() {
        if (const char* before = std::getenv("XDG_RUNTIME_DIR")) previous_ = before;
        std::string tmpl = std::filesystem::temp_directory_path() / "corvane-test-XXXXXX";
        if (mkdtemp(tmpl.data())) path_ = tmpl;
        EXPECT_FALSE(path_.empty()) << "mkdtemp failed";
        setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
    }
    ~ScopedRuntimeDir() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path_, ec);
        // Back to the process's own folder, never to the shared fallback.
        if (previous_.empty()) unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", previous_.c_str(), 1);
    }
    ScopedRuntimeDir(const ScopedRuntimeDir&) = delete;
    ScopedRuntimeDir& operator=(const ScopedRuntimeDir&) = delete;

    const std::string& path() const { return path_; }

  private:
    std::string path_;
    std::string previous_;
};

// A private folder for copies of libraries that a test makes come or go, removed afterwards.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

class ScratchCopies {
  public:
    ScratchCopies() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "corvane-loader-XXXXXX").string();
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~ScratchCopies() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchCopies(const ScratchCopies&) = delete;
    ScratchCopies& operator=(const ScratchCopies&) = delete;

    bool made() const { return !path_.empty(); }
    // Where `name` goes in the folder.
    std::string file(const char* name) const { return (path_ / name).string(); }
    // The library `from` copied in as `name`: its path.
    std::string copy(const std::string& from, const char* name) const {
        std::filesystem::copy_file(from, path_ / name);
        return file(name);
    }

  private:
    std::filesystem::path path_;
};

#include "backends/library/shared_library.h"

#include <dlfcn.h>

namespace platform::library {

OpenLibrary::~OpenLibrary() {
    close();
}

OpenLibrary::OpenLibrary(OpenLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), kept_(other.kept_),
      unavailable_(std::move(other.unavailable_)) {}

OpenLibrary& OpenLibrary::operator=(OpenLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        kept_ = other.kept_;
        unavailable_ = std::move(other.unavailable_);
    }
    return *this;
}

void OpenLibrary::close() {
    if (handle_ && !kept_) dlclose(handle_);
    handle_ = nullptr;
    kept_ = false;
}

bool OpenLibrary::open(const Files& files, std::string& error) {
    close();
    unavailable_ = files.unavailable;
    // Local: the library's symbols serve only the table made from it, never another library
    // loaded later. Now: a function missing from an odd build of it is found here, at load,
    // not when first called.
    int flags = RTLD_NOW | RTLD_LOCAL | (files.only_if_loaded ? RTLD_NOLOAD : 0);
    std::string why = "no file to load";
    for (const std::string& name : files.names) {
        if ((handle_ = dlopen(name.c_str(), flags))) return true;
        // The loader's own line names the file and says why: the last file's is told.
        const char* text = dlerror();
        why = text ? text : name + ": not loaded";
    }
    error = unavailable_ + ": " + why;
    return false;
}

void* OpenLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

std::string OpenLibrary::lacks(const char* name) const {
    return unavailable_ + ": it has no " + name;
}

bool is_loaded(const char* name) {
    void* handle = dlopen(name, RTLD_NOW | RTLD_NOLOAD);
    if (handle) dlclose(handle); // only the count the look-up added
    return handle != nullptr;
}

} // namespace platform::library

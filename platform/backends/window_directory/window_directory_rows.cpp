// The window directory family's rows: socket, the table's default, and none.
#include "backends/window_directory/window_directory.h"

namespace platform {

namespace {

// "socket": the per-user folder of Unix sockets (window_directory.h).
class SocketWindowDirectory final : public WindowDirectory {
  public:
    // A second call for a window already published only replaces its class and title; the socket
    // and its token stay, so handles other processes hold keep working.
    bool publish(HWND hwnd, const std::u16string& class_name,
                 const std::u16string& title) override {
        return publish_window(hwnd, class_name, title);
    }
    void unpublish(HWND hwnd) override { unpublish_window(hwnd); }
    // The platform:: is needed: inside the class the bare name finds this member, which would call
    // itself without end.
    void set_raise_handler(RaiseHandler handler) override { platform::set_raise_handler(handler); }
    // Can block: the first call may wait for the instance lock, and each peer that accepts but
    // stays silent costs up to a second.
    HWND find(LPCWSTR class_name, LPCWSTR title) override {
        return find_remote_window(class_name, title);
    }
    bool is_remote(HWND hwnd) override { return is_remote_window(hwnd); }
    // The lowest bit of the handle is a flag, not part of its identity: the first remote handle is
    // 0x4000000000000010, and 0x4000000000000011 asks for the same window, restored if minimised.
    bool raise(HWND hwnd) override { return raise_remote_window(hwnd); }
    void set_instance_info(std::function<InstanceInfo()> provider) override {
        set_instance_info_provider(std::move(provider));
    }
    bool running_copy(RunningCopy& out) override { return platform::running_copy(out); }
};

// "none": this process only. Its windows are nobody else's to find, and it finds no other's.
class NoWindowDirectory final : public WindowDirectory {
  public:
    // True, since false would report a failed publish.
    bool publish(HWND, const std::u16string&, const std::u16string&) override { return true; }
    void unpublish(HWND) override {}
    void set_raise_handler(RaiseHandler) override {}
    // Takes no instance lock, so copies started together do not wait for one another.
    HWND find(LPCWSTR, LPCWSTR) override { return nullptr; }
    bool is_remote(HWND) override { return false; }
    bool raise(HWND) override { return false; }
    void set_instance_info(std::function<InstanceInfo()>) override {}
    bool running_copy(RunningCopy&) override { return false; }
};

const BackendRow<WindowDirectory> kWindowDirectoryRows[] = {
    {"socket", "a Unix socket per window in a private folder of this user's", always_runs,
     [](const BackendOptions&) {
         return Created<WindowDirectory>{std::make_unique<SocketWindowDirectory>(), {}};
     }},
    {"none", "this process only: no window is seen by or from another process", always_runs,
     [](const BackendOptions&) {
         return Created<WindowDirectory>{std::make_unique<NoWindowDirectory>(), {}};
     }},
};

} // namespace

const BackendFamilyOf<WindowDirectory> window_directory_family{
    "window directory", kWindowDirectoryRows, &Backends::window_directory};

template <> WindowDirectory& default_backend<WindowDirectory>() {
    static WindowDirectory* sockets = window_directory_family.make_row("socket");
    return *sockets;
}

} // namespace platform

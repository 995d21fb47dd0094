// The window directory family: what FindWindowW and SetForegroundWindow see of the windows
// of other processes of this user. The backend table's entry (backends().window_directory)
// is chosen once by the start-up code or by a test; its default is the socket directory. The rows
// (platform/backends/window_directory/): `socket`, a Unix socket per window in a private
// folder (window_directory.h), and `none`, this process only: nothing is published, nothing
// found.
//
// The window manager publishes each visible top-level window, republishes it when its class or
// title changes, and unpublishes it when it is hidden or destroyed. FindWindowW looks in its
// own process first and then here; SetForegroundWindow hands a handle for which is_remote()
// holds to raise().
#pragma once

#include "kernel/backend_rows.h"
#include "kernel/backends.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How a raise request went, as the window's process answers it.
enum class RaiseResult : std::uint8_t {
    refused = 0,    // no such window, or it could not be raised
    raised = 1,     // raised, and its window brought to the front on the desktop
    no_desktop = 2, // raised among this process's windows; the process shows no window
};

// Makes a window of this process the foreground window, for a request from another process;
// may be called from any thread. `restore`: the requester set the handle's lowest bit, asking
// for a minimised window to be restored too.
using RaiseHandler = RaiseResult (*)(HWND hwnd, bool restore);

// What this copy says about itself to a later one, as name and value pairs (the port it uses,
// its settings file...).
using InstanceInfo = std::vector<std::pair<std::string, std::string>>;

// The copy of the program that runs, as a later copy met it.
struct RunningCopy {
    long pid = 0;             // its process
    bool raise_asked = false; // raise() was called on its window
    RaiseResult raise = RaiseResult::refused;
    bool answered = false; // it answered when asked about itself (then `info` is what it said)
    InstanceInfo info;
};

// Contract: every member may be called from any thread at any time.
class WindowDirectory {
  public:
    virtual ~WindowDirectory() = default;
    // Publishes (or updates) a top-level window of this process under class and title. False,
    // with one line on standard error, when other processes cannot be told (the window is then
    // simply not visible to them).
    virtual bool publish(HWND hwnd, const std::u16string& class_name,
                         const std::u16string& title) = 0;
    // Withdraws a window (no-op for a window never published).
    virtual void unpublish(HWND hwnd) = 0;
    // What raise requests from other processes are handed to; until it is set they fail.
    virtual void set_raise_handler(RaiseHandler handler) = 0;
    // A window of another process whose class and title match (null matches anything; without
    // regard to ASCII case), as a handle for which is_remote() holds, or null. Windows of this
    // process are skipped: the caller looks at those itself.
    virtual HWND find(LPCWSTR class_name, LPCWSTR title) = 0;
    // Whether the handle (its lowest bit ignored) is one find() returned. The window
    // manager's own handles never have bit 62 set: remote handles may use it.
    virtual bool is_remote(HWND hwnd) = 0;
    // Asks the remote window's process to make it the foreground window; the handle's lowest
    // bit asks for it to be restored when minimised. False if the handle is not remote, the
    // process is gone, or it refused.
    virtual bool raise(HWND hwnd) = 0;
    // What this process answers when another asks about it; called for each question, on any
    // thread, so the answer is current. Without one the answer is empty.
    virtual void set_instance_info(std::function<InstanceInfo()> provider) = 0;
    // The process whose window this process's last successful find() found, and what it says
    // of itself now. False when this process has found none, or has published a window of its
    // own (then it is not a copy that handed over).
    virtual bool running_copy(RunningCopy& out) = 0;
};

// The table's default: the `socket` row.
template <> WindowDirectory& default_backend<WindowDirectory>();
// The window directory in use.
inline WindowDirectory& window_directory() { return backends().window_directory.get(); }

// The family's rows, in the order `auto` tries them: socket, none.
extern const BackendFamilyOf<WindowDirectory> window_directory_family;

// Installs a window directory in the table for a scope (tests), restoring the previous one.
class ScopedWindowDirectory : public ScopedBackend<WindowDirectory, &Backends::window_directory> {
  public:
    explicit ScopedWindowDirectory(WindowDirectory& directory) : ScopedBackend(&directory) {}
};

} // namespace platform

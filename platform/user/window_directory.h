// The window directory: top-level windows seen across the processes of one user.
//
// Each published window gets a Unix socket in a private folder (0700, owned by us, not a
// symlink): $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-<uid> when XDG_RUNTIME_DIR is unset.
// A listener thread per process (started by the first publish) answers two requests on those
// sockets: "describe" (class and title) and "raise" (handed to the raise handler below).
// Connections from another uid are refused (SO_PEERCRED). A socket left by a crashed run
// refuses connections (ECONNREFUSED) and is removed by the next lookup that meets it.
//
// The window manager publishes each visible top-level window, republishes it when its class
// or title changes, and unpublishes it when it is hidden or destroyed. FindWindowW looks in
// its own process first and then here; SetForegroundWindow hands a handle for which
// is_remote_window() holds to raise_remote_window().
#pragma once

#include <windows.h>

#include <string>

namespace platform {

// Publishes (or updates) a top-level window of this process under class and title. The
// first call starts the listener thread. False, with one line on standard error, when the
// folder is unusable (then the window is simply not visible to other processes).
// Thread-safe.
bool publish_window(HWND hwnd, const std::u16string& class_name, const std::u16string& title);
// Withdraws the window's socket (no-op for a window never published). Thread-safe.
void unpublish_window(HWND hwnd);

// Makes a window of this process the foreground window; called on the listener thread for
// each raise request from another process, so it must be safe from any thread. Returns
// whether the window exists and was raised. Until a handler is set, raise requests fail.
using RaiseHandler = bool (*)(HWND hwnd);
void set_raise_handler(RaiseHandler handler);

// Looks for a window published by another process of this user whose class and title match
// (null matches anything; compared without regard to ASCII case). Returns a handle value
// that names the remote window in this process (is_remote_window() is true for it), or null.
// Windows of this process are skipped: the caller looks at those itself.
HWND find_remote_window(LPCWSTR class_name, LPCWSTR title);
// Whether the handle (its lowest bit ignored) is one find_remote_window() returned.
// Remote handles have bit 62 set; the window manager's own handles must never have it.
bool is_remote_window(HWND hwnd);
// Asks the remote window's process to make it the foreground window (lowest bit ignored).
// False if the handle is not remote, the process is gone, or it refused.
bool raise_remote_window(HWND hwnd);

// The folder in use ("" with one line on standard error if it cannot be made safe).
std::string window_directory_path();

} // namespace platform

// The socket directory: top-level windows seen across the processes of one user (the window
// directory family's `socket` row, user/window_directory_backend.h).
//
// Each published window gets a Unix socket in a private folder (0700, owned by us, not a
// symlink): $XDG_RUNTIME_DIR/corvane, or /tmp/corvane-<uid> when XDG_RUNTIME_DIR is unset.
// A listener thread per process (started by the first publish) answers three requests on those
// sockets: "describe" (class and title), "raise" (handed to the raise handler below) and
// "about" (what the start-up code says of this copy: its port, its settings file...).
// Connections from another uid are refused (SO_PEERCRED), on both ends: a lookup also checks
// that the socket it reached is served by a process of this user, and notes its pid. A socket
// left by a crashed run refuses connections (ECONNREFUSED) and is removed by the next lookup
// that meets it.
//
// One copy at a time: a copy that looks for a running one and finds nothing goes on to make
// its own window, and a copy started at the same instant would find nothing either. So the
// first lookup of a process takes a per-user lock (flock on "instance.lock" in the folder,
// a private file of ours) and keeps it until this process publishes its first window, a
// lookup finds a window, or the process ends: of copies started together, the later ones
// wait and then find the first one's window. The kernel drops the lock with its process, so
// a copy that dies while starting frees it. A copy waits a bounded time (3 s), then goes on
// without it, with one line on standard error.
#pragma once

#include "user/window_directory_backend.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Publishes (or updates) a top-level window of this process under class and title. The
// first call starts the listener thread, and lets the single-instance lock go. False, with
// one line on standard error, when the folder is unusable (then the window is simply not
// visible to other processes). Thread-safe.
bool publish_window(HWND hwnd, const std::u16string& class_name, const std::u16string& title);
// Withdraws the window's socket (no-op for a window never published). Thread-safe.
void unpublish_window(HWND hwnd);

// Called on the listener thread for each raise request from another process. Until a handler
// is set, raise requests are refused.
void set_raise_handler(RaiseHandler handler);

// What this copy answers an "about" request with; the provider is called on the listener
// thread for each request. Without one the answer is empty.
void set_instance_info_provider(std::function<InstanceInfo()> provider);

// Looks for a window published by another process of this user whose class and title match
// (null matches anything; compared without regard to ASCII case). The process's first call
// takes the single-instance lock first (see above), waiting for it if need be. Returns a
// handle value that names the remote window in this process (is_remote_window() is true for
// it), or null. Windows of this process are skipped: the caller looks at those itself.
HWND find_remote_window(LPCWSTR class_name, LPCWSTR title);
// Whether the handle (its lowest bit ignored) is one find_remote_window() returned.
// Remote handles have bit 62 set; the window manager's own handles must never have it.
bool is_remote_window(HWND hwnd);
// Asks the remote window's process to make it the foreground window; the lowest bit of the
// handle asks for it to be restored when minimised. False if the handle is not remote, the
// process is gone, or it refused.
bool raise_remote_window(HWND hwnd);

// The process whose window this process's last successful find_remote_window() found (its
// pid from the socket's credentials), and what it answers an "about" request with now. False
// when this process has found none, or has published a window of its own.
bool running_copy(RunningCopy& out);

// How long the first lookup waits for the single-instance lock (for tests; default 3000 ms).
void set_instance_lock_wait_ms(std::int64_t ms);
// Whether this process holds the single-instance lock.
bool holds_instance_lock();

// The folder in use ("" with one line on standard error if it cannot be made safe).
std::string window_directory_path();

} // namespace platform

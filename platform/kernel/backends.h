// The process-wide backend table: one entry per family, chosen once by the start-up code
// (or by a test) before the program runs. Each family states its contract in its own header,
// and lists its backends as rows (kernel/backend_rows.h); the mechanisms of Linux behind them
// live in platform/backends/:
//   clock      kernel/clock.h                 real monotonic time, or a virtual clock for tests
//   serial     comm/serial_backend.h          what "COM1:" opens: a tty, the simulated pad
//   keys       input/key_sink.h               where keybd_event goes
//   registry   registry/registry_backend.h    the hive: a .reg file, or memory
//   display    user/display_backend.h         an SDL2 window, or the headless framebuffer
//   window directory  user/window_directory_backend.h   what FindWindowW sees of other
//                                             processes: their sockets, or nothing
//   gamepad    input/gamepad_backend.h        where ReportGamepad goes: a uinput joystick,
//                                             or nothing
// An entry is never empty: until something is installed it holds its family's default row
// (the real clock, no port, no keys, the memory hive, the headless display, the socket
// directory, no game controller), made on first use, so that a driver never maps what a backend it
// did not choose needs. Entries are atomics so a thread never sees a torn pointer; a backend must
// outlive every thread that may still use it.
#pragma once

#include <atomic>

namespace platform {

class Clock;
class SerialBackend;
class KeySink;
class RegistryBackend;
class DisplayBackend;
class WindowDirectory;
class GamepadBackend;

// The family's default row, made on its first use (thread-safe) and kept for the rest of the
// process. Each family declares its specialisation in its contract header and defines it
// beside its rows.
template <class Backend> Backend& default_backend();

template <class Backend> class BackendEntry {
  public:
    // The backend in use, from any thread: the one installed, else the family's default.
    Backend& get() const {
        Backend* installed = installed_.load(std::memory_order_acquire);
        return installed ? *installed : default_backend<Backend>();
    }
    // Puts `backend` in use (null: the family's default again) and returns what was installed
    // before (null: the default). The entry owns nothing: whoever installs keeps `backend`
    // alive for as long as any thread may use it.
    Backend* exchange(Backend* backend) {
        return installed_.exchange(backend, std::memory_order_acq_rel);
    }

  private:
    std::atomic<Backend*> installed_{nullptr};
};

struct Backends {
    BackendEntry<Clock> clock;
    BackendEntry<SerialBackend> serial;
    BackendEntry<KeySink> keys;
    BackendEntry<RegistryBackend> registry;
    BackendEntry<DisplayBackend> display;
    BackendEntry<WindowDirectory> window_directory;
    BackendEntry<GamepadBackend> gamepad;
};

Backends& backends();

// Installs a backend in one entry of the table for a scope (tests), restoring the previous
// one; null puts the family's default in use for the scope.
template <class T, BackendEntry<T> Backends::*Entry> class ScopedBackend {
  public:
    explicit ScopedBackend(T* backend) : previous_((backends().*Entry).exchange(backend)) {}
    ~ScopedBackend() { (backends().*Entry).exchange(previous_); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

  private:
    T* previous_;
};

} // namespace platform

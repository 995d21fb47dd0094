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
// A null entry means the family's default (real clock, no port, no keys, memory hive,
// headless display, the socket directory). Entries are atomics so a thread never sees a torn
// pointer; a backend must outlive every thread that may still use it.
#pragma once

#include <atomic>

namespace platform {

class Clock;
class SerialBackend;
class KeySink;
class RegistryBackend;
class DisplayBackend;
class WindowDirectory;

struct Backends {
    std::atomic<Clock*> clock{nullptr};
    std::atomic<SerialBackend*> serial{nullptr};
    std::atomic<KeySink*> keys{nullptr};
    std::atomic<RegistryBackend*> registry{nullptr};
    std::atomic<DisplayBackend*> display{nullptr};
    std::atomic<WindowDirectory*> window_directory{nullptr};
};

Backends& backends();

// Installs a backend in one entry of the table for a scope (tests), restoring the previous one.
template <class T, std::atomic<T*> Backends::*Entry> class ScopedBackend {
  public:
    explicit ScopedBackend(T* backend) : previous_((backends().*Entry).exchange(backend)) {}
    ~ScopedBackend() { (backends().*Entry).store(previous_); }
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

  private:
    T* previous_;
};

} // namespace platform

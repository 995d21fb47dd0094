// The handle table. A handle names a kernel object (a port, a thread, ...). Values are
// handed out in rising order and never reused, so a closed handle stays invalid for ever and
// every call on it fails with ERROR_INVALID_HANDLE.
#pragma once

#include <windows.h>

#include <memory>

namespace platform {

class KernelObject {
  public:
    virtual ~KernelObject() = default;
    // Called once by CloseHandle, from the closing thread, after the handle has left the
    // table: wake any call still waiting inside the object.
    virtual void on_close() {}
};

HANDLE handle_insert(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> handle_get(HANDLE h);
template <class T> std::shared_ptr<T> handle_get_as(HANDLE h) {
    return std::dynamic_pointer_cast<T>(handle_get(h));
}
// Removes the handle; false (and ERROR_INVALID_HANDLE) if it was not open.
bool handle_close(HANDLE h);
// Closes every handle still open (the start-up code, as the process ends): ports give their
// device back as a close would, registry keys write what they hold.
void handle_close_all();

} // namespace platform

// The handle table: rising values never reused, each naming a kernel object.
#include "kernel/handles.h"

#include <mutex>
#include <unordered_map>

namespace platform {

namespace {

struct HandleTable {
    std::mutex mutex;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    std::uintptr_t next = 0x104; // never 0 nor -1; steps of 4 as on the handheld
};

HandleTable& table() {
    static HandleTable* t = new HandleTable(); // outlives every thread
    return *t;
}

} // namespace

// The object must not be null, since closing calls on_close() through it. The value is taken and
// advanced under one lock, so two threads never share one: the first insert returns 0x104, the
// second 0x108.
HANDLE handle_insert(std::shared_ptr<KernelObject> object) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    std::uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

// Returns a shared reference, so the object stays alive for the caller even if another thread
// closes the handle meanwhile. An unknown handle gives null and leaves the last error unchanged.
std::shared_ptr<KernelObject> handle_get(HANDLE h) {
    auto& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
    if (it == t.objects.end()) return nullptr;
    return it->second;
}

bool handle_close(HANDLE h) {
    // Declared outside the locked block so that on_close() and a possible destructor run with the
    // mutex free; either may then use the table without deadlock.
    std::shared_ptr<KernelObject> object;
    {
        auto& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == t.objects.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
        object = std::move(it->second);
        t.objects.erase(it);
    }
    object->on_close();
    return true;
}

void handle_close_all() {
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    {
        auto& t = table();
        std::lock_guard<std::mutex> lock(t.mutex);
        // Emptying the table first makes a racing CloseHandle fail rather than run on_close() a
        // second time.
        objects.swap(t.objects);
    }
    // The map gives no particular closing order.
    for (auto& [value, object] : objects)
        object->on_close();
}

} // namespace platform

BOOL CloseHandle(HANDLE hObject) { return platform::handle_close(hObject) ? TRUE : FALSE; }

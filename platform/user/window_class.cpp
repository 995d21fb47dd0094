// Window classes: the process's table of them (names compare without regard to ASCII case),
// the built-in control classes registered once, and the Class calls of the API.
#include "user/window_manager.h"

#include "kernel/text.h"
#include "user/controls.h"

#include <algorithm>

namespace platform {

namespace {

std::shared_ptr<WindowClass> find_class_locked(LPCWSTR name) {
    WindowManager& m = wm();
    if (!name) return nullptr;
    if (is_atom(name)) {
        ATOM atom = static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(name));
        for (auto& [key, cls] : m.classes)
            if (cls->atom == atom) return cls;
        return nullptr;
    }
    auto it = m.classes.find(ascii_lower(name));
    return it == m.classes.end() ? nullptr : it->second;
}

} // namespace

bool is_atom(LPCWSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

std::shared_ptr<WindowClass> find_class(LPCWSTR name) {
    Lock lock(wm().mutex);
    return find_class_locked(name);
}

// Before any class is looked up or registered, so that the built-in names are always the
// built-in classes; a thread that comes meanwhile waits for them.
void ensure_builtin_controls() {
    static std::once_flag once;
    std::call_once(once, register_builtin_controls);
}

ATOM register_class(const WNDCLASSW& wc) {
    if (!wc.lpszClassName || is_atom(wc.lpszClassName) || !wc.lpszClassName[0] ||
        wc.cbWndExtra < 0 || wc.cbClsExtra < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    auto cls = std::make_shared<WindowClass>();
    cls->name = wc.lpszClassName;
    cls->wc = wc;
    cls->wc.lpszClassName = cls->name.c_str();
    cls->wc.lpszMenuName = nullptr;
    WindowManager& m = wm();
    Lock lock(m.mutex);
    auto key = ascii_lower(cls->name);
    if (m.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    cls->atom = m.next_atom++;
    m.classes.emplace(key, cls);
    return cls->atom;
}

} // namespace platform

using namespace platform;

// Registers the class for the whole process (names compare without regard to ASCII case).
ATOM RegisterClassW(const WNDCLASSW* lpWndClass) {
    ensure_builtin_controls();
    if (!lpWndClass) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return register_class(*lpWndClass);
}

// Removes a class that no live window uses.
BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
    ensure_builtin_controls();
    WindowManager& m = wm();
    Lock lock(m.mutex);
    auto cls = find_class_locked(lpClassName);
    if (!cls) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    if (cls->windows > 0) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
    }
    m.classes.erase(ascii_lower(cls->name));
    return TRUE;
}

// Copies the class record; lpszClassName points at the caller's name.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR lpClassName, LPWNDCLASSW lpWndClass) {
    ensure_builtin_controls();
    Lock lock(wm().mutex);
    auto cls = find_class_locked(lpClassName);
    if (!cls || !lpWndClass) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *lpWndClass = cls->wc;
    lpWndClass->lpszClassName = lpClassName;
    return TRUE;
}

// Copies the class name of the window, truncated to nMaxCount - 1 characters.
int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
    LockedWindow w(hWnd, LockedWindow::kQuiet);
    if (!w || !lpClassName || nMaxCount <= 0) {
        SetLastError(w ? ERROR_INVALID_PARAMETER : ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), nMaxCount - 1);
    std::copy_n(w->cls->name.data(), n, lpClassName);
    lpClassName[n] = 0;
    return n;
}

// The Reg* calls: argument checks, key handles and access rights over the registry backend.
#include "kernel/handles.h"
#include "registry/registry_backend.h"

#include <atomic>
#include <cstring>

namespace platform {

namespace {

// An open key: the backend and path it names and the rights it was opened with.
class RegKey final : public KernelObject {
  public:
    RegKey(RegistryBackend& b, KeyPath p, REGSAM a, bool c)
        : backend(b), path(std::move(p)), access(a), changed(c) {}

    // Closing a key through which something changed makes the change durable.
    void on_close() override {
        if (changed.load()) close_result = backend.flush();
    }

    RegistryBackend& backend;
    const KeyPath path;
    const REGSAM access;
    std::atomic<bool> changed;
    LONG close_result = ERROR_SUCCESS; // written by on_close, read by the closer
};

// What an HKEY names: a root (always open, all rights) or an open key.
struct Target {
    RegistryBackend* backend = nullptr;
    KeyPath path;
    REGSAM access = 0;
    std::shared_ptr<RegKey> key; // null for a root
};

bool resolve(HKEY h, Target& t) {
    int root = root_index(h);
    if (root >= 0) {
        t.backend = &registry_backend();
        t.path.root = root;
        t.access = KEY_ALL_ACCESS;
        return true;
    }
    t.key = handle_get_as<RegKey>(reinterpret_cast<HANDLE>(h));
    if (!t.key) return false;
    t.backend = &t.key->backend;
    t.path = t.key->path;
    t.access = t.key->access;
    return true;
}

std::u16string_view view(LPCWSTR s) {
    return s ? std::u16string_view(s) : std::u16string_view();
}

HKEY new_key(RegistryBackend& backend, KeyPath path, REGSAM access, bool changed) {
    return reinterpret_cast<HKEY>(
        handle_insert(std::make_shared<RegKey>(backend, std::move(path), access, changed)));
}

} // namespace

} // namespace platform

using namespace platform;

// Opens an existing key, with the rights asked for; ERROR_FILE_NOT_FOUND when it is missing.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    Target t;
    if (!resolve(hKey, t)) return ERROR_INVALID_HANDLE;
    if (!append_path(t.path, view(lpSubKey))) return ERROR_BAD_PATHNAME;
    if (LONG rc = t.backend->open_key(t.path)) return rc;
    *phkResult = new_key(*t.backend, std::move(t.path), samDesired, false);
    return ERROR_SUCCESS;
}

// Opens or creates a key and its parents; a key created here is saved when it is closed.
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD dwOptions, REGSAM samDesired,
                     LPSECURITY_ATTRIBUTES, PHKEY phkResult, LPDWORD lpdwDisposition) {
    if (!phkResult) return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    if (dwOptions != REG_OPTION_NON_VOLATILE) return ERROR_NOT_SUPPORTED;
    Target t;
    if (!resolve(hKey, t)) return ERROR_INVALID_HANDLE;
    if (!(t.access & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    if (!append_path(t.path, view(lpSubKey))) return ERROR_BAD_PATHNAME;
    bool created = false;
    if (LONG rc = t.backend->create_key(t.path, &created)) return rc;
    *phkResult = new_key(*t.backend, std::move(t.path), samDesired, created);
    if (lpdwDisposition) *lpdwDisposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ERROR_SUCCESS;
}

// Reads a value; too small a buffer gives ERROR_MORE_DATA and stays untouched.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData) {
    if (lpReserved || (lpData && !lpcbData)) return ERROR_INVALID_PARAMETER;
    Target t;
    if (!resolve(hKey, t)) return ERROR_INVALID_HANDLE;
    if (!(t.access & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
    std::u16string_view name = view(lpValueName);
    if (!valid_value_name(name)) return ERROR_FILE_NOT_FOUND; // could never have been stored
    RegValue value;
    if (LONG rc = t.backend->query_value(t.path, name, &value)) return rc;
    if (lpType) *lpType = value.type;
    DWORD size = static_cast<DWORD>(value.data.size());
    if (lpData) {
        if (size > *lpcbData) {
            *lpcbData = size;
            return ERROR_MORE_DATA;
        }
        if (size) std::memcpy(lpData, value.data.data(), size);
    }
    if (lpcbData) *lpcbData = size;
    return ERROR_SUCCESS;
}

// Stores a value as given; through a root key it is saved at once, else when the key closes.
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    Target t;
    if (!resolve(hKey, t)) return ERROR_INVALID_HANDLE;
    if (!(t.access & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
    std::u16string_view name = view(lpValueName);
    if ((!lpData && cbData) || cbData > kMaxValueBytes || !valid_value_name(name))
        return ERROR_INVALID_PARAMETER;
    RegValue value{dwType, std::vector<BYTE>(lpData, lpData + cbData)};
    if (LONG rc = t.backend->set_value(t.path, name, value)) return rc;
    if (!t.key) return t.backend->flush();
    t.key->changed = true;
    return ERROR_SUCCESS;
}

// Closes a key; returns the result of saving what changed through it.
LONG RegCloseKey(HKEY hKey) {
    if (root_index(hKey) >= 0) return ERROR_SUCCESS;
    auto key = handle_get_as<RegKey>(reinterpret_cast<HANDLE>(hKey));
    if (!key || !handle_close(reinterpret_cast<HANDLE>(hKey))) return ERROR_INVALID_HANDLE;
    return key->close_result;
}

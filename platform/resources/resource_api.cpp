// The resource calls over the program's resource table.

#include "resources/resource_table.h"

#include <algorithm>

using platform::ResourceEntry;
using platform::ResourceId;

namespace {

const ResourceEntry* entry_of(HRSRC h) {
    return reinterpret_cast<const ResourceEntry*>(h);
}

HRSRC find(HMODULE module, LPCWSTR type, LPCWSTR name, const WORD* language) {
    const platform::ResourceTable* table = platform::module_resources(module);
    if (!table) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (type == nullptr || name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ResourceId type_id = ResourceId::from_arg(type), name_id = ResourceId::from_arg(name);
    const ResourceEntry* entry =
        language ? table->find(type_id, name_id, *language) : table->find(type_id, name_id);
    if (!entry) {
        bool type_exists =
            std::any_of(table->entries().begin(), table->entries().end(),
                        [&](const ResourceEntry& e) { return e.type.matches(type_id); });
        SetLastError(type_exists ? ERROR_RESOURCE_NAME_NOT_FOUND : ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<HRSRC>(const_cast<ResourceEntry*>(entry));
}

} // namespace

// NULL gives the program's instance; named modules do not exist here.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
    if (lpModuleName == nullptr) return platform::program_instance();
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

// By number or case-insensitive name, US English first; NULL and a last error when absent.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    return find(hModule, lpType, lpName, nullptr);
}

// As FindResourceW, for the one given language.
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage) {
    return find(hModule, lpType, lpName, &wLanguage);
}

// The data's address in the program's image; valid for the whole process.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo) {
    if (!hResInfo || !platform::module_resources(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return const_cast<BYTE*>(entry_of(hResInfo)->data.data());
}

// The loaded handle is the address already.
LPVOID LockResource(HGLOBAL hResData) {
    return hResData;
}

// Size of the data in bytes; 0 for a null handle.
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    if (!hResInfo || !platform::module_resources(hModule)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return DWORD(entry_of(hResInfo)->data.size());
}

// Resources live as long as the process: nothing to free.
BOOL FreeResource(HGLOBAL) {
    return FALSE;
}

// Copies at most cchBufferMax - 1 characters and terminates; 0 with an empty buffer when the
// string is absent. cchBufferMax 0 stores a read-only pointer to the string at lpBuffer.
int LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax) {
    if (lpBuffer == nullptr || cchBufferMax < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!platform::module_resources(hInstance)) {
        if (cchBufferMax > 0) lpBuffer[0] = 0;
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    std::u16string_view text = platform::find_string(hInstance, uID);
    if (cchBufferMax == 0) {
        const WCHAR* where = text.empty() ? nullptr : text.data();
        *reinterpret_cast<const WCHAR**>(lpBuffer) = where;
        if (text.empty()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return int(text.size());
    }
    size_t n = std::min(text.size(), size_t(cchBufferMax - 1));
    std::copy_n(text.data(), n, lpBuffer);
    lpBuffer[n] = 0;
    if (text.empty()) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return int(n);
}

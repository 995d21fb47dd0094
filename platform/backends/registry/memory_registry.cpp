// The memory backend.
#include "backends/registry/memory_registry.h"

namespace platform {

// Serves key and value calls from one in-memory hive, holding the same mutex for the whole of each
// call. Making a key or changing a value sets a dirty mark, which flush here clears without
// writing anything. A derived backend works on the same hive, mutex and mark.
LONG MemoryRegistry::open_key(const KeyPath& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return hive_.find(path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

LONG MemoryRegistry::create_key(const KeyPath& path, bool* created) {
    std::lock_guard<std::mutex> lock(mutex_);
    bool made = false;
    hive_.create(path, &made);
    if (made) dirty_ = true;
    if (created) *created = made;
    return ERROR_SUCCESS;
}

LONG MemoryRegistry::query_value(const KeyPath& path, std::u16string_view name, RegValue* value) {
    std::lock_guard<std::mutex> lock(mutex_);
    HiveKey* key = hive_.find(path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    auto it = key->values.find(fold_name(name));
    if (it == key->values.end()) return ERROR_FILE_NOT_FOUND;
    *value = it->second.value;
    return ERROR_SUCCESS;
}

LONG MemoryRegistry::set_value(const KeyPath& path, std::u16string_view name,
                               const RegValue& value) {
    std::lock_guard<std::mutex> lock(mutex_);
    HiveKey* key = hive_.find(path);
    if (!key) return ERROR_FILE_NOT_FOUND;
    // The qualifier is needed: the member of the same name would hide the free function. Its
    // result decides whether the hive counts as changed.
    if (platform::set_value(*key, name, value)) dirty_ = true;
    return ERROR_SUCCESS;
}

LONG MemoryRegistry::flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    dirty_ = false;
    return ERROR_SUCCESS;
}

} // namespace platform

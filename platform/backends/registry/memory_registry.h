// The memory backend: the hive in memory only, gone with the process. The registry's default
// row and what tests install; also the base of the file backend.
#pragma once

#include "registry/registry_backend.h"

#include <mutex>

namespace platform {

class MemoryRegistry : public RegistryBackend {
  public:
    LONG open_key(const KeyPath& path) override;
    LONG create_key(const KeyPath& path, bool* created) override;
    LONG query_value(const KeyPath& path, std::u16string_view name, RegValue* value) override;
    LONG set_value(const KeyPath& path, std::u16string_view name, const RegValue& value) override;
    LONG flush() override;

  protected:
    std::mutex mutex_;
    Hive hive_;          // guarded by mutex_
    bool dirty_ = false; // changed since the last successful flush; guarded by mutex_
};

} // namespace platform

#include "user/controls.h"

namespace platform {
void register_builtin_controls() {}
} // namespace platform

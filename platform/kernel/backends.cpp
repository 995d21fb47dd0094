// The process-wide backend table.
#include "kernel/backends.h"

namespace platform {

Backends& backends() {
    static Backends* b = new Backends(); // outlives every thread
    return *b;
}

} // namespace platform

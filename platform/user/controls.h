// The built-in control classes: "static", "edit" and "button".
#pragma once

namespace platform {
// Registers the built-in control classes. The window manager calls it once, on first use.
void register_builtin_controls();
} // namespace platform

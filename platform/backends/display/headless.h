// The headless display: the screen the window system composes is the only framebuffer, read
// by tests and by nobody else.
#pragma once

#include "user/display_backend.h"

namespace platform {

class HeadlessDisplay final : public DisplayBackend {
  public:
    // Nothing to copy, and nothing to compose for.
    void present(const Surface&, const RECT&) override {}
    bool shows_frames() const override { return false; }
    void set_title(const std::u16string&) override {}
    void set_icon(const Surface&) override {}
    bool bring_to_front(bool) override { return false; }
    std::string describe() const override { return "none (headless)"; }
};

} // namespace platform

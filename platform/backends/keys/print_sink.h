// The print sink: one line per key event on a stream, for a run that must not type into the
// desktop (the demo) and for scripts that read the driver's keys from a pipe.
#pragma once

#include "input/key_sink.h"

#include <cstdio>
#include <string>

namespace platform {

// Writes one line per event ("key-down 0x27", "key-up 0x86") and flushes it at once, so a
// pipe reader sees each event as it happens.
class PrintSink final : public KeySink {
  public:
    explicit PrintSink(std::FILE* out = stdout) : out_(out) {}
    void key(const KeyEvent& event) override;
    std::string describe() const override { return "print (key events on standard output)"; }

  private:
    std::FILE* out_;
};

std::string format_key_event(const KeyEvent& event);

} // namespace platform

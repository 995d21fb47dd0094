// The print sink: "key-down 0x27" / "key-up 0x86", a line per event.
#include "backends/keys/print_sink.h"

namespace platform {

std::string format_key_event(const KeyEvent& event) {
    char line[32];
    std::snprintf(line, sizeof line, "%s 0x%02x", event.down() ? "key-down" : "key-up",
                  static_cast<unsigned>(event.vk));
    return line;
}

void PrintSink::key(const KeyEvent& event) {
    std::string line = format_key_event(event);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

} // namespace platform

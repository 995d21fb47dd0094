// What keybd_event has sent down and not yet up, kept above the sinks, so that every sink
// (print included, and any sink added later) gets a key-up for each such key when the process
// ends, and none is left down on the desktop.
//   - A key-down marks its code held, a key-up clears it. Every event still goes on to the
//     sink unchanged: a key-up of a code that is not held is delivered too.
//   - VK_LWIN is never held. The program sends it only as the prefix of a hardware button (a
//     key-down followed at once by the button's code, and never a key-up); the injecting sinks
//     make that pair the button's key alone (backends/keys/hardware_buttons.h), so the button is what
//     is held, and a key-up of VK_LWIN would release nothing anybody pressed.
//   - end() sends the key-up of every held key, the last pressed first, and from then on drops
//     every event.
// Held keys belong to the sink they went to: an event for another sink starts an empty set.
// Not thread-safe by itself; keybd_event's lock guards the process-wide one.
#pragma once

#include "input/key_sink.h"

#include <vector>

namespace platform {

class HeldKeys {
  public:
    // Notes the event and hands it to `sink`, unless the end has come (then drops it).
    void pass(KeySink& sink, const KeyEvent& event);
    // Tells `sink` the end has come, releases every held key through it (events stamped
    // `time_us`), and waits until it has delivered them. Once only; a later call does nothing.
    void end(KeySink& sink, clock_us time_us);

    // The codes held, in the order they went down.
    std::vector<BYTE> held() const;
    bool ended() const { return ended_; }

  private:
    KeySink* sink_ = nullptr;    // where the held keys went
    std::vector<KeyEvent> held_; // their key-downs; each code once, so at most 256
    bool ended_ = false;
};

} // namespace platform

// The Corvane as a discrete-event model. Time is in microseconds on whatever clock the owner
// uses, and never goes backwards between calls. The owner tells the model what the host does
// (control lines, bytes written, purges) and asks it which bytes have reached the host by a
// given time and when the next thing happens; the model keeps no thread of its own.
//
// The pad powers up when DTR rises (sending its boot bytes, if any), answers the hello " E5E5"
// with 14 bytes, and sends a 4-byte frame whenever its stick or buttons change. Pulled out for
// a while, it comes back as a fresh pad: unpowered until it sees DTR high (at once if the host
// kept it up), with nothing of a half-received hello or a pending short reply left. Every byte
// takes 8.333 ms on the wire, in both directions (1200 baud, 10 bits a byte). The script starts the
// first time the pad powers up and goes on in time whatever the line does, as a user's hands
// would; what the pad would send while powered off or mute is lost.
#pragma once

#include "script.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <vector>

namespace sim {

using time_us = std::int64_t;
inline constexpr time_us kNever = std::numeric_limits<time_us>::max();

// One byte with the time its last bit reaches the other end.
struct Arrival {
    time_us time;
    std::uint8_t byte;
};

struct PadOptions {
    std::vector<std::uint8_t> boot_bytes; // sent each time the pad powers up
    std::uint32_t noise_seed = 0x2545F491;
    bool powered_from_start = false; // a line without DTR (a pty): up from time 0
    // What the player can tell of the driver's acts; an await for what it cannot see passes
    // at once (a pty carries no DTR or RTS, and tells of purges only in packet mode).
    bool sees_lines = true;
    bool sees_purges = true;
};

// Purges closer together than this count as one act: a pty reports a port's own flush at
// open and the driver's purge right after it as one or two, as it happens to be read.
inline constexpr time_us kOnePurgeUs = 5'000;

// The frame for a stick position and button word, as the pad sends it.
std::vector<std::uint8_t> encode_frame(int x, int y, unsigned buttons);
// The answer to a hello, cut or repeated to n bytes.
std::vector<std::uint8_t> reply_bytes(int n);

inline constexpr std::uint8_t kHello[5] = {0x20, 0x45, 0x35, 0x45, 0x35};
inline constexpr int kReplyBytes = 14;

class Pad {
  public:
    explicit Pad(Script script = {}, PadOptions options = {});

    // What the host does, at time t.
    void set_lines(time_us t, bool dtr, bool rts);
    void host_write(time_us t, const std::uint8_t* bytes, std::size_t n);
    void host_purge(time_us t); // drops the host's bytes not yet on the wire
    void host_purged(time_us t); // the host purged its queues (any of them): an act to await
    // A live change (keyboard, tests), at time t; wait and loop are ignored.
    void apply(time_us t, const Command& c);

    // Runs everything due up to t.
    void advance_to(time_us t);
    // The earliest time after the last advance at which something happens; kNever if nothing.
    time_us next_event_us() const;
    // Hands over, in order, the bytes that have reached the host by t (call after advance_to).
    void take_arrived(time_us t, std::vector<Arrival>& out);
    // Host bytes not yet delivered to the pad.
    std::size_t host_pending() const { return from_host_.size(); }

    bool powered() const { return powered_; }
    bool unplugged() const { return unplugged_; }
    // When a pad pulled out for a while is plugged in again; kNever if it is in, or out for good.
    time_us returns_at() const { return returns_at_; }
    bool script_running() const { return next_step_ != kNever; }
    int x() const { return x_; }
    int y() const { return y_; }
    unsigned buttons() const { return buttons_; }
    int hellos_answered() const { return hellos_answered_; }
    std::uint64_t bytes_lost() const { return bytes_lost_; }

  private:
    void run_step(time_us t);
    void act(time_us t, int what);
    void execute(time_us t, const Command& c);
    void send(time_us t, const std::vector<std::uint8_t>& bytes);
    void change(time_us t, int x, int y, unsigned buttons);
    void deliver(time_us t, std::uint8_t byte);
    void drop_in_flight(time_us t);
    void power_up(time_us t);
    void plug_in(time_us t);
    bool mute(time_us t) const { return t < mute_until_; }

    Script script_;
    PadOptions options_;
    std::size_t pos_ = 0;
    time_us next_step_ = kNever;
    bool started_ = false;

    bool powered_ = false;
    bool unplugged_ = false;
    time_us returns_at_ = kNever;
    bool host_dtr_ = false; // the host's DTR as last set, seen by whichever pad is plugged in
    bool host_rts_ = false;
    bool answers_ = true;
    // The driver's acts seen, and those the script's awaits have taken, by Act.
    std::uint64_t acts_seen_[kActs] = {};
    std::uint64_t acts_taken_[kActs] = {};
    int awaiting_ = -1; // the Act the script waits for, or -1
    time_us last_purge_ = -kOnePurgeUs;
    std::uint8_t written_[5] = {}; // the host's last bytes, as written, for `await hello`
    int written_len_ = 0;
    time_us now_ = 0;
    time_us mute_until_ = 0;
    int pending_reply_ = -1;
    int hellos_answered_ = 0;
    std::uint32_t rng_;
    int x_ = 0, y_ = 0;
    unsigned buttons_ = 0;
    std::uint8_t window_[5] = {};
    int window_len_ = 0;

    // Times on the wire are kept in thirds of a microsecond, so 8333.33 us a byte is exact.
    std::int64_t to_host_free_3_ = 0;
    std::int64_t from_host_free_3_ = 0;
    std::deque<Arrival> to_host_;
    std::deque<Arrival> from_host_;
    std::uint64_t bytes_lost_ = 0;
};

} // namespace sim

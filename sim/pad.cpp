#include "pad.h"

#include <algorithm>

namespace sim {

namespace {

constexpr std::int64_t kByteTime3 = 25'000;           // 10 bits at 1200 baud, in thirds of a us
constexpr std::int64_t kMaxAhead3 = 256 * kByteTime3; // the script waits for the wire
constexpr std::size_t kMaxUntaken = 65'536;           // arrived bytes nobody took: oldest dropped
constexpr char kIdentity[kReplyBytes + 1] = "CORVANE V1.00\r";

// No byte is reported before its last bit is in: 25,000 thirds give 8334 us and the next byte's
// 50,000 give 16,667, so the rounding does not add up.
time_us micros_of_3(std::int64_t t3) {
    return (t3 + 2) / 3;
} // rounded up

} // namespace

// Bit 6 is set only in the first byte, which marks the start of a frame. X and Y are 7-bit two's
// complement, their top bits in the first byte beside buttons 7 to 10. For x = -1, y = 5 and
// button 1 the frame is C1 BF 85 81.
std::vector<std::uint8_t> encode_frame(int x, int y, unsigned buttons) {
    unsigned xb = static_cast<unsigned>(x) & 0x7F, yb = static_cast<unsigned>(y) & 0x7F;
    return {
        static_cast<std::uint8_t>(0xC0 | ((buttons >> 6) & 0x0F) << 2 | (yb >> 6) << 1 | (xb >> 6)),
        static_cast<std::uint8_t>(0x80 | (xb & 0x3F)),
        static_cast<std::uint8_t>(0x80 | (yb & 0x3F)),
        static_cast<std::uint8_t>(0x80 | (buttons & 0x3F))};
}

std::vector<std::uint8_t> reply_bytes(int n) {
    std::vector<std::uint8_t> out;
    for (int i = 0; i < n; i++)
        out.push_back(static_cast<std::uint8_t>(kIdentity[i % kReplyBytes]));
    return out;
}

Pad::Pad(Script script, PadOptions options)
    : script_(std::move(script)), options_(std::move(options)), rng_(options_.noise_seed) {
    // Xorshift never leaves zero, so a zero seed would make all noise zero bytes.
    if (rng_ == 0) rng_ = 1;
    if (options_.powered_from_start) set_lines(0, true, true);
}

void Pad::set_lines(time_us t, bool dtr, bool rts) {
    advance_to(t);
    bool dtr_changed = dtr != host_dtr_, rts_changed = rts != host_rts_;
    host_dtr_ = dtr;
    host_rts_ = rts;
    if (rts_changed) act(t, kRtsAct);
    if (dtr_changed) act(t, kDtrAct);
    if (!unplugged_ && dtr && !powered_) {
        power_up(t);
    } else if (!unplugged_ && !dtr && powered_) {
        powered_ = false;
        drop_in_flight(t);
    }
    advance_to(t); // a step due now, or one an await let go
}

void Pad::power_up(time_us t) {
    powered_ = true;
    window_len_ = 0;
    if (!started_) {
        started_ = true;
        next_step_ = t;
    }
    send(t, options_.boot_bytes);
}

// A fresh pad in the socket: it knows nothing of what the one before it heard, and draws its
// power from DTR as soon as it is there.
void Pad::plug_in(time_us t) {
    unplugged_ = false;
    returns_at_ = kNever;
    powered_ = false;
    window_len_ = 0;
    pending_reply_ = -1;
    mute_until_ = 0;
    if (host_dtr_) power_up(t);
}

// The driver's act, for the script's awaits: one it waits for lets it go on from now.
void Pad::act(time_us t, int what) {
    acts_seen_[what]++;
    if (awaiting_ == what) {
        awaiting_ = -1;
        acts_taken_[what]++;
        next_step_ = t;
    }
}

void Pad::host_purged(time_us t) {
    advance_to(t);
    bool same = t - last_purge_ < kOnePurgeUs;
    last_purge_ = t;
    if (!same) act(t, kPurgeAct);
    advance_to(t);
}

void Pad::host_write(time_us t, const std::uint8_t* bytes, std::size_t n) {
    advance_to(t);
    if (unplugged_) return; // nothing on the other end any more
    // The hello as the driver writes it (an await starts from the write, which the driver's
    // own time-outs count from, not from its arrival at the pad).
    bool hello = false;
    for (std::size_t i = 0; i < n; i++) {
        if (written_len_ == 5) {
            std::copy(written_ + 1, written_ + 5, written_);
            written_len_ = 4;
        }
        written_[written_len_++] = bytes[i];
        if (written_len_ == 5 && std::equal(written_, written_ + 5, kHello)) {
            written_len_ = 0;
            hello = true;
        }
    }
    for (std::size_t i = 0; i < n; i++) {
        from_host_free_3_ = std::max(from_host_free_3_, t * 3) + kByteTime3;
        from_host_.push_back({micros_of_3(from_host_free_3_), bytes[i]});
    }
    if (hello) {
        act(t, kHelloAct);
        advance_to(t);
    }
}

void Pad::host_purge(time_us t) {
    advance_to(t);
    from_host_.clear();
    // Without this the next write would queue behind bytes that no longer exist; min leaves an
    // already idle line alone.
    from_host_free_3_ = std::min(from_host_free_3_, t * 3);
}

void Pad::apply(time_us t, const Command& c) {
    advance_to(t);
    if (c.op == Op::Wait || c.op == Op::Loop || c.op == Op::Await) return;
    execute(t, c);
}

void Pad::advance_to(time_us t) {
    if (t < now_) t = now_;
    for (;;) {
        time_us h = from_host_.empty() ? kNever : from_host_.front().time;
        time_us s = next_step_;
        time_us r = returns_at_;
        time_us e = std::min({h, s, r});
        if (e > t) break;
        now_ = e;
        if (r <= h && r <= s) {
            plug_in(r); // before the script's next step: it is what the hands do after
        } else if (h <= s) {
            std::uint8_t b = from_host_.front().byte;
            from_host_.pop_front();
            deliver(h, b);
        } else {
            run_step(s);
        }
    }
    now_ = t;
}

time_us Pad::next_event_us() const {
    time_us e = std::min(next_step_, returns_at_);
    if (!from_host_.empty()) e = std::min(e, from_host_.front().time);
    // advance_to does not remove these, so bytes left untaken hold the result at their arrival
    // time, even once that is past.
    if (!to_host_.empty()) e = std::min(e, to_host_.front().time);
    return e;
}

void Pad::take_arrived(time_us t, std::vector<Arrival>& out) {
    while (!to_host_.empty() && to_host_.front().time <= t) {
        out.push_back(to_host_.front());
        to_host_.pop_front();
    }
}

void Pad::run_step(time_us t) {
    if (pos_ >= script_.commands.size()) {
        next_step_ = kNever;
        return;
    }
    const Command& c = script_.commands[pos_];
    bool sends = c.op == Op::Raw || c.op == Op::Noise || c.op == Op::Stick || c.op == Op::Press ||
                 c.op == Op::Release;
    // Keep the script within a few hundred bytes of the wire, so the queue stays bounded.
    if (sends && to_host_free_3_ - t * 3 > kMaxAhead3) {
        next_step_ = micros_of_3(to_host_free_3_ - kMaxAhead3);
        return;
    }
    pos_++;
    next_step_ = t;
    switch (c.op) {
    case Op::Wait:
        next_step_ = t + time_us(c.a) * 1000 + c.b;
        break;
    case Op::Silence:
        execute(t, c);
        next_step_ = t + time_us(c.a) * 1000;
        break;
    case Op::Loop:
        pos_ = 0;
        break;
    case Op::Await: {
        int what = c.a;
        bool visible = what == kPurgeAct ? options_.sees_purges
                       : what == kHelloAct ? true
                                           : options_.sees_lines;
        if (!visible) break;
        if (acts_taken_[what] < acts_seen_[what]) {
            acts_taken_[what]++; // it came already: go on at once
            break;
        }
        awaiting_ = what; // act() lets the script go on
        next_step_ = kNever;
        return;
    }
    case Op::Unplug:
        execute(t, c);
        // Out for good, the script ends; out for a while, it goes on once the pad is back.
        next_step_ = c.a == kForGood ? kNever : t + time_us(c.a) * 1000;
        break;
    default:
        execute(t, c);
        break;
    }
    if (pos_ >= script_.commands.size() && next_step_ == t) next_step_ = kNever;
}

void Pad::execute(time_us t, const Command& c) {
    switch (c.op) {
    case Op::Stick:
        change(t, c.a, c.b, buttons_);
        break;
    case Op::Press:
        change(t, x_, y_, buttons_ | 1u << (c.a - 1));
        break;
    case Op::Release:
        change(t, x_, y_, buttons_ & ~(1u << (c.a - 1)));
        break;
    case Op::Raw:
        send(t, c.bytes);
        break;
    case Op::Noise: {
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < c.a; i++) {
            rng_ ^= rng_ << 13; // xorshift32: the same noise on every run
            rng_ ^= rng_ >> 17;
            rng_ ^= rng_ << 5;
            bytes.push_back(static_cast<std::uint8_t>(rng_ >> 24));
        }
        send(t, bytes);
        break;
    }
    case Op::Silence:
        mute_until_ = std::max(mute_until_, t + time_us(c.a) * 1000);
        break;
    case Op::Reply:
        pending_reply_ = c.a;
        break;
    case Op::Unplug:
        unplugged_ = true;
        powered_ = false;
        drop_in_flight(t);
        from_host_.clear();
        returns_at_ = c.a == kForGood ? kNever : t + time_us(c.a) * 1000;
        break;
    case Op::Answer:
        answers_ = c.a != 0;
        break;
    case Op::Wait:
    case Op::Loop:
    case Op::Await:
        break;
    }
}

void Pad::change(time_us t, int x, int y, unsigned buttons) {
    if (x == x_ && y == y_ && buttons == buttons_) return;
    x_ = x;
    y_ = y;
    buttons_ = buttons;
    send(t, encode_frame(x, y, buttons));
}

void Pad::send(time_us t, const std::vector<std::uint8_t>& bytes) {
    // Silence counts when a byte is queued, not when it arrives: bytes already on the wire still
    // reach the host.
    if (!powered_ || unplugged_ || mute(t)) {
        bytes_lost_ += bytes.size();
        return;
    }
    for (std::uint8_t b : bytes) {
        to_host_free_3_ = std::max(to_host_free_3_, t * 3) + kByteTime3;
        to_host_.push_back({micros_of_3(to_host_free_3_), b});
    }
    while (to_host_.size() > kMaxUntaken) {
        to_host_.pop_front();
        bytes_lost_++;
    }
}

void Pad::deliver(time_us t, std::uint8_t byte) {
    if (!powered_ || unplugged_) return;
    if (window_len_ == 5) {
        std::copy(window_ + 1, window_ + 5, window_);
        window_len_ = 4;
    }
    window_[window_len_++] = byte;
    if (window_len_ < 5 || !std::equal(window_, window_ + 5, kHello)) return;
    window_len_ = 0;
    if (mute(t) || !answers_) return;
    int n = pending_reply_ >= 0 ? pending_reply_ : kReplyBytes;
    pending_reply_ = -1;
    hellos_answered_++;
    send(t, reply_bytes(n));
}

void Pad::drop_in_flight(time_us t) {
    // Arrival times rise along the queue, so only its tail can still be on the wire; bytes that
    // arrived by t stay for take_arrived.
    while (!to_host_.empty() && to_host_.back().time > t) {
        to_host_.pop_back();
        bytes_lost_++;
    }
    to_host_free_3_ = std::min(to_host_free_3_, t * 3);
}

} // namespace sim

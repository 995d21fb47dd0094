// The sim backend: the pad model behind a port, every wait on the clock backend.
#include "backends/serial/sim_backend.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <mutex>

namespace platform {

namespace {

// Puts a simulated pad behind a serial port, with one State that the backend and its open port
// share under a single mutex. Port calls that depend on the pad first pull what has arrived by the
// current clock time into the input queue, then act and log an event. Blocked reads and writes
// sleep on one condition until the pad's next event or their deadline, so code that changes what
// they wait for must notify it. One port is open at a time; closing it lowers the lines and lets
// the next open succeed.
constexpr std::size_t kLogLimit = 65'536;
// Both histories drop their oldest entry at the limit, so a long run keeps bounded memory and the
// newest entries.
constexpr std::size_t kWrittenLimit = 65'536;

} // namespace

// Held by shared_ptr from the backend and from the port, so a port that outlives the backend still
// has its mutex and pad.
struct SimSerialBackend::State {
    State(sim::Script script, sim::PadOptions options)
        : pad(std::move(script), std::move(options)) {}

    std::mutex mutex;
    ClockCondition changed; // anything a waiting read or write may care about
    sim::Pad pad;
    bool open = false;
    // Only open() checks this; moving it later does not take away a port that is already open.
    clock_us present_from = 0;
    Lines lines;
    std::deque<sim::Arrival> input; // received, not yet read
    std::size_t input_limit = kDefaultQueueBytes;
    std::size_t output_limit = kDefaultQueueBytes;
    // A read compares this with the value it saw at its start. As a counter it needs no reset, and
    // a purge made before the read began cannot end that read.
    std::uint64_t read_gen = 0;  // bumped by an input purge, to end a read in progress
    std::uint64_t write_gen = 0; // bumped by an output purge
    std::uint64_t overruns = 0;
    std::deque<BYTE> written;
    int purges = 0;
    std::deque<SimEvent> log;
    // Reused by pull() to avoid an allocation per call; valid only under the mutex.
    std::vector<sim::Arrival> scratch;

    // Moves what reached the port by now from the wire into the input queue. A full queue
    // drops what comes, as a UART does when nobody reads it.
    void pull(clock_us now) {
        // The caller holds the mutex: this moves the model, the scratch list and the queue
        // together.
        pad.advance_to(now);
        scratch.clear();
        pad.take_arrived(now, scratch);
        for (const auto& a : scratch) {
            // With a limit of 16 and 14 bytes queued, five arrivals queue two and count three
            // overruns.
            if (input.size() < input_limit)
                input.push_back(a);
            else
                overruns++;
        }
    }

    void record(SimEvent::Kind kind, clock_us start, DWORD arg = 0, DWORD count = 0) {
        // Equality is enough, since this is the one place the log grows, one event at a time.
        if (log.size() == kLogLimit) log.pop_front();
        log.push_back(SimEvent{kind, now_us(), start, arg, count});
    }

    void set_lines(clock_us now, bool dtr, bool rts) {
        // Unchanged lines neither reach the pad nor wake anybody, so the pad sees only real
        // changes.
        if (dtr == lines.dtr && rts == lines.rts) return;
        lines = {dtr, rts};
        pad.set_lines(now, dtr, rts);
        changed.notify_all();
    }
};

namespace {

// Each operation checks closed_ under the state's mutex before it acts, because a newer port may
// by then be open on the same state.
class SimPort final : public SerialPort {
  public:
    explicit SimPort(std::shared_ptr<SimSerialBackend::State> s) : s_(std::move(s)) {}
    // Without this, a port dropped without close() would leave the state marked open and later
    // opens would be refused.
    ~SimPort() override { close(); }

    DWORD configure(const DCB& dcb) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (closed_) return ERROR_INVALID_HANDLE;
        clock_us now = now_us();
        s_->pull(now);
        s_->record(SimEvent::Configure, now, dcb.BaudRate);
        // Any setting but DISABLE raises the line, handshake included. The baud rate goes to the
        // log alone.
        s_->set_lines(now, dcb.fDtrControl != DTR_CONTROL_DISABLE,
                      dcb.fRtsControl != RTS_CONTROL_DISABLE);
        return NO_ERROR;
    }

    DWORD set_queues(DWORD in_bytes, DWORD out_bytes) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (closed_) return ERROR_INVALID_HANDLE;
        s_->record(SimEvent::Queues, now_us(), in_bytes, out_bytes);
        s_->input_limit = in_bytes;
        s_->output_limit = out_bytes;
        // The newest bytes go, as on a full queue: ten queued bytes cut to a limit of four keep
        // the first four. These are not counted as overruns.
        while (s_->input.size() > s_->input_limit)
            s_->input.pop_back();
        return NO_ERROR;
    }

    DWORD purge(DWORD flags) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (closed_) return ERROR_INVALID_HANDLE;
        clock_us now = now_us();
        // Pulled before the clear, so bytes that have already arrived are discarded too and do not
        // turn up in the next read.
        s_->pull(now);
        if (flags & PURGE_RXCLEAR) s_->input.clear();
        if (flags & (PURGE_RXCLEAR | PURGE_RXABORT)) s_->read_gen++;
        if (flags & PURGE_TXCLEAR) s_->pad.host_purge(now);
        s_->pad.host_purged(now);
        if (flags & (PURGE_TXCLEAR | PURGE_TXABORT)) s_->write_gen++;
        s_->purges++;
        s_->record(SimEvent::Purge, now, flags);
        // Sleeping calls notice the new generation only once woken.
        s_->changed.notify_all();
        return NO_ERROR;
    }

    DWORD escape(DWORD func) override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        if (closed_) return ERROR_INVALID_HANDLE;
        clock_us now = now_us();
        s_->pull(now);
        s_->record(SimEvent::Escape, now, func);
        // Checked after the record, so a refused call is still in the log, and the lines stay as
        // they were.
        if (s_->pad.unplugged()) return ERROR_DEV_NOT_EXIST;
        SimSerialBackend::Lines l = s_->lines;
        switch (func) {
        case SETRTS:
            l.rts = true;
            break;
        case CLRRTS:
            l.rts = false;
            break;
        case SETDTR:
            l.dtr = true;
            break;
        case CLRDTR:
            l.dtr = false;
            break;
        default:
            return NO_ERROR; // break and XON/XOFF: nothing the pad notices
        }
        s_->set_lines(now, l.dtr, l.rts);
        return NO_ERROR;
    }

    IoResult read(BYTE* buffer, DWORD n, const ReadTiming& timing) override {
        // Taken before the state's mutex and kept for the whole read, so two reads never share out
        // one stream. The waits release only the state's mutex, which lets close() and purge() in.
        std::unique_lock<std::mutex> serial(read_mutex_);
        std::unique_lock<std::mutex> lock(s_->mutex);
        IoResult r;
        if (closed_) {
            r.error = ERROR_INVALID_HANDLE;
            return r;
        }
        const clock_us start = now_us();
        // A sum that would pass kForever is clamped to it instead of overflowing.
        const clock_us total_deadline =
            timing.total_us == kForever || start > kForever - timing.total_us
                ? kForever
                : start + timing.total_us;
        const std::uint64_t gen = s_->read_gen;
        clock_us last_byte = start;
        for (;;) {
            clock_us now = now_us();
            s_->pull(now);
            // Queued bytes are taken before the close, purge and unplug checks, so those do not
            // cost the caller bytes that fit the buffer.
            while (r.count < n && !s_->input.empty()) {
                buffer[r.count++] = s_->input.front().byte;
                // A byte that came before the read counts from the read's start: one from 1000 us,
                // read at 5000 us with a 20000 us interval, gives a deadline of 25000, not 21000.
                last_byte = std::max(start, s_->input.front().time);
                s_->input.pop_front();
            }
            if (r.count == n || (timing.on_first_byte && r.count > 0)) break;
            if (closed_) {
                r.error = ERROR_OPERATION_ABORTED;
                break;
            }
            if (s_->read_gen != gen) break; // purged: return what we had
            bool failed = s_->pad.unplugged();
            if (timing.at_once) {
                if (failed) r.error = ERROR_DEV_NOT_EXIST;
                break;
            }
            clock_us deadline = total_deadline;
            // The interval runs only after a first byte. On an unplugged pad it is ignored, and
            // the read waits out its total time-out before it reports the error.
            if (!failed && r.count > 0 && timing.interval_us > 0)
                deadline = std::min(deadline, last_byte + timing.interval_us);
            if (now >= deadline) {
                if (failed) r.error = ERROR_DEV_NOT_EXIST;
                break;
            }
            clock_us wake = failed ? deadline : std::min(deadline, s_->pad.next_event_us());
            // At least one microsecond ahead, so the loop cannot spin at one instant when the
            // pad's next event is already due.
            s_->changed.wait_until(lock, std::max(wake, now + 1));
        }
        if (r.count > 0) r.since_last_byte_us = now_us() - last_byte;
        s_->record(SimEvent::Read, start, n, r.count);
        return r;
    }

    IoResult write(const BYTE* buffer, DWORD n, clock_us limit_us) override {
        // Keeps the chunks of two writes from mixing; separate from the read's mutex, so a waiting
        // read does not block a write.
        std::unique_lock<std::mutex> serial(write_mutex_);
        std::unique_lock<std::mutex> lock(s_->mutex);
        IoResult r;
        if (closed_) {
            r.error = ERROR_INVALID_HANDLE;
            return r;
        }
        const clock_us start = now_us();
        const clock_us deadline = limit_us == kForever ? kForever : start + limit_us;
        const std::uint64_t gen = s_->write_gen;
        // Ends once all bytes are handed to the pad's queue, not once they are sent; a write of
        // zero bytes is only logged.
        while (r.count < n) {
            clock_us now = now_us();
            s_->pull(now);
            if (closed_) {
                r.error = ERROR_OPERATION_ABORTED;
                break;
            }
            if (s_->pad.unplugged()) {
                r.error = ERROR_DEV_NOT_EXIST;
                break;
            }
            if (s_->write_gen != gen) break; // output purged
            std::size_t pending = s_->pad.host_pending();
            if (pending < s_->output_limit) {
                // With a limit of 16 and 10 bytes pending, a write of 20 hands over 6 and then
                // waits for room.
                DWORD chunk = static_cast<DWORD>(
                    std::min<std::size_t>(n - r.count, s_->output_limit - pending));
                s_->pad.host_write(now, buffer + r.count, chunk);
                for (DWORD i = 0; i < chunk; i++) {
                    if (s_->written.size() == kWrittenLimit) s_->written.pop_front();
                    s_->written.push_back(buffer[r.count + i]);
                }
                r.count += chunk;
                s_->changed.notify_all(); // a reply may now come sooner than a read expects
                continue;
            }
            // Tested only when there is no room, so a zero limit still moves what fits.
            if (now >= deadline) {
                r.error = ERROR_TIMEOUT;
                break;
            }
            s_->changed.wait_until(lock,
                                   std::min(deadline, std::max(s_->pad.next_event_us(), now + 1)));
        }
        s_->record(SimEvent::Write, start, n, r.count);
        return r;
    }

    void close() override {
        std::lock_guard<std::mutex> lock(s_->mutex);
        // Makes a second close harmless, such as the destructor's after an explicit one.
        if (closed_) return;
        closed_ = true;
        clock_us now = now_us();
        // Brings the pad up to now before it sees the lines drop.
        s_->pull(now);
        s_->set_lines(now, false, false);
        s_->input.clear();
        s_->open = false;
        s_->record(SimEvent::Close, now);
        // Wakes blocked calls, which find closed_ set and end with ERROR_OPERATION_ABORTED if
        // still incomplete.
        s_->changed.notify_all();
    }

  private:
    std::shared_ptr<SimSerialBackend::State> s_;
    std::mutex read_mutex_;
    std::mutex write_mutex_;
    // Belongs to this port, while the state's open flag passes on to the next one.
    bool closed_ = false; // guarded by the state's mutex
};

const char* kind_name(SimEvent::Kind k) {
    // Indexed by SimEvent::Kind, so the order must match the enum.
    static const char* const names[] = {"open",   "open-failed", "close", "configure", "purge",
                                        "escape", "read",        "write", "queues"};
    return names[k];
}

} // namespace

std::string describe(const SimEvent& e) {
    char line[96];
    // Milliseconds with three decimals: 1234567 us, a read asking 8 and getting 3, prints
    // "1234.567 read 8 3".
    std::snprintf(line, sizeof line, "%lld.%03lld %s %u %u",
                  static_cast<long long>(e.time_us / 1000),
                  static_cast<long long>(e.time_us % 1000), kind_name(e.kind), e.arg, e.count);
    return line;
}

SimSerialBackend::SimSerialBackend(sim::Script script, sim::PadOptions options)
    : state_(std::make_shared<State>(std::move(script), std::move(options))) {}

SimSerialBackend::~SimSerialBackend() = default;

std::shared_ptr<SerialPort> SimSerialBackend::open(DWORD& error) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    clock_us now = now_us();
    if (now < state_->present_from) {
        state_->record(SimEvent::OpenFailed, now, ERROR_FILE_NOT_FOUND);
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (state_->open) {
        state_->record(SimEvent::OpenFailed, now, ERROR_ACCESS_DENIED);
        error = ERROR_ACCESS_DENIED;
        return nullptr;
    }
    state_->open = true;
    state_->pull(now);
    // What arrived while no port was open is pulled and then dropped, so a new port starts with an
    // empty queue.
    state_->input.clear();
    // Sizes set through an earlier port do not carry over.
    state_->input_limit = state_->output_limit = kDefaultQueueBytes;
    state_->record(SimEvent::Open, now);
    DCB d = default_dcb();
    state_->set_lines(now, d.fDtrControl != DTR_CONTROL_DISABLE,
                      d.fRtsControl != RTS_CONTROL_DISABLE);
    error = NO_ERROR;
    return std::make_shared<SimPort>(state_);
}

void SimSerialBackend::present_from(clock_us t) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->present_from = t;
}

void SimSerialBackend::apply(const sim::Command& c) {
    std::lock_guard<std::mutex> lock(state_->mutex);
    clock_us now = now_us();
    // Bytes due before the change are collected first, then the change applies from now.
    state_->pull(now);
    state_->pad.apply(now, c);
    // A sleeping read chose its wake time from the old schedule and must work it out again.
    state_->changed.notify_all();
}

SimSerialBackend::Lines SimSerialBackend::lines() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->lines;
}

bool SimSerialBackend::port_open() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->open;
}

std::vector<BYTE> SimSerialBackend::written() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return {state_->written.begin(), state_->written.end()};
}

int SimSerialBackend::purge_count() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->purges;
}

std::vector<SimEvent> SimSerialBackend::log() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return {state_->log.begin(), state_->log.end()};
}

std::size_t SimSerialBackend::queued() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Counts bytes that are due even if no read has fetched them yet.
    state_->pull(now_us());
    return state_->input.size();
}

namespace {

// Runs f on the pad brought up to the current time.
template <class F> auto at_now(SimSerialBackend::State& s, F f) {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Advances the model without pulling, so looking at the pad leaves the input queue alone.
    s.pad.advance_to(now_us());
    return f(s.pad);
}

} // namespace

int SimSerialBackend::pad_x() {
    return at_now(*state_, [](const sim::Pad& p) { return p.x(); });
}
int SimSerialBackend::pad_y() {
    return at_now(*state_, [](const sim::Pad& p) { return p.y(); });
}
unsigned SimSerialBackend::pad_buttons() {
    return at_now(*state_, [](const sim::Pad& p) { return p.buttons(); });
}
int SimSerialBackend::hellos_answered() {
    return at_now(*state_, [](const sim::Pad& p) { return p.hellos_answered(); });
}

} // namespace platform

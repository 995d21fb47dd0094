// The recording of the line: a port wrapper that turns each call into a line, and the writer.
#include "backends/serial/line_recorder.h"
#include "kernel/backends.h"
#include "kernel/log.h"

#include "recording.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace platform {

std::unique_ptr<LineRecorder> LineRecorder::open(const std::string& path, std::string& error,
                                                 std::size_t buffer_bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<LineRecorder>(new LineRecorder(fd, path, buffer_bytes));
}

LineRecorder::LineRecorder(int fd, std::string path, std::size_t buffer_bytes)
    : fd_(fd), path_(std::move(path)), buffer_bytes_(buffer_bytes) {
    pending_.reserve(buffer_bytes_);
    writer_ = std::thread([this] { write_out(); });
}

LineRecorder::~LineRecorder() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    writer_.join();
    ::close(fd_);
}

void LineRecorder::port_opened() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!begun_) {
            begun_ = true;
            origin_us_ = now_us();
            // What the file held before (a recording of an earlier run) goes now, not when the
            // process started: a copy that hands over to a running one never gets here.
            if (ftruncate(fd_, 0) != 0 && errno != EINVAL) {
                failed_ = true;
                log_line(LogLevel::error, "--record " + path_ + ": " + std::strerror(errno));
            }
            std::string header = sim::recording_header();
            pending_ += header;
            added_ += header.size();
        }
    }
    add("open");
}

void LineRecorder::add(std::string_view what, const std::uint8_t* bytes, std::size_t n,
                       clock_us ago_us) {
    clock_us now = now_us();
    std::unique_lock<std::mutex> lock(mutex_);
    if (!begun_ || failed_) return;
    clock_us t = std::max<clock_us>(0, now - ago_us - origin_us_);
    if (dropped_ > 0) {
        std::string gap = sim::recording_line(t, "dropped " + std::to_string(dropped_));
        if (pending_.size() + gap.size() > buffer_bytes_) {
            dropped_++;
            return;
        }
        pending_ += gap;
        added_ += gap.size();
        dropped_ = 0;
    }
    std::string line = sim::recording_line(t, what, bytes, n);
    if (pending_.size() + line.size() > buffer_bytes_) {
        dropped_++;
        bool first = !said_dropping_;
        said_dropping_ = true;
        lock.unlock();
        if (first)
            log_line(LogLevel::error, "--record " + path_ +
                                          ": the file does not keep up; events are dropped "
                                          "(the recording says how many, and where)");
        return;
    }
    pending_ += line;
    added_ += line.size();
    lock.unlock();
    wake_.notify_one();
}

bool LineRecorder::flush(int limit_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t target = added_;
    wake_.notify_one();
    // A file that failed has said so already.
    return written_.wait_for(lock, std::chrono::milliseconds(limit_ms),
                             [&] { return done_ >= target || failed_; });
}

// The writer thread: swaps the buffer out and writes it with the lock let go, so a file that
// blocks holds up nobody but this thread.
void LineRecorder::write_out() {
    std::string out;
    out.reserve(buffer_bytes_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return !pending_.empty() || ending_; });
        if (pending_.empty()) return; // ending, and everything is written
        out.swap(pending_);
        lock.unlock();
        std::size_t at = 0;
        int error = 0;
        while (at < out.size()) {
            ssize_t put = ::write(fd_, out.data() + at, out.size() - at);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                error = put < 0 ? errno : EIO;
                break;
            }
            at += static_cast<std::size_t>(put);
        }
        if (error)
            log_line(LogLevel::error, "--record " + path_ + ": " + std::strerror(error) +
                                          "; the recording ends here");
        std::size_t size = out.size();
        out.clear();
        lock.lock();
        done_ += size;
        if (error) {
            failed_ = true;
            pending_.clear();
        }
        written_.notify_all();
    }
}

namespace {

// One open port, recorded. The lines' levels are kept here, so that only changes are written:
// a port opens with both raised (default_dcb) and closes with both lowered.
class RecordingPort final : public SerialPort {
  public:
    RecordingPort(std::shared_ptr<SerialPort> inner, LineRecorder& recorder)
        : inner_(std::move(inner)), rec_(recorder) {
        rec_.port_opened();
        set_lines(true, true);
    }

    DWORD configure(const DCB& dcb) override {
        DWORD e = inner_->configure(dcb);
        if (e == NO_ERROR)
            set_lines(dcb.fDtrControl != DTR_CONTROL_DISABLE,
                      dcb.fRtsControl != RTS_CONTROL_DISABLE);
        return e;
    }
    DWORD set_queues(DWORD in_bytes, DWORD out_bytes) override {
        return inner_->set_queues(in_bytes, out_bytes);
    }
    DWORD purge(DWORD flags) override {
        DWORD e = inner_->purge(flags);
        if (e == NO_ERROR) rec_.add(sim::purge_words(flags));
        return e;
    }
    DWORD escape(DWORD func) override {
        DWORD e = inner_->escape(func);
        if (e != NO_ERROR) return e;
        std::lock_guard<std::mutex> lock(lines_mutex_);
        if (func == SETDTR || func == CLRDTR) set_line_locked("dtr", dtr_, func == SETDTR);
        if (func == SETRTS || func == CLRRTS) set_line_locked("rts", rts_, func == SETRTS);
        return e;
    }
    IoResult read(BYTE* buffer, DWORD n, const ReadTiming& timing) override {
        IoResult r = inner_->read(buffer, n, timing);
        if (r.count > 0) rec_.add("read", buffer, r.count, r.since_last_byte_us);
        // A read cut short by a close (or on a closed handle) tells nothing of the line.
        bool aborted = r.error == ERROR_OPERATION_ABORTED || r.error == ERROR_INVALID_HANDLE;
        if (!r.ok() && !aborted)
            rec_.add("failed");
        else if (r.ok() && r.count == 0)
            rec_.add("timeout");
        return r;
    }
    IoResult write(const BYTE* buffer, DWORD n, clock_us limit_us) override {
        IoResult r = inner_->write(buffer, n, limit_us);
        if (r.count > 0) rec_.add("write", buffer, r.count);
        return r;
    }
    void close() override {
        if (closed_.exchange(true)) return inner_->close();
        inner_->close();
        set_lines(false, false);
        rec_.add("close");
    }

  private:
    void set_lines(bool dtr, bool rts) {
        std::lock_guard<std::mutex> lock(lines_mutex_);
        set_line_locked("dtr", dtr_, dtr);
        set_line_locked("rts", rts_, rts);
    }
    void set_line_locked(const char* name, bool& level, bool up) {
        if (level == up) return;
        level = up;
        rec_.add(std::string(name) + (up ? " 1" : " 0"));
    }

    const std::shared_ptr<SerialPort> inner_;
    LineRecorder& rec_;
    std::mutex lines_mutex_;
    bool dtr_ = false, rts_ = false; // guarded by lines_mutex_
    std::atomic<bool> closed_{false};
};

LineRecorder* g_recorder = nullptr; // the process's, from start-up on; never freed

} // namespace

std::shared_ptr<SerialPort> RecordingSerialBackend::open(DWORD& error) {
    std::shared_ptr<SerialPort> port = inner_.open(error);
    if (!port) return nullptr;
    return std::make_shared<RecordingPort>(std::move(port), recorder_);
}

bool record_serial_line(const std::string& path, std::string& error) {
    std::unique_ptr<LineRecorder> recorder = LineRecorder::open(path, error);
    if (!recorder) {
        error = "--record " + error;
        return false;
    }
    // Both live to the end of the process, as the backend table's entries do.
    g_recorder = recorder.release();
    auto* backend = new RecordingSerialBackend(backends().serial.get(), *g_recorder);
    backends().serial.exchange(backend);
    return true;
}

void end_serial_recording() {
    if (g_recorder && !g_recorder->flush(1000))
        log_line(LogLevel::error, "--record: the end of the recording could not be written");
}

} // namespace platform

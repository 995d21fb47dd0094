// --record FILE: every port the serial backend in use opens passes through a recording port,
// which writes the line's traffic, with times, into FILE in the text form of sim/recording.h
// (what was read and written, DTR and RTS, purges, reads that timed out or failed). Whatever
// the backend is (a tty, the simulated pad), the recording is the same.
//
// The port's callers (the reader thread, real-time where allowed) never wait for the file: a
// call formats its line and appends it to a bounded buffer that a writer thread of its own
// empties into the file. A file that falls behind (a slow disk, a pipe nobody reads) fills the
// buffer; lines that find no room are dropped and counted, the log says so once, and the file
// gets a `dropped N` line where they were. The file is made 0600 (it is a log of what the user
// did with the pad, to be shared only on purpose); an existing file keeps its mode. It is
// emptied only when the port first opens, so a second copy, which hands over to the first
// before that, leaves the first one's recording alone.
#pragma once

#include "comm/serial_backend.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class LineRecorder {
  public:
    // Opens (or makes) the file, without emptying it yet; null and "PATH: reason" if it cannot.
    static std::unique_ptr<LineRecorder> open(const std::string& path, std::string& error,
                                              std::size_t buffer_bytes = kBufferBytes);
    ~LineRecorder(); // writes what is pending, then ends the writer
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    // The lines a port adds, from any thread, without waiting for the file. The first open
    // empties the file and writes the header; times count from it.
    void port_opened();
    void add(std::string_view what, const std::uint8_t* bytes = nullptr, std::size_t n = 0,
             clock_us ago_us = 0);
    // Waits, at most `limit_ms` of real time, until every line added so far is in the file (or
    // writing it has failed, which the log has said): false when the time ran out.
    bool flush(int limit_ms);

    static constexpr std::size_t kBufferBytes = 256 * 1024; // minutes of a busy line

  private:
    LineRecorder(int fd, std::string path, std::size_t buffer_bytes);
    void write_out();

    const int fd_;
    const std::string path_;
    const std::size_t buffer_bytes_;
    std::mutex mutex_;
    std::condition_variable wake_;    // the writer: lines to write, or the end
    std::condition_variable written_; // flush(): the writer has written some
    std::string pending_;             // guarded by mutex_
    bool begun_ = false;              // the first open has emptied the file
    clock_us origin_us_ = 0;
    std::uint64_t added_ = 0, done_ = 0; // bytes given to the file, and written (or given up)
    std::uint64_t dropped_ = 0;          // lines with no room, not yet said in the file
    bool said_dropping_ = false, failed_ = false, ending_ = false;
    std::thread writer_;
};

// The serial backend that records: its ports are `inner`'s, recorded.
class RecordingSerialBackend final : public SerialBackend {
  public:
    RecordingSerialBackend(SerialBackend& inner, LineRecorder& recorder)
        : inner_(inner), recorder_(recorder) {}
    std::shared_ptr<SerialPort> open(DWORD& error) override;
    std::string describe() const override { return inner_.describe() + " (recorded)"; }

  private:
    SerialBackend& inner_;
    LineRecorder& recorder_;
};

// Start-up: records the backend in the table's serial entry for the rest of the process;
// false with "--record PATH: reason" when the file cannot be had.
bool record_serial_line(const std::string& path, std::string& error);
// Process end: the recording written out, at most a second; said in one line if it cannot be.
void end_serial_recording();

} // namespace platform

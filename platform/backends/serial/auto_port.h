// --com1 auto: which device "COM1:" is at this moment. udev names each USB serial adapter in
// /dev/serial/by-id; the one adapter there is the pad's, and without one (or with several,
// when naming the pad's is the user's choice) the built-in serial port is taken.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>

namespace platform {

// Where --com1 auto looks: udev's folder of stable adapter names, and the port taken when that
// folder does not hold exactly one adapter. Tests point both at their own.
struct AutoPort {
    std::string by_id_dir = "/dev/serial/by-id";
    std::string fallback = "/dev/ttyS0";
};

// What --com1 auto means at this moment: the one entry of by_id_dir that leads to a character
// device, or the fallback when there are none or several (then naming one is the user's
// choice). `adapters` gets the number of adapters seen.
std::string choose_auto_port(const AutoPort& where, std::size_t* adapters = nullptr);

// choose_auto_port for a port that is opened again and again (the reader retries every 100 ms
// while nothing opens): the folder is read again only when it has changed since the last look.
// Thread-safe.
class AutoPortChooser {
  public:
    explicit AutoPortChooser(AutoPort where) : where_(std::move(where)) {}
    const AutoPort& where() const { return where_; }
    // What choose_auto_port says now; `adapters` gets the number of adapters seen.
    std::string choose(std::size_t* adapters);

  private:
    const AutoPort where_;
    std::mutex mutex_;
    // The last look at the by-id folder, and what it gave; guarded by mutex_.
    struct FolderLook {
        bool valid = false; // the folder has not changed since: its choice holds
        bool exists = false;
        unsigned long device = 0, inode = 0;
        long long ctime_s = 0, ctime_ns = 0;
        std::string choice;
        std::size_t adapters = 0;
    } look_;
};

} // namespace platform

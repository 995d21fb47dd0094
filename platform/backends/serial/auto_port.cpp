// --com1 auto's choice: a look at the by-id folder, and the cache that spares the reader's
// retries a read of the folder each.
#include "backends/serial/auto_port.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include <sys/stat.h>
#include <time.h>

namespace platform {

namespace {

// choose_auto_port; `settled` false when an entry was passed over as leading nowhere, which
// can change without the folder changing (a link made before its device node).
std::string scan_auto_port(const AutoPort& where, std::size_t* adapters, bool* settled) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    *settled = true;
    for (fs::directory_iterator it(where.by_id_dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().rfind('.', 0) == 0) continue;
        // A link left dangling for a moment while an adapter goes is no adapter.
        std::error_code status_ec;
        if (fs::is_character_file(it->path(), status_ec))
            found.push_back(it->path().string());
        else
            *settled = false;
    }
    if (adapters) *adapters = found.size();
    return found.size() == 1 ? found.front() : where.fallback;
}

} // namespace

std::string choose_auto_port(const AutoPort& where, std::size_t* adapters) {
    bool settled;
    return scan_auto_port(where, adapters, &settled);
}

// One stat of the folder per attempt; the folder is read again when it is another folder or
// its change time moved (an entry made, removed or renamed, or its mode changed). A folder
// changed within the last second or two is read every time: two changes within one tick of
// the file system's clock leave the same time behind.
std::string AutoPortChooser::choose(std::size_t* adapters) {
    struct stat st;
    bool exists = ::stat(where_.by_id_dir.c_str(), &st) == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    FolderLook& l = look_;
    bool same = l.valid && exists == l.exists &&
                (!exists || (st.st_dev == l.device && st.st_ino == l.inode &&
                             st.st_ctim.tv_sec == l.ctime_s && st.st_ctim.tv_nsec == l.ctime_ns));
    if (!same) {
        bool settled = true;
        l.choice = exists ? scan_auto_port(where_, &l.adapters, &settled) : where_.fallback;
        if (!exists) l.adapters = 0;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        bool quiet_since = !exists || now.tv_sec - st.st_ctim.tv_sec > 1;
        l.valid = settled && quiet_since;
        l.exists = exists;
        l.device = exists ? st.st_dev : 0;
        l.inode = exists ? st.st_ino : 0;
        l.ctime_s = exists ? st.st_ctim.tv_sec : 0;
        l.ctime_ns = exists ? st.st_ctim.tv_nsec : 0;
    }
    *adapters = l.adapters;
    return l.choice;
}

} // namespace platform

// The port's lines of `corvane --doctor`.
#include "backends/serial/port_diagnosis.h"

#include "backends/serial/tty_port.h"

#include <dirent.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace platform {

namespace {

// Builds the doctor's report on the serial port by resolving the --com1 value to a device, then
// testing that device in stages, where most failures end the report at once. Existence, device
// type and permission come first, then a walk of the proc folder for processes that hold it, and
// last a trial open by the tty driver. The walk can miss processes of other users, so the trial
// open and the table of usual holders cover what it could not see. Each wrong line joins the
// device, the reason and a mend the user can type.
constexpr const char* kRulesMend =
    "install the udev rules (sudo cp packaging/60-corvane.rules /etc/udev/rules.d/ && sudo "
    "udevadm control --reload && sudo udevadm trigger), which let the user at the seat open "
    "the adapter (uaccess)";

// Picks the process folders out of proc, and the descriptors out of an fd folder: "1234" passes,
// while ".", "self" and an empty name do not.
bool all_digits(const char* name) {
    if (!*name) return false;
    for (const char* c = name; *c; ++c)
        if (*c < '0' || *c > '9') return false;
    return true;
}

// A process that ended meanwhile has no comm file; the name is then empty, which matches no usual
// holder.
std::string comm_of(const std::string& proc, const std::string& pid) {
    std::ifstream in(proc + "/" + pid + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

// The usual holders of a serial port, where they run: the braille display daemon takes
// adapters on several common chips, ModemManager probes every new tty with AT commands.
struct UsualHolder {
    // Compared whole with the kernel's comm, which holds at most 15 characters, so a longer name
    // put here would never match.
    const char* comm;
    const char* mend;
};
constexpr UsualHolder kUsualHolders[] = {
    {"brltty", "sudo apt remove brltty (or sudo systemctl mask brltty-udev.service "
               "brltty.service) and plug the adapter in again"},
    {"ModemManager", "sudo systemctl stop ModemManager; the udev rules 60-corvane.rules keep it "
                     "off the adapter for good"},
};

// Null means the name is not in the table; otherwise the text is a literal that lives as long as
// the program.
const char* usual_mend(const std::string& comm) {
    for (const auto& h : kUsualHolders)
        if (comm == h.comm) return h.mend;
    return nullptr;
}

// The usual holders that run now (their comm is readable even where their files are not).
std::vector<PortHolder> usual_holders_running(const std::string& proc) {
    std::vector<PortHolder> found;
    DIR* dir = opendir(proc.c_str());
    if (!dir) return found;
    while (dirent* entry = readdir(dir)) {
        if (!all_digits(entry->d_name)) continue;
        std::string comm = comm_of(proc, entry->d_name);
        if (usual_mend(comm)) found.push_back({std::atol(entry->d_name), comm});
    }
    closedir(dir);
    return found;
}

// A gid without a group entry, or one whose entry does not fit the buffer, comes back as its
// number. The name points into the local buffer, so it has to be copied into the returned string.
std::string group_name(gid_t gid) {
    struct group entry;
    struct group* found = nullptr;
    char buffer[4096];
    if (getgrgid_r(gid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

// Why this user may not open the device, with the mend; empty when it may.
std::string access_refusal(const std::string& device, const struct stat& st) {
    // The kernel is asked rather than the mode bits compared, because an ACL such as uaccess sets
    // can grant access that owner and group do not show.
    if (access(device.c_str(), R_OK | W_OK) == 0) return "";
    // Kept at once, since the later calls may overwrite errno.
    int err = errno;
    if (err != EACCES && err != EPERM) return std::strerror(err);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    std::string group = group_name(st.st_gid);
    std::string why = "this user may not open it (mode " + std::string(mode) + ", group " + group;
    // Joining the group helps only if the group may both read and write: 0660 & 0070 gives 0060
    // and offers usermod, while 0600 or 0640 leaves just the udev rules.
    if ((st.st_mode & S_IRWXG) == (S_IRGRP | S_IWGRP))
        return why + "): sudo usermod -aG " + group + " $USER and log in again, or " + kRulesMend;
    return why + "): " + kRulesMend;
}

// The device --com1 names, and how it was chosen, for the first line; empty device: a row that
// has none.
std::string device_for(const std::string& com1, const AutoPort& where, std::string& how,
                       bool& several) {
    several = false;
    // "tty" and "tty:auto" both end up as "auto", "tty:/dev/ttyUSB0" as "/dev/ttyUSB0"; a value
    // that is then neither "auto" nor an absolute path names no device.
    std::string value = com1;
    if (value == "tty") value = "auto";
    if (value.starts_with("tty:")) value = value.substr(4);
    if (value != "auto") return value.starts_with('/') ? value : "";
    std::size_t adapters = 0;
    std::string device = choose_auto_port(where, &adapters);
    if (adapters == 1)
        how = " (--com1 auto: the one adapter in " + where.by_id_dir + ")";
    else if (adapters == 0)
        how = " (--com1 auto: no adapter in " + where.by_id_dir + ", so the built-in port)";
    else {
        how = " (--com1 auto: " + std::to_string(adapters) + " adapters in " + where.by_id_dir +
              ", so the built-in port)";
        several = true;
    }
    return device;
}

} // namespace

// Compares link texts, so `device` must be the resolved path: a by-id link would match nothing.
// `hidden` counts the processes whose descriptors this user may not list, which tells "nobody
// holds it" from "nobody seen".
std::vector<PortHolder> port_holders(const std::string& device, const std::string& proc,
                                     std::size_t* hidden) {
    std::vector<PortHolder> holders;
    if (hidden) *hidden = 0;
    std::string self = std::to_string(getpid());
    DIR* dir = opendir(proc.c_str());
    if (!dir) return holders;
    while (dirent* entry = readdir(dir)) {
        if (!all_digits(entry->d_name) || entry->d_name == self) continue;
        std::string fd_dir = proc + "/" + entry->d_name + "/fd";
        DIR* fds = opendir(fd_dir.c_str());
        if (!fds) {
            // A process that ended since the folder was read fails with another error and is not
            // counted as hidden.
            if (hidden && (errno == EACCES || errno == EPERM)) ++*hidden;
            continue;
        }
        bool holds = false;
        while (dirent* fd = readdir(fds)) {
            if (!all_digits(fd->d_name)) continue;
            // The link's text is the file's path: no stat, which could wait on a slow file.
            char target[4096];
            // readlinkat writes no terminating zero, so the text is taken by its length. A
            // descriptor closed meanwhile gives -1 and is skipped.
            ssize_t n = readlinkat(dirfd(fds), fd->d_name, target, sizeof target - 1);
            if (n <= 0) continue;
            if (std::string(target, static_cast<std::size_t>(n)) == device) {
                holds = true;
                // One match is enough: a process with the device open twice is listed once.
                break;
            }
        }
        closedir(fds);
        if (holds) holders.push_back({std::atol(entry->d_name), comm_of(proc, entry->d_name)});
    }
    closedir(dir);
    return holders;
}

Diagnoses diagnose_port(const std::string& com1, const PortPlaces& places) {
    std::string how;
    bool several = false;
    std::string device = device_for(com1, places.auto_port, how, several);
    if (device.empty())
        return {diagnosis_ok("port: --com1 " + com1 + " is not a device: nothing to check")};
    std::string named = "port: " + device + how;
    Diagnoses lines;
    // No return here: the built-in port that auto falls back to is still checked, so a second line
    // can follow this one.
    if (several)
        lines.push_back(diagnosis_wrong(named + ": name the pad's adapter: corvane --com1 " +
                                        places.auto_port.by_id_dir + "/NAME (ls " +
                                        places.auto_port.by_id_dir + ")"));
    struct stat st;
    // stat follows links, so a by-id name is judged by the device node behind it.
    if (stat(device.c_str(), &st) != 0) {
        int err = errno;
        lines.push_back(diagnosis_wrong(
            named + ": " + std::strerror(err) +
            ": plug the adapter in (ls /dev/serial/by-id), or name the port: corvane --com1 "
            "DEVICE"));
        return lines;
    }
    if (!S_ISCHR(st.st_mode)) {
        lines.push_back(diagnosis_wrong(named + ": not a serial device: name the port: corvane "
                                                "--com1 DEVICE"));
        return lines;
    }
    if (std::string why = access_refusal(device, st); !why.empty()) {
        lines.push_back(diagnosis_wrong(named + ": " + why));
        return lines;
    }
    std::error_code ec;
    // Turns a by-id link into the node's own path, such as /dev/ttyUSB0, the form the descriptor
    // links show.
    std::string real = std::filesystem::canonical(device, ec).string();
    if (ec) real = device;
    std::size_t hidden = 0;
    std::vector<PortHolder> holders = port_holders(real, places.proc, &hidden);
    // Holds only when the running copy is the sole holder; with a second process beside it, both
    // are listed as a fault below. A running_copy of 0 matches nobody.
    if (holders.size() == 1 && places.running_copy && holders[0].pid == places.running_copy) {
        lines.push_back(diagnosis_ok(named + ": ok, held by the copy of corvane that runs "
                                             "(process " + std::to_string(holders[0].pid) + ")"));
        return lines;
    }
    if (!holders.empty()) {
        std::string who, mend;
        for (const auto& h : holders) {
            if (!who.empty()) who += ", ";
            who += h.name + " (process " + std::to_string(h.pid) + ")";
            // The first holder with a known mend decides the advice, wherever it stands in the
            // list; kill is suggested only when none has one, and then for the first holder.
            if (mend.empty() && usual_mend(h.name)) mend = usual_mend(h.name);
        }
        if (mend.empty()) mend = "end it (kill " + std::to_string(holders.front().pid) + ")";
        lines.push_back(diagnosis_wrong(named + ": held by " + who + ": " + mend));
        return lines;
    }
    // Nobody this user can see holds it: the driver's own open says whether somebody does.
    std::string refused = tty_open_refusal(device);
    if (refused.empty()) {
        // A usual holder whose files this user cannot see may hold the device without a lock
        // that the open would meet.
        for (const PortHolder& h : usual_holders_running(places.proc)) {
            DIR* fds = opendir((places.proc + "/" + std::to_string(h.pid) + "/fd").c_str());
            // Its descriptors can be listed, so port_holders has already looked through them
            // without finding the device.
            if (fds) {
                closedir(fds);
                continue;
            }
            lines.push_back(diagnosis_wrong(named + ": opens, but " + h.name + " runs (process " +
                                            std::to_string(h.pid) +
                                            "), which this user cannot look into, and it may "
                                            "hold the port: " + usual_mend(h.name)));
            return lines;
        }
        // With several adapters the free port is only the fallback, and an ok would contradict the
        // line already given.
        if (!several) lines.push_back(diagnosis_ok(named + ": ok, this user may open it, and it "
                                                           "is free"));
        return lines;
    }
    std::string line = named + ": busy (" + refused + ")";
    std::vector<PortHolder> usual = usual_holders_running(places.proc);
    // A running usual holder is named ahead of the hidden count, since it comes with a mend of its
    // own; the other two endings leave finding the process to fuser under sudo.
    if (!usual.empty()) {
        line += "; " + usual.front().name + " runs (process " +
                std::to_string(usual.front().pid) + ") and is the usual holder: " +
                usual_mend(usual.front().name);
    } else if (hidden > 0) {
        line += ", by a process this user cannot see: sudo fuser -v " + device;
    } else {
        line += ": see who holds it: sudo fuser -v " + device;
    }
    lines.push_back(diagnosis_wrong(line));
    return lines;
}

} // namespace platform

// corvane-sim: a simulated Corvane on a pseudo-terminal, for running the driver without a pad.
#include "pad.h"
#include "pty_player.h"
#include "recording.h"
#include "script.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Printed whole by --help to standard output with status 0. Its options and exit statuses describe
// what main does, so a change to either has to be made here as well.
const char kHelp[] =
    "usage: corvane-sim [--boot HEX] [--link PATH] [SCRIPT | --replay FILE]\n"
    "\n"
    "Opens a pseudo-terminal, prints the path of its slave on the first line of standard\n"
    "output, and plays a Corvane pad on it at 1200 baud: it answers the driver's hello with\n"
    "14 bytes and sends a 4-byte frame on every change of stick or buttons. Start the driver\n"
    "with that path:  corvane --com1 /dev/pts/N\n"
    "\n"
    "With SCRIPT it plays the script (see below); without, it follows keys typed on its\n"
    "terminal: the arrows move the stick a notch (centre, then full deflection), space centres\n"
    "it, 1-9 and 0 press or release Buttons 1-10, q quits. The terminal is put back as it was\n"
    "on exit. A pseudo-terminal carries no DTR, so the pad counts as powered from the start.\n"
    "\n"
    "  --replay FILE  answer the driver as the pad of a recording did (corvane --record\n"
    "               FILE): each stretch of the pad's bytes comes as long after the driver's\n"
    "               act before it (its purge, its hello) as it did when recorded, so the\n"
    "               driver, started afresh on this pty, gives the same key events\n"
    "  --boot HEX   bytes the pad sends when it powers up (e.g. --boot 4D33)\n"
    "  --link PATH  keep PATH a symbolic link to the pad's current pseudo-terminal, so that\n"
    "               corvane --com1 PATH finds the pad again after an unplug MS (PATH must\n"
    "               not exist, or be a symbolic link; it is removed on exit)\n"
    "  --help       this text\n"
    "\n"
    "Script lines (# starts a comment):\n"
    "  stick X Y    move the stick; X, Y from -64 to 63 (positive is right and up)\n"
    "  press N      hold Button N (1-10)        release N   let it go\n"
    "  wait MS      let MS milliseconds pass\n"
    "  raw HEX...   send bytes as they are, e.g. raw C0 A1 80 80\n"
    "  noise N      send N random bytes (1-4096)\n"
    "  silence MS   stay mute for MS milliseconds (no frames, no answer to a hello)\n"
    "  reply N      answer the next hello with N bytes instead of 14\n"
    "  unplug       pull the pad out: the pty closes and corvane-sim ends\n"
    "  unplug MS    pull it out for MS milliseconds: the pty closes, then a fresh pad comes\n"
    "               back on a new pseudo-terminal, whose path is printed on a line of its own\n"
    "               (and the --link points at it); the script goes on from there\n"
    "  loop         start again from the top\n"
    "  await WHAT   wait until the driver acts: hello (it wrote the hello) or purge (it\n"
    "               emptied its queues); each await takes the next act not yet taken\n"
    "               (dtr and rts too, which a pty cannot show: they pass at once)\n"
    "  answer off   answer no hello by itself (answer on: again, the default)\n"
    "\n"
    "Exit status: 0 done, 1 a pseudo-terminal (or the link) could not be made, 2 bad\n"
    "arguments or a bad script or recording line (reported as FILE:LINE: reason).\n";

// A signal handler gets no argument of ours, so the player it has to stop is reached through this
// pointer. It stays null until main has opened the player.
sim::PtyPlayer* g_player = nullptr;
termios g_saved_terminal;
// True only while g_saved_terminal holds settings that were really read and then replaced, so the
// restore never writes an unfilled struct.
bool g_terminal_raw = false;

// Only asks the player to stop. Restoring the terminal and removing the link come after run() in
// main, not here.
void on_signal(int) {
    if (g_player) g_player->stop();
}

void restore_terminal() {
    if (g_terminal_raw) tcsetattr(0, TCSANOW, &g_saved_terminal);
    g_terminal_raw = false;
}

// Redraws one status line on stderr, which leaves stdout to the pty paths. The final escape erases
// to the end of the line, or a shorter text would leave the tail of the longer one before it.
void show(const sim::Pad& pad) {
    std::fprintf(stderr, "\rstick (%d,%d) buttons", pad.x(), pad.y());
    // Button n is bit n-1: a mask of 0x201 prints " 1 10".
    for (int n = 1; n <= 10; n++)
        if ((pad.buttons() >> (n - 1)) & 1) std::fprintf(stderr, " %d", n);
    std::fprintf(stderr, "\033[K");
}

// Points `link` at `target` in one step (a new link renamed over the old one), so a driver
// opening it finds the old pty or the new one, never nothing.
bool point_link(const std::string& link, const std::string& target) {
    // The temporary name sits beside the link, e.g. /tmp/pad.new for /tmp/pad, because rename
    // cannot cross file systems. A leftover of that name is removed first, since symlink fails
    // when its path exists.
    std::string fresh = link + ".new";
    ::unlink(fresh.c_str());
    if (::symlink(target.c_str(), fresh.c_str()) != 0) return false;
    // On failure the temporary link is removed and the old link stays as it was.
    if (::rename(fresh.c_str(), link.c_str()) != 0) {
        ::unlink(fresh.c_str());
        return false;
    }
    return true;
}

// The path of a new pty goes out on a line of its own, and the link follows it.
std::string g_link;

void announce(const std::string& slave_path) {
    std::printf("%s\n", slave_path.c_str());
    // Into a pipe stdout is fully buffered, so without the flush a program waiting for the path
    // would not see it yet.
    std::fflush(stdout);
    // A link that cannot be moved is only reported here, and play goes on; main makes the first
    // link itself and treats a failure there as fatal.
    if (!g_link.empty() && !point_link(g_link, slave_path))
        std::fprintf(stderr, "corvane-sim: cannot point %s at %s: %s\n", g_link.c_str(),
                     slave_path.c_str(), std::strerror(errno));
}

// Borrows the script parser: "4D33" is read as the script line "raw 4D33", so both accept the same
// notation. On failure out is left untouched.
bool parse_hex(const char* text, std::vector<std::uint8_t>& out) {
    sim::Command c;
    std::string error;
    if (!sim::parse_command(std::string("raw ") + text, c, error)) return false;
    out = c.bytes;
    return true;
}

} // namespace

int main(int argc, char** argv) {
    sim::PadOptions options;
    options.powered_from_start = true;
    const char* script_path = nullptr;
    const char* replay_path = nullptr;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--boot") {
            // The count is tested before argv[i + 1] is read, and the condition itself fills
            // boot_bytes. A second --boot replaces the bytes of the first.
            if (i + 1 >= argc || !parse_hex(argv[i + 1], options.boot_bytes)) {
                std::fprintf(stderr, "corvane-sim: --boot needs bytes in hexadecimal\n");
                return 2;
            }
            i++;
        } else if (a == "--link") {
            // An empty path is refused because an empty g_link means "no link" everywhere else.
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "corvane-sim: --link needs a path\n");
                return 2;
            }
            g_link = argv[++i];
            // Only ever replace a link: a file or device of that name is not ours to clobber.
            struct stat st;
            // lstat looks at the link itself; stat would follow it to the pty device and refuse a
            // link left by an earlier run. A path that does not exist makes lstat fail and is
            // accepted.
            if (lstat(g_link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
                std::fprintf(stderr, "corvane-sim: --link %s: exists and is not a symbolic link\n",
                             g_link.c_str());
                return 2;
            }
        } else if (a == "--replay") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::fprintf(stderr, "corvane-sim: --replay needs a recording\n");
                return 2;
            }
            replay_path = argv[++i];
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends here too, and a script whose name starts with a dash has to be given
            // as ./-name.
            std::fprintf(stderr, "corvane-sim: unknown option %s (see --help)\n", a.c_str());
            return 2;
        } else if (script_path) {
            std::fprintf(stderr, "corvane-sim: only one script, please (see --help)\n");
            return 2;
        } else {
            script_path = argv[i];
        }
    }

    // Tested after the loop, so the order of the two arguments does not matter.
    if (script_path && replay_path) {
        std::fprintf(stderr, "corvane-sim: a script or --replay, not both (see --help)\n");
        return 2;
    }
    sim::Script script;
    std::uint64_t dropped = 0;
    std::string error;
    // With neither path given the condition is false and script stays empty, which leaves the pad
    // to the keys. Loading comes before the pty is opened, so a bad script ends with 2 and no path
    // printed.
    if (script_path ? !sim::load_script(script_path, script, error)
                    : replay_path && !sim::load_replay(replay_path, script, error, &dropped)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 2;
    }
    if (dropped)
        std::fprintf(stderr,
                     "corvane-sim: %s lost %llu events while it was recorded: the replay may "
                     "part from it there\n",
                     replay_path, static_cast<unsigned long long>(dropped));
    // From here on a null script_path means that keys drive the pad; the key setup, the status
    // display and the closing newline all depend on it.
    if (replay_path) script_path = replay_path; // played as a script from here on

    sim::PtyPlayer player;
    if (!player.open(error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.c_str());
        return 1;
    }
    // Made before the path is printed, so whoever reads that line finds the link already in place.
    if (!g_link.empty() && !point_link(g_link, player.slave_path())) {
        std::fprintf(stderr, "corvane-sim: cannot make the link %s: %s\n", g_link.c_str(),
                     std::strerror(errno));
        return 1;
    }
    announce(player.slave_path());
    // The first pty was announced by hand just above; this callback serves the later ones, such as
    // after "unplug MS".
    player.on_new_pty(announce);

    // Set before the handlers are installed, so an early signal finds a player to stop.
    g_player = &player;
    // Zeroed flags leave out SA_RESTART, so a blocking wait is interrupted by the signal instead
    // of being resumed.
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);

    // -1 means no key input, which is what a script gets when standard input is not a terminal.
    int keys_fd = -1;
    bool interactive = isatty(0);
    if (interactive && tcgetattr(0, &g_saved_terminal) == 0) {
        termios raw = g_saved_terminal;
        // Without ICANON a key arrives without Enter, and without ECHO it does not spoil the
        // status line. ISIG is left alone, so Ctrl-C still raises SIGINT.
        raw.c_lflag &= ~(ICANON | ECHO);
        // A read returns as soon as one byte is there, with no timeout.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        if (tcsetattr(0, TCSANOW, &raw) == 0) g_terminal_raw = true;
    }
    if (!script_path) {
        keys_fd = 0; // keys from the terminal, or from a pipe
        std::fprintf(stderr,
                     "corvane-sim: arrows move the stick, 1-9 and 0 the buttons, q quits\n");
    } else {
        // Only a terminal is read beside a script; piped input is left alone.
        if (interactive) keys_fd = 0; // q still quits
        std::fprintf(stderr, "corvane-sim: playing %s\n", script_path);
    }

    options.sees_lines = false; // a pty carries no DTR or RTS
    // Asked of the opened player, and set before the Pad is built from these options.
    options.sees_purges = player.sees_purges();
    // The script is moved into the pad and must not be used after this.
    sim::Pad pad(std::move(script), options);
    player.run(pad, keys_fd, script_path ? nullptr : show);
    restore_terminal();
    // The status line ends without a newline, so this keeps the shell prompt or an error off it.
    if (!script_path) std::fprintf(stderr, "\n");
    // Removed before the error check, so a failed run takes its link away as well.
    if (!g_link.empty()) ::unlink(g_link.c_str());
    if (!player.error().empty()) {
        std::fprintf(stderr, "corvane-sim: %s\n", player.error().c_str());
        return 1;
    }
    return 0;
}

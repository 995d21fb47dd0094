// The corvane command beside a bare reader (bench_bare_reader), measured from outside the
// same way, in the same run: each on a pty of its own, fed the same frames at the same moments
// at the pace of the line (1200 baud: a byte every 8.33 ms, a frame every 33.3 ms).
//
//   bench_compare --corvane PATH --bare PATH [--quick] [--idle-frames N] [--busy-frames N]
//                 [--cpu-seconds S]
//
// Each program's standard output is a datagram socket whose reading end has SO_TIMESTAMPNS on,
// so the kernel stamps every key line as the program writes it and this process's own wake-ups
// drop out of the figures. Latency is that stamp minus the moment just before the write of the
// frame's last byte to the pty master. The stick alternates between centre and right, so every
// frame makes exactly one line ("key-down 0x27" or "key-up 0x27").
//
// Runs, in order:
//   1. corvane (--display none --keys print, a registry of its own that does not exist yet, so
//      the defaults) and the bare reader: idle frames (latency, and the CPU time of each at
//      30 frames/s), then the busy frames with one spinning process per core (started here,
//      killed here, and each ends on its own alarm in any case). Peak RSS (VmHWM) at the end.
//   2. corvane with diagnostics on (Options = 3) streaming, and beside it corvane with --com1 a
//      path that does not exist: CPU time of each over --cpu-seconds.
// CPU time is utime + stime from /proc/PID/stat (the kernel keeps their sum equal to the run
// time, in steps of a clock tick); the run time summed over /proc/PID/task/*/schedstat, to the
// nanosecond, has rows of its own, since a tick is 0.1 % of a core over 10 s.
//
// Prints figures only: nothing here fails on a number. Exit status 1 when a program cannot be
// started or never shows its first key event (then its standard error is shown).
#include "support/pty.h"
#include "support/scratch_dir.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

using ns = std::int64_t;

constexpr ns kMs = 1'000'000;
constexpr ns kByteNs = 1'000'000'000 / 120; // 1200 baud, ten bits a byte
constexpr unsigned char kRight[4] = {0xC0, 0xA8, 0x80, 0x80};
constexpr unsigned char kCentre[4] = {0xC0, 0x80, 0x80, 0x80};
constexpr char kHelloAnswer[] = "CORVANE V1.00\r"; // the driver counts 14 bytes, nothing more
constexpr ns kFirstKeyLimit = 15'000 * kMs;        // start-up, probe and the first frame
constexpr ns kLastLineLimit = 500 * kMs;           // for the lines of the last frames of a run

volatile std::sig_atomic_t g_stop = 0;

void on_stop_signal(int) {
    g_stop = 1;
}

ns clock_ns(clockid_t clock) {
    timespec ts;
    clock_gettime(clock, &ts);
    return ns(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
ns mono_ns() {
    return clock_ns(CLOCK_MONOTONIC);
}
// The kernel stamps datagrams on the real-time clock; the writes are timed on the same one.
ns real_ns() {
    return clock_ns(CLOCK_REALTIME);
}

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// ---- what /proc says about a process

struct CpuSample {
    double ticks_s = 0; // utime + stime
    double run_s = 0;   // schedstat run time of the live threads
    bool has_run = false;
};

CpuSample read_cpu(pid_t pid) {
    CpuSample c;
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(stat.substr(close + 2));
        std::string f;
        long long utime = 0, stime = 0;
        // Fields from 3 (state) on; utime and stime are fields 14 and 15.
        for (int n = 3; n <= 15 && fields >> f; n++) {
            if (n == 14) utime = std::atoll(f.c_str());
            if (n == 15) stime = std::atoll(f.c_str());
        }
        c.ticks_s = double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
    std::error_code ec;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        long long run_ns = 0;
        if (in >> run_ns) {
            c.run_s += run_ns / 1e9;
            c.has_run = true;
        }
    }
    return c;
}

long peak_rss_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:")) return std::atol(line.c_str() + 6);
    return -1;
}

// ---- one program under measure, on its own pty

struct Sent {
    ns written;    // real time just before the write of the last byte
    bool right;    // the stick after this frame
    ns stamp = -1; // the kernel's stamp of its key line, or -1
};

class Subject {
  public:
    Subject(std::string name, bool answers_hello)
        : name_(std::move(name)), answers_hello_(answers_hello) {}
    ~Subject() {
        stop();
        if (out_ >= 0) ::close(out_);
    }
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    const std::string& name() const { return name_; }
    bool answers_hello() const { return answers_hello_; }
    pid_t pid() const { return pid_; }
    int master() const { return pty_ ? pty_->master : -1; }
    int out() const { return out_; }
    const std::string& pty_path() const { return pty_path_; } // "" until open_pty
    std::vector<Sent>& frames() { return frames_; }
    bool saw_first_key() const { return saw_first_key_; }
    size_t unexpected_lines() const { return unexpected_; }
    size_t hellos() const { return hellos_; }
    size_t failed_writes() const { return failed_writes_; }
    void count_failed_write() { failed_writes_++; }

    // A pty whose slave this process holds open too, so the master never sees a hang-up, set
    // raw so that nothing is echoed before the program sets its own mode.
    bool open_pty(std::string& error) {
        pty_ = testing_support::Pty::open(error, true, true);
        if (pty_) pty_path_ = pty_->path;
        return pty_ != nullptr;
    }

    // Starts the program with its standard output on a stamped datagram socket, its standard
    // error in `log`, and XDG_RUNTIME_DIR set to `runtime_dir` (each corvane its own, so the
    // single-instance rule never sees another).
    bool spawn(const std::vector<std::string>& args, const std::string& log,
               const std::string& runtime_dir, std::string& error) {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, sv) != 0) {
            error = std::string("socketpair: ") + std::strerror(errno);
            return false;
        }
        int on = 1;
        if (setsockopt(sv[0], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0) {
            error = std::string("SO_TIMESTAMPNS: ") + std::strerror(errno);
            ::close(sv[0]);
            ::close(sv[1]);
            return false;
        }
        out_ = sv[0];
        log_ = log;
        std::vector<std::string> env_text;
        for (char** e = environ; *e; e++)
            if (!std::string_view(*e).starts_with("XDG_RUNTIME_DIR=") &&
                !std::string_view(*e).starts_with("WAYLAND_DISPLAY="))
                env_text.push_back(*e);
        env_text.push_back("XDG_RUNTIME_DIR=" + runtime_dir);
        std::vector<char*> argv, envp;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const auto& e : env_text)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        pid_t parent = getpid();
        pid_t pid = fork();
        if (pid < 0) {
            error = std::string("fork: ") + std::strerror(errno);
            ::close(sv[1]);
            return false;
        }
        if (pid == 0) {
            // Ends with this process, even when it is killed and cannot clean up.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(127);
            int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int in = ::open("/dev/null", O_RDONLY);
            if (err < 0 || in < 0 || dup2(in, 0) < 0 || dup2(sv[1], 1) < 0 || dup2(err, 2) < 0)
                _exit(127);
            execve(argv[0], argv.data(), envp.data());
            _exit(127);
        }
        ::close(sv[1]);
        pid_ = pid;
        return true;
    }

    // True once the process has ended (reaped here).
    bool ended() {
        if (pid_ < 0) return true;
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        return false;
    }

    // SIGTERM, a bounded wait, then SIGKILL.
    void stop() {
        if (pid_ < 0) return;
        kill(pid_, SIGTERM);
        for (ns limit = mono_ns() + 3000 * kMs; mono_ns() < limit;) {
            if (ended()) return;
            timespec ts{0, 10 * kMs};
            nanosleep(&ts, nullptr);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    std::string log_tail() const {
        std::string text = read_text(log_);
        return text.size() > 2000 ? text.substr(text.size() - 2000) : text;
    }

    // The pad's side: answers a hello (in the warm-up with a frame right behind the answer,
    // so that the first key event follows the probe at once), and takes in the key lines.
    void service(bool warm_up) {
        char buf[256];
        ssize_t n;
        while (master() >= 0 && (n = ::read(master(), buf, sizeof buf)) > 0) {
            if (!answers_hello_) continue;
            greeting_.append(buf, static_cast<size_t>(n));
            if (greeting_.find(" E5E5") != std::string::npos) {
                greeting_.clear();
                hellos_++;
                std::string answer(kHelloAnswer, sizeof kHelloAnswer - 1);
                if (warm_up) answer.append(reinterpret_cast<const char*>(kRight), 4);
                if (::write(master(), answer.data(), answer.size()) !=
                    static_cast<ssize_t>(answer.size()))
                    failed_writes_++;
            } else if (greeting_.size() > 8) {
                greeting_.erase(0, greeting_.size() - 8);
            }
        }
        for (;;) {
            char line[128];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
            iovec iov{line, sizeof line - 1};
            msghdr msg{};
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t got = recvmsg(out_, &msg, MSG_DONTWAIT);
            if (got <= 0) break;
            ns stamp = -1;
            for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec ts;
                    std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
                    stamp = ns(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
                }
            }
            std::string text(line, static_cast<size_t>(got));
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            on_line(text, stamp);
        }
    }

    // Every frame written so far has its line.
    bool all_answered() const {
        return std::all_of(frames_.begin(), frames_.end(),
                           [](const Sent& s) { return s.stamp >= 0; });
    }

  private:
    // A line belongs to the newest frame written before it whose key change it is. A frame
    // whose line never came stays unanswered (counted as lost), and the next lines still find
    // their own frames.
    void on_line(const std::string& text, ns stamp) {
        if (text == "key-down 0x27") saw_first_key_ = true;
        size_t look = std::min<size_t>(frames_.size(), 8);
        for (size_t i = frames_.size(); i > frames_.size() - look; i--) {
            Sent& s = frames_[i - 1];
            if (stamp < 0 || s.written > stamp) continue;
            if (text != (s.right ? "key-down 0x27" : "key-up 0x27")) continue;
            if (s.stamp >= 0) break; // this frame's line came already: the line is extra
            s.stamp = stamp;
            return;
        }
        if (!frames_.empty()) unexpected_++;
    }

    std::string name_;
    bool answers_hello_;
    std::unique_ptr<testing_support::Pty> pty_;
    int out_ = -1;
    pid_t pid_ = -1;
    std::string pty_path_, log_, greeting_;
    std::vector<Sent> frames_;
    bool saw_first_key_ = false;
    size_t unexpected_ = 0, hellos_ = 0, failed_writes_ = 0;
};

// Waits until `deadline` (monotonic) or until `done` holds, serving every subject meanwhile.
void pump_until(std::vector<Subject*>& subjects, ns deadline, bool warm_up = false,
                const std::function<bool()>& done = nullptr) {
    std::vector<pollfd> fds;
    for (Subject* s : subjects) {
        if (s->master() >= 0) fds.push_back({s->master(), POLLIN, 0});
        fds.push_back({s->out(), POLLIN, 0});
    }
    for (;;) {
        for (Subject* s : subjects)
            s->service(warm_up);
        if (g_stop || (done && done())) return;
        ns left = deadline - mono_ns();
        if (left <= 0) return;
        timespec ts{time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        ppoll(fds.data(), fds.size(), &ts, nullptr);
    }
}

// Streams `count` frames, the stick flipping between right and centre, to every subject: the
// same byte to each at the same moment, a byte every 8.33 ms. The order of the writes changes
// from frame to frame, so that no program is always served first.
void stream(std::vector<Subject*>& subjects, int count, bool& right) {
    for (Subject* s : subjects)
        s->frames().clear();
    ns start = mono_ns() + 20 * kMs;
    size_t n = subjects.size();
    for (int k = 0; k < count && !g_stop; k++) {
        right = !right;
        const unsigned char* frame = right ? kRight : kCentre;
        for (int j = 0; j < 4; j++) {
            pump_until(subjects, start + (ns(k) * 4 + j) * kByteNs);
            for (size_t i = 0; i < n; i++) {
                Subject* s = subjects[(size_t(k) + i) % n];
                ns t = real_ns();
                if (::write(s->master(), frame + j, 1) != 1) s->count_failed_write();
                if (j == 3) s->frames().push_back({t, right});
            }
        }
    }
    pump_until(subjects, mono_ns() + kLastLineLimit, false, [&] {
        return std::all_of(subjects.begin(), subjects.end(),
                           [](Subject* s) { return s->all_answered(); });
    });
}

// Each program up to its first key event; the bare reader gets its frame here, corvane behind
// the answer to its hello. Afterwards every one of them holds the stick right.
bool warm_up(std::vector<Subject*>& subjects) {
    for (Subject* s : subjects)
        if (!s->answers_hello() && ::write(s->master(), kRight, 4) != 4) s->count_failed_write();
    pump_until(subjects, mono_ns() + kFirstKeyLimit, true, [&] {
        return std::all_of(subjects.begin(), subjects.end(),
                           [](Subject* s) { return s->saw_first_key() || s->ended(); });
    });
    bool ok = true;
    for (Subject* s : subjects) {
        if (s->saw_first_key()) continue;
        std::fprintf(stderr, "bench_compare: %s %s; its standard error:\n%s\n", s->name().c_str(),
                     s->ended() ? "ended" : "never sent its first key event",
                     s->log_tail().c_str());
        ok = false;
    }
    return ok;
}

// ---- one spinning process per core

class Spinners {
  public:
    ~Spinners() { stop(); }
    // Each one also ends on its own alarm after life_s, whatever happens here.
    void start(int count, unsigned life_s) {
        pid_t parent = getpid();
        for (int i = 0; i < count; i++) {
            pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                if (getppid() != parent) _exit(0);
                alarm(life_s);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
        // Running, all of them, before anything is measured (bounded: 3 s).
        for (ns limit = mono_ns() + 3000 * kMs; mono_ns() < limit && !g_stop;) {
            bool all = std::all_of(pids_.begin(), pids_.end(),
                                   [](pid_t p) { return read_cpu(p).ticks_s >= 0.02; });
            if (all) break;
            timespec ts{0, 10 * kMs};
            nanosleep(&ts, nullptr);
        }
    }
    void stop() {
        for (pid_t p : pids_)
            kill(p, SIGKILL);
        for (pid_t p : pids_)
            waitpid(p, nullptr, 0);
        pids_.clear();
    }
    size_t count() const { return pids_.size(); }

  private:
    std::vector<pid_t> pids_;
};

int cores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return CPU_COUNT(&set);
    return int(sysconf(_SC_NPROCESSORS_ONLN));
}

// ---- figures

struct Latency {
    size_t frames = 0, lost = 0;
    double p50 = NAN, p99 = NAN, max = NAN; // microseconds
};

Latency latency_of(Subject& s) {
    Latency l;
    std::vector<double> us;
    for (const Sent& f : s.frames()) {
        l.frames++;
        if (f.stamp < 0)
            l.lost++;
        else
            us.push_back(double(f.stamp - f.written) / 1e3);
    }
    if (us.empty()) return l;
    std::sort(us.begin(), us.end());
    // Nearest rank: the value at or below which the fraction q of the frames lie.
    auto rank = [&](double q) {
        size_t r = size_t(std::ceil(q * double(us.size())));
        return us[std::clamp<size_t>(r, 1, us.size()) - 1];
    };
    l.p50 = rank(0.50);
    l.p99 = rank(0.99);
    l.max = us.back();
    return l;
}

struct CpuFigure {
    double percent = NAN;     // utime + stime
    double run_percent = NAN; // schedstat
    double seconds = 0;
};

CpuFigure cpu_between(const CpuSample& a, const CpuSample& b, double wall_s) {
    CpuFigure f;
    f.seconds = wall_s;
    if (wall_s <= 0) return f;
    f.percent = 100.0 * (b.ticks_s - a.ticks_s) / wall_s;
    if (a.has_run && b.has_run) f.run_percent = 100.0 * (b.run_s - a.run_s) / wall_s;
    return f;
}

std::string fmt(const char* format, double v) {
    if (std::isnan(v)) return "?";
    char buf[64];
    std::snprintf(buf, sizeof buf, format, v);
    return buf;
}

struct Row {
    std::string figure, corvane, bare, ratio;
};

Row row(std::string figure, const char* format, double corvane, double bare = NAN) {
    Row r{std::move(figure), fmt(format, corvane), "", ""};
    if (!std::isnan(bare)) r.bare = fmt(format, bare);
    if (!std::isnan(corvane) && !std::isnan(bare) && bare > 0)
        r.ratio = fmt("%.2f", corvane / bare);
    return r;
}

std::string load_average() {
    std::istringstream in(read_text("/proc/loadavg"));
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

struct Options {
    std::string corvane, bare;
    int idle_frames = 1800; // a minute at 30 frames/s
    int busy_frames = 600;
    double cpu_seconds = 60;
};

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        const char* v = nullptr;
        if (a == "--quick") {
            o.idle_frames = 300;
            o.busy_frames = 300;
            o.cpu_seconds = 10;
        } else if (a == "--corvane" && (v = value())) {
            o.corvane = v;
        } else if (a == "--bare" && (v = value())) {
            o.bare = v;
        } else if (a == "--idle-frames" && (v = value())) {
            o.idle_frames = std::max(2, std::atoi(v));
        } else if (a == "--busy-frames" && (v = value())) {
            o.busy_frames = std::max(2, std::atoi(v));
        } else if (a == "--cpu-seconds" && (v = value())) {
            o.cpu_seconds = std::max(1.0, std::atof(v));
        } else {
            return false;
        }
    }
    return !o.corvane.empty() && !o.bare.empty();
}

bool start_corvane(Subject& s, const Options& o, const testing_support::ScratchDir& dir,
                   const std::string& tag, const std::string& com1, const std::string& registry) {
    std::string error;
    if ((com1.empty() && !s.open_pty(error)) ||
        !s.spawn({o.corvane, "--display", "none", "--keys", "print", "--com1",
                  com1.empty() ? s.pty_path() : com1, "--registry", registry},
                 dir.path() + "/" + tag + ".log", dir.sub(tag + "-runtime"), error)) {
        std::fprintf(stderr, "bench_compare: %s: %s\n", s.name().c_str(), error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_compare --corvane PATH --bare PATH [--quick] "
                             "[--idle-frames N] [--busy-frames N] [--cpu-seconds S]\n");
        return 2;
    }
    struct sigaction sa {};
    sa.sa_handler = on_stop_signal;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<testing_support::ScratchDir> scratch;
    try {
        scratch = std::make_unique<testing_support::ScratchDir>("corvane-compare");
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "bench_compare: %s\n", e.what());
        return 1;
    }
    const testing_support::ScratchDir& dir = *scratch;
    const std::string load_before = load_average();
    const int n_cores = cores();
    std::vector<Row> rows;
    std::vector<std::string> notes;

    // 1. corvane and the bare reader side by side.
    Latency idle_c, idle_b, busy_c, busy_b;
    CpuFigure cpu_c, cpu_b;
    long rss_c = -1, rss_b = -1;
    size_t spinners = 0;
    {
        Subject corvane("corvane", true), bare("bare reader", false);
        std::string error;
        if (!start_corvane(corvane, o, dir, "corvane", "", dir.path() + "/corvane.reg")) return 1;
        if (!bare.open_pty(error) ||
            !bare.spawn({o.bare, bare.pty_path()}, dir.path() + "/bare.log",
                        dir.sub("bare-runtime"), error)) {
            std::fprintf(stderr, "bench_compare: bare reader: %s\n", error.c_str());
            return 1;
        }
        std::vector<Subject*> both = {&corvane, &bare};
        if (!warm_up(both)) return 1;
        bool right = true;

        std::fprintf(stderr, "bench_compare: %d idle frames ...\n", o.idle_frames);
        CpuSample c0 = read_cpu(corvane.pid()), b0 = read_cpu(bare.pid());
        ns t0 = mono_ns();
        stream(both, o.idle_frames, right);
        double wall = double(mono_ns() - t0) / 1e9;
        cpu_c = cpu_between(c0, read_cpu(corvane.pid()), wall);
        cpu_b = cpu_between(b0, read_cpu(bare.pid()), wall);
        idle_c = latency_of(corvane);
        idle_b = latency_of(bare);

        std::fprintf(stderr, "bench_compare: %d frames with %d cores busy ...\n", o.busy_frames,
                     n_cores);
        {
            Spinners busy;
            busy.start(n_cores, unsigned(o.busy_frames / 30 + 60));
            spinners = busy.count();
            stream(both, o.busy_frames, right);
        }
        busy_c = latency_of(corvane);
        busy_b = latency_of(bare);
        rss_c = peak_rss_kib(corvane.pid());
        rss_b = peak_rss_kib(bare.pid());
        for (Subject* s : both)
            if (s->hellos() > 1 || s->unexpected_lines() || s->failed_writes())
                notes.push_back(s->name() + ": " + std::to_string(s->hellos()) + " probes, " +
                                std::to_string(s->unexpected_lines()) + " unexpected lines, " +
                                std::to_string(s->failed_writes()) + " failed writes");
    }
    if (g_stop) return 1;

    // 2. corvane with diagnostics on, streaming, and corvane with no port.
    CpuFigure cpu_diag, cpu_none;
    long rss_diag = -1, rss_none = -1;
    {
        std::string reg = dir.path() + "/diagnostics.reg";
        std::ofstream(reg) << "Windows Registry Editor Version 5.00\r\n\r\n"
                              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\r\n"
                              "\"Options\"=dword:00000003\r\n";
        Subject diag("corvane, diagnostics on", true), none("corvane, no port", false);
        if (!start_corvane(diag, o, dir, "diagnostics", "", reg) ||
            !start_corvane(none, o, dir, "no-port", dir.path() + "/no-such-port",
                           dir.path() + "/no-port.reg"))
            return 1;
        std::vector<Subject*> streamed = {&diag};
        if (!warm_up(streamed)) return 1;
        if (none.ended()) {
            std::fprintf(stderr, "bench_compare: corvane with no port ended:\n%s\n",
                         none.log_tail().c_str());
            return 1;
        }
        bool right = true;
        int frames = std::max(2, int(o.cpu_seconds * 30));
        std::fprintf(stderr, "bench_compare: %d frames with diagnostics on, beside no port ...\n",
                     frames);
        CpuSample d0 = read_cpu(diag.pid()), n0 = read_cpu(none.pid());
        ns t0 = mono_ns();
        stream(streamed, frames, right);
        double wall = double(mono_ns() - t0) / 1e9;
        cpu_diag = cpu_between(d0, read_cpu(diag.pid()), wall);
        cpu_none = cpu_between(n0, read_cpu(none.pid()), wall);
        rss_diag = peak_rss_kib(diag.pid());
        rss_none = peak_rss_kib(none.pid());
        Latency l = latency_of(diag);
        notes.push_back("corvane, diagnostics on: latency p50 " + fmt("%.0f", l.p50) + " us, p99 " +
                        fmt("%.0f", l.p99) + " us, " + std::to_string(l.lost) + " of " +
                        std::to_string(l.frames) + " frames without a key line");
    }
    if (g_stop) return 1;

    auto mib = [](long kib) { return kib < 0 ? NAN : kib / 1024.0; };
    rows.push_back(row("peak RSS, headless, pad streaming (MiB)", "%.1f", mib(rss_c), mib(rss_b)));
    rows.push_back(row("frame-to-key latency p50, idle (us)", "%.0f", idle_c.p50, idle_b.p50));
    rows.push_back(
        row("frame-to-key latency p99, every core busy (us)", "%.0f", busy_c.p99, busy_b.p99));
    rows.push_back(
        row("worst of " + std::to_string(o.busy_frames) + " frames, every core busy (us)", "%.0f",
            busy_c.max, busy_b.max));
    rows.push_back(row("CPU, 30 frames/s (% of a core)", "%.3f", cpu_c.percent, cpu_b.percent));
    rows.push_back(row("CPU, 30 frames/s, diagnostics on (% of a core)", "%.3f", cpu_diag.percent));
    rows.push_back(row("CPU, no port (% of a core)", "%.3f", cpu_none.percent));
    rows.push_back(row("CPU, 30 frames/s, schedstat (% of a core)", "%.3f", cpu_c.run_percent,
                       cpu_b.run_percent));
    rows.push_back(row("CPU, 30 frames/s, diagnostics on, schedstat (% of a core)", "%.3f",
                       cpu_diag.run_percent));
    rows.push_back(row("CPU, no port, schedstat (% of a core)", "%.3f", cpu_none.run_percent));
    // Beside the goals: the rest of each latency run.
    rows.push_back(row("frame-to-key latency p99, idle (us)", "%.0f", idle_c.p99, idle_b.p99));
    rows.push_back(row("worst of " + std::to_string(o.idle_frames) + " frames, idle (us)", "%.0f",
                       idle_c.max, idle_b.max));
    rows.push_back(
        row("frame-to-key latency p50, every core busy (us)", "%.0f", busy_c.p50, busy_b.p50));
    rows.push_back(row("peak RSS, diagnostics on / no port (MiB)", "%.1f", mib(rss_diag)));
    rows.back().corvane += " / " + fmt("%.1f", mib(rss_none));

    std::printf("corvane beside a bare reader: %d cores, load average %s before, %s after; "
                "%d idle frames, %d frames beside %zu spinning processes, CPU over %.0f s and "
                "%.0f s\n\n",
                n_cores, load_before.c_str(), load_average().c_str(), o.idle_frames, o.busy_frames,
                spinners, cpu_c.seconds, cpu_diag.seconds);
    std::printf("| figure | corvane | bare reader | corvane / bare |\n|---|---|---|---|\n");
    for (const Row& r : rows)
        std::printf("| %s | %s | %s | %s |\n", r.figure.c_str(), r.corvane.c_str(), r.bare.c_str(),
                    r.ratio.c_str());
    std::printf("\n");
    for (const auto& [name, l] : {std::pair{"idle, corvane", idle_c},
                                  {"idle, bare reader", idle_b},
                                  {"busy, corvane", busy_c},
                                  {"busy, bare reader", busy_b}})
        std::printf("- %s: %zu of %zu frames without a key line\n", name, l.lost, l.frames);
    for (const std::string& n : notes)
        std::printf("- %s\n", n.c_str());
    return 0;
}

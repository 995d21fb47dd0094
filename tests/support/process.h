// A program run by a test or a benchmark: its own environment, its standard input written,
// its standard output read line by line with a time limit, its standard error kept, signals,
// and an exit waited for with a limit (so a program that hangs fails the test instead of
// stalling it). It dies with the test, and is killed and reaped when the object goes.
#pragma once

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testing_support {

using Clock = std::chrono::steady_clock;

inline int ms_left(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

inline double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Checks `condition` every 50 ms until it holds or timeout_ms has passed.
inline bool PollFor(const std::function<bool()>& condition, int timeout_ms) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (condition()) return true;
        if (ms_left(deadline) == 0) return false;
        poll(nullptr, 0, 50);
    }
}

class Process {
  public:
    // Runs `program` (a path, or a name looked up in PATH) with `args`. `env` changes the test's
    // environment for the child only: NAME=VALUE sets, a bare NAME removes. `in_child` runs in the
    // child just before exec (a limit or a capability to drop; only calls that are safe after fork,
    // and no allocation); when it returns false the child ends with status 126. Throws
    // std::runtime_error when no process could be started; a program that cannot be run ends
    // with status 127.
    explicit Process(const std::string& program, std::vector<std::string> args = {},
                     const std::vector<std::string>& env = {},
                     const std::function<bool()>& in_child = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& change : env)
                replaced = replaced || change.substr(0, change.find('=')) == name;
            if (!replaced) environment.push_back(entry);
        }
        for (const std::string& change : env)
            if (change.find('=') != std::string::npos) environment.push_back(change);

        const std::string file = on_path(program);
        args.insert(args.begin(), program);
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The child dies with the test (a test that crashes or is killed for its time-out
        // leaves no driver, pad or server behind). Between fork and exec only calls that are
        // safe in a child of a threaded process.
        pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
            if (in_child && !in_child()) _exit(126);
            execve(file.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        const int fork_error = errno;
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
        if (pid_ < 0) {
            close_pipes();
            throw std::runtime_error(std::string("fork: ") + std::strerror(fork_error));
        }
        pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Process() {
        kill_hard();
        close_pipes();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
    // Its standard output, to wait on it more finely than line() does (to poll, not to read:
    // line() and rest_text() keep what they have read).
    int output_fd() const { return out_; }
    bool running() const { return pid_ > 0; }
    void signal(int sig) {
        if (pid_ > 0) kill(pid_, sig);
    }

    // The next line of standard output, or nothing when none is complete within timeout_ms
    // (or the output has ended).
    std::optional<std::string> line(int timeout_ms = 5000) {
        auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto nl = out_buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = out_buffer_.substr(0, nl);
                out_buffer_.erase(0, nl + 1);
                return l;
            }
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, ms_left(deadline)) <= 0) return std::nullopt;
            char buf[512];
            ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            out_buffer_.append(buf, static_cast<size_t>(n));
        }
    }
    // Writes `text` and a new line on its standard input, then returns the line it answers
    // with ("" when none comes within timeout_ms): for helpers that take commands.
    std::string command(const std::string& text, int timeout_ms = 5000) {
        if (!write_input(text + "\n")) return "";
        return line(timeout_ms).value_or("");
    }
    // Reads lines until `want` (true), or until none comes within timeout_ms or the output
    // ends (false).
    bool wait_line(const std::string& want, int timeout_ms = 5000) {
        while (std::optional<std::string> l = line(timeout_ms))
            if (*l == want) return true;
        return false;
    }
    // Every line of standard output to its end (call once the program has ended).
    std::vector<std::string> rest_lines() {
        std::vector<std::string> lines;
        while (std::optional<std::string> l = line(1000))
            lines.push_back(*l);
        return lines;
    }
    // The rest of standard output as it was written (call once the program has ended).
    std::string rest_text() {
        read_all(out_, out_buffer_);
        return std::exchange(out_buffer_, {});
    }
    // What it has written on standard error so far.
    std::string error_text() {
        read_all(err_, err_buffer_);
        return err_buffer_;
    }
    // Standard error without the one line the platform writes when the system grants its
    // threads no real-time priority (a user without the limit, no RealtimeKit): for the tests
    // that expect standard error to hold nothing else.
    std::string error_text_besides_scheduling() {
        std::string text = error_text(), kept;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            if (text.compare(at, 21, "corvane: scheduling: ") != 0) kept.append(text, at, end - at);
            at = end;
        }
        return kept;
    }
    void close_input() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    bool write_input(const std::string& text) {
        return in_ >= 0 &&
               ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // Ends it at once (SIGKILL) and reaps it.
    void kill_hard() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Closes its standard input and waits for it to end: its exit status, as wait_exit's.
    std::optional<int> finish(int timeout_ms = 5000) {
        close_input();
        return wait_exit(timeout_ms);
    }

    // The exit status once it has ended (128 + signal when a signal ended it), or nothing when
    // it is still running after timeout_ms.
    std::optional<int> wait_exit(int timeout_ms) {
        if (pid_ <= 0) return status_;
        int status = 0;
        if (pidfd_ >= 0) {
            pollfd p{pidfd_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return std::nullopt;
            if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        } else {
            // No process descriptor (an old kernel): look every 10 ms.
            auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
            while (waitpid(pid_, &status, WNOHANG) != pid_) {
                if (ms_left(deadline) == 0) return std::nullopt;
                poll(nullptr, 0, 10);
            }
        }
        pid_ = -1;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    // A bare name as the shell finds it (looked up before fork: the child only execs).
    static std::string on_path(const std::string& program) {
        if (program.find('/') != std::string::npos) return program;
        const char* path = std::getenv("PATH");
        std::string dirs = path ? path : "/usr/bin:/bin";
        for (size_t at = 0; at <= dirs.size();) {
            size_t end = dirs.find(':', at);
            if (end == std::string::npos) end = dirs.size();
            std::string candidate = (end == at ? "." : dirs.substr(at, end - at)) + "/" + program;
            if (access(candidate.c_str(), X_OK) == 0) return candidate;
            at = end + 1;
        }
        return program;
    }

    // Appends what `fd` has to `to`, up to its end (or, non-blocking, what is there now).
    static void read_all(int fd, std::string& to) {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            to.append(buf, static_cast<size_t>(n));
    }

    void close_pipes() {
        for (int* fd : {&in_, &out_, &err_, &pidfd_}) {
            if (*fd >= 0) ::close(*fd);
            *fd = -1;
        }
    }

    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_buffer_, err_buffer_;
};

// Runs `body` in a forked copy of this process and waits for it: what `body` returns is the
// exit status, 128 + signal when a signal ended it, -1 when no copy could be made. With
// `as_user`, the copy first becomes that user (its group, no other groups), as a test run by
// root does to meet permission bits; 126 when it cannot. `body` must be safe in the child of a
// threaded process: it takes no lock another thread may hold.
inline int RunInChild(const std::function<int()>& body, std::optional<uid_t> as_user = {}) {
    std::fflush(nullptr); // nothing buffered is written twice
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (as_user &&
            (setgroups(0, nullptr) != 0 || setgid(*as_user) != 0 || setuid(*as_user) != 0))
            _exit(126);
        _exit(body());
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace testing_support

// A program run by an end-to-end test: its own environment, its standard output read line by
// line with a time limit, its standard error kept, signals, and an exit waited for with a limit
// (so a driver that hangs fails the test instead of stalling it).
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace e2e {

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
    // Runs `program` with `args`. `env` changes the test's environment for the child only:
    // NAME=VALUE sets, a bare NAME removes. `in_child` runs in the child just before exec (a
    // limit or a capability to drop; only calls that are safe after fork, and no allocation);
    // when it returns false the child ends with status 126.
    Process(const std::string& program, std::vector<std::string> args,
            const std::vector<std::string>& env = {},
            const std::function<bool()>& in_child = {}) {
        int in[2], out[2], err[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "pipe: " << std::strerror(errno);
            return;
        }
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
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        if (pid_ < 0) ADD_FAILURE() << "fork: " << std::strerror(errno);
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        fcntl(err_, F_SETFL, O_NONBLOCK);
        if (pid_ > 0) pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    }
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (int fd : {in_, out_, err_, pidfd_})
            if (fd >= 0) ::close(fd);
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    pid_t pid() const { return pid_; }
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
    // Every line of standard output to its end (call once the program has ended).
    std::vector<std::string> rest_lines() {
        std::vector<std::string> lines;
        while (std::optional<std::string> l = line(1000))
            lines.push_back(*l);
        return lines;
    }
    // What it has written on standard error so far.
    std::string error_text() {
        char buf[4096];
        ssize_t n;
        while ((n = ::read(err_, buf, sizeof buf)) > 0)
            err_buffer_.append(buf, static_cast<size_t>(n));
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
    pid_t pid_ = -1;
    int pidfd_ = -1;
    std::optional<int> status_;
    int in_ = -1, out_ = -1, err_ = -1;
    std::string out_buffer_, err_buffer_;
};

} // namespace e2e

// A helper process for tests, driven through its standard input and output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with pipes as its standard input and output and exchanges lines of text with
// it. A request goes out through send, and line hands back the replies one at a time from a buffer
// that it refills from the pipe; command joins the two for a request with a one-line answer. The
// object owns the process: finish and kill_hard wait for it and reset pid_, otherwise the
// destructor kills it.
extern char** environ;

class ChildProcess {
  public:
    explicit ChildProcess(const std::string& path, std::vector<std::string> args = {}) {
        int in[2], out[2];
        // Close-on-exec keeps the original pipe ends out of every child. The copies made at 0 and
        // 1 lose the flag and stay open. A child that inherited the writing end of its own input
        // would never see it end.
        EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        args.insert(args.begin(), path);
        std::vector<char*> argv;
        // The pointers refer to the strings in args, so they are taken only after the path has
        // been inserted in front.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(in[0]);
        // While this process kept the writing end, reading would not report the end of the output
        // once the child is gone.
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
    }
    ~ChildProcess() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        close(from_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void send(const std::string& line) {
        std::string l = line + "\n";
        ASSERT_EQ(write(to_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }
    // The next line it prints, or "" when none comes within timeout_ms (or it has ended).
    std::string line(int timeout_ms = 5000) {
        for (;;) {
            // One read can bring several lines or part of one: after "a\nb" this returns "a" and
            // keeps "b" until its newline arrives.
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            pollfd p{from_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0) return "";
            char buf[256];
            ssize_t n = read(from_, buf, sizeof buf);
            if (n <= 0) return "";
            buffer_.append(buf, n);
        }
    }
    // Reads lines until `want` (true) or silence or the end (false).
    bool wait_line(const std::string& want, int timeout_ms = 5000) {
        for (std::string l = line(timeout_ms); !l.empty(); l = line(timeout_ms))
            if (l == want) return true;
        return false;
    }
    std::string command(const std::string& line_text) {
        send(line_text);
        return line();
    }
    void kill_hard() {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    // Closes its input and waits for it to end; its wait status.
    int finish() {
        // The close comes before the wait, because a child that reads until the end of its input
        // would otherwise not exit.
        close(to_);
        to_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int to_ = -1;
    int from_ = -1;
    std::string buffer_;
};

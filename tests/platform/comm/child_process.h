// A helper program run by a test, with its standard streams on pipes.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace testing_support {

class ChildProcess {
  public:
    // Runs `program` with `args`; its standard input is a pipe we hold (CloseInput ends it).
    ChildProcess(const char* program, std::vector<std::string> args) {
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        for (int fd : {in[1], out[0], err[0]})
            posix_spawn_file_actions_addclose(&fa, fd);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, program, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        for (int fd : {in[0], out[1], err[1]})
            ::close(fd);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            Wait();
        }
        for (int fd : {in_, out_, err_})
            if (fd >= 0) ::close(fd);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // One line of standard output, waited for at most 5 s.
    std::string Line() {
        std::string line;
        char c;
        pollfd p{out_, POLLIN, 0};
        while (poll(&p, 1, 5000) == 1 && ::read(out_, &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // The rest of standard output (or error), once the program has ended.
    std::string Rest(bool error_stream = false) {
        std::string all;
        char buf[4096];
        ssize_t n;
        while ((n = ::read(error_stream ? err_ : out_, buf, sizeof buf)) > 0)
            all.append(buf, n);
        return all;
    }
    // Writes to the program's standard input.
    bool Write(const std::string& text) {
        return ::write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    void CloseInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }
    // The exit status (128 + signal when killed).
    int Wait() {
        if (pid_ <= 0) return status_;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return status_;
    }

  private:
    pid_t pid_ = 0;
    int status_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
};

} // namespace testing_support

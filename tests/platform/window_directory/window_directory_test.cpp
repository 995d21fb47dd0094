// The window directory across processes: a peer process publishes a window, this one finds and
// raises it. Each test has a private XDG_RUNTIME_DIR of its own.
#include "backends/window_directory/window_directory.h"

#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using testing_support::Process;
using testing_support::ScopedRuntimeDir;

namespace fs = std::filesystem;
using platform::find_remote_window;
using platform::is_remote_window;
using platform::publish_window;
using platform::raise_remote_window;
using platform::unpublish_window;
using platform::window_directory_path;

namespace {

constexpr int kLineTimeout_ms = 5000;

// The peer helper process.
class Peer : public Process {
  public:
    Peer() : Process(PEER_PATH) {}
};

// The sockets in the folder (the single-instance lock file beside them is not one).
std::vector<std::string> sockets_in(const std::string& folder) {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(folder))
        if (e.is_socket()) names.push_back(e.path().filename());
    return names;
}

int connect_raw(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads the reply to a raw request: its length, 0 when the peer closed without one.
ssize_t reply_length(int fd) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, kLineTimeout_ms) <= 0) return -1;
    char buf[1024];
    return recv(fd, buf, sizeof buf, 0);
}

class WindowDirectory : public ::testing::Test {
  protected:
    void TearDown() override {
        std::error_code ec;
        fs::permissions(folder_, fs::perms::owner_all, ec); // for the clean-up
    }
    ScopedRuntimeDir dir_;
    std::string runtime_ = dir_.path();
    std::string folder_ = runtime_ + "/corvane";
};

TEST_F(WindowDirectory, MakesAPrivateFolder) {
    ASSERT_EQ(window_directory_path(), folder_);
    struct stat st;
    ASSERT_EQ(lstat(folder_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, getuid());
}

TEST_F(WindowDirectory, FallsBackToAFolderNamedAfterTheUser) {
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(window_directory_path(), "/tmp/corvane-" + std::to_string(getuid()));
}

TEST_F(WindowDirectory, RefusesAnUnsafeFolder) {
    struct Case {
        const char* what;
        void (*make)(const std::string& folder, const std::string& runtime);
    };
    const Case cases[] = {
        {"open to others",
         [](const std::string& f, const std::string&) { mkdir(f.c_str(), 0755); }},
        {"group-readable",
         [](const std::string& f, const std::string&) { mkdir(f.c_str(), 0750); }},
        {"a symlink to a private folder",
         [](const std::string& f, const std::string& r) {
             std::string target = r + "/elsewhere";
             mkdir(target.c_str(), 0700);
             (void)!symlink(target.c_str(), f.c_str());
         }},
        {"a plain file",
         [](const std::string& f, const std::string&) {
             close(open(f.c_str(), O_CREAT | O_WRONLY, 0600));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder_);
        fs::remove_all(runtime_ + "/elsewhere");
        c.make(folder_, runtime_);
        EXPECT_EQ(window_directory_path(), "");
        EXPECT_FALSE(publish_window(reinterpret_cast<HWND>(std::uintptr_t{0x20}), u"C", u"T"));
        EXPECT_EQ(find_remote_window(u"C", nullptr), nullptr);
    }
    setenv("XDG_RUNTIME_DIR", "relative/dir", 1);
    EXPECT_EQ(window_directory_path(), "");
}

TEST_F(WindowDirectory, ASocketPathTooLongToBindIsRefused) {
    std::string deep = runtime_ + "/" + std::string(100, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
    ASSERT_NE(window_directory_path(), ""); // the folder itself is fine
    EXPECT_FALSE(publish_window(reinterpret_cast<HWND>(std::uintptr_t{0x30}), u"C", u"T"));
    EXPECT_TRUE(sockets_in(deep + "/corvane").empty());
}

TEST_F(WindowDirectory, RefusesAFolderOfAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to hand the folder to another uid";
    ASSERT_EQ(mkdir(folder_.c_str(), 0700), 0);
    ASSERT_EQ(chown(folder_.c_str(), 65534, 65534), 0);
    EXPECT_EQ(window_directory_path(), "");
}

TEST_F(WindowDirectory, FindsAndRaisesAWindowOfAnotherProcess) {
    Peer peer;
    ASSERT_EQ(peer.command("publish CE_CORVANE ce_corvane"), "ready");

    struct Lookup {
        const char16_t* cls;
        const char16_t* title;
        bool found;
    };
    const Lookup lookups[] = {
        {u"CE_CORVANE", u"ce_corvane", true},
        {u"CE_CORVANE", nullptr, true},
        {nullptr, u"ce_corvane", true},
        {u"ce_Corvane", u"CE_CORVANE", true},
        {nullptr, nullptr, true},
        {u"CE_CORVANE", u"other", false},
        {u"CE_CORVAN", u"ce_corvane", false},
        {u"CE_CORVANE", u"ce_corvanex", false},
        {u"", nullptr, false},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(testing::Message() << (l.cls ? "class given" : "any class") << ", "
                                        << (l.title ? "title given" : "any title"));
        HWND h = find_remote_window(l.cls, l.title);
        EXPECT_EQ(h != nullptr, l.found);
    }

    HWND h = find_remote_window(u"CE_CORVANE", u"ce_corvane");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(is_remote_window(h));
    HWND with_low_bit = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(h) | 1);
    EXPECT_TRUE(is_remote_window(with_low_bit));
    EXPECT_TRUE(raise_remote_window(h));
    EXPECT_EQ(peer.line(), "raised 0x1000");
    // The lowest bit reaches the window's process as the request to restore it too.
    EXPECT_TRUE(raise_remote_window(with_low_bit));
    EXPECT_EQ(peer.line(), "raised 0x1000 restore");
    EXPECT_EQ(peer.finish(), 0);
}

// A copy that found a running one learns its process (from the socket's credentials), how
// the raise went and what the running copy says of itself at that moment; a process with a
// window of its own is not a copy that handed over.
TEST_F(WindowDirectory, NamesTheRunningCopyAndWhatItSays) {
    Peer running;
    ASSERT_EQ(running.command("about port=/dev/ttyUSB0 registry=/tmp/r.reg"), "ready");
    ASSERT_EQ(running.command("publish CE_CORVANE ce_corvane"), "ready");
    const std::string pid = "copy pid=" + std::to_string(running.pid());

    Peer later;
    EXPECT_EQ(later.command("copy"), "copy none"); // nothing found yet
    EXPECT_EQ(later.command("find CE_CORVANE other"), "none");
    EXPECT_EQ(later.command("copy"), "copy none");
    ASSERT_EQ(later.command("find CE_CORVANE ce_corvane"), "found");
    EXPECT_EQ(later.command("copy"),
              pid + " raise=- answered=1 port=/dev/ttyUSB0 registry=/tmp/r.reg");

    EXPECT_EQ(later.command("raise"), "raise ok");
    EXPECT_EQ(running.line(), "raised 0x1000 restore");
    EXPECT_EQ(later.command("copy"),
              pid + " raise=1 answered=1 port=/dev/ttyUSB0 registry=/tmp/r.reg");

    // Without a window on the desktop the raise still succeeds, and says so.
    ASSERT_EQ(running.command("headless"), "ready");
    ASSERT_EQ(running.command("about port=sim"), "ready");
    EXPECT_EQ(later.command("raise"), "raise ok");
    EXPECT_EQ(running.line(), "raised 0x1000 restore");
    EXPECT_EQ(later.command("copy"), pid + " raise=2 answered=1 port=sim");

    // Gone: its process is still known, what it would say is not.
    ASSERT_EQ(running.finish(), 0);
    EXPECT_EQ(later.command("copy"), pid + " raise=2 answered=0");

    ASSERT_EQ(later.command("publish CE_CORVANE ce_corvane"), "ready");
    EXPECT_EQ(later.command("copy"), "copy none");
}

TEST_F(WindowDirectory, FollowsRetitlingAndWithdrawal) {
    Peer peer;
    ASSERT_EQ(peer.command("publish CE_CORVANE first"), "ready");
    HWND old = find_remote_window(u"CE_CORVANE", u"first");
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(peer.command("publish CE_CORVANE second"), "ready");
    EXPECT_EQ(find_remote_window(u"CE_CORVANE", u"first"), nullptr);
    EXPECT_NE(find_remote_window(u"CE_CORVANE", u"second"), nullptr);
    EXPECT_EQ(sockets_in(folder_).size(), 1u); // retitling keeps the one socket

    ASSERT_EQ(peer.command("unpublish"), "ready");
    EXPECT_TRUE(sockets_in(folder_).empty());
    EXPECT_EQ(find_remote_window(u"CE_CORVANE", nullptr), nullptr);
    EXPECT_FALSE(raise_remote_window(old));

    // Published again: a new socket, and the handle found before does not reach it.
    ASSERT_EQ(peer.command("publish CE_CORVANE third"), "ready");
    EXPECT_FALSE(raise_remote_window(old));
    EXPECT_NE(find_remote_window(u"CE_CORVANE", u"third"), nullptr);
}

TEST_F(WindowDirectory, SkipsWindowsOfThisProcess) {
    HWND mine = reinterpret_cast<HWND>(std::uintptr_t{0x40});
    ASSERT_TRUE(publish_window(mine, u"CE_CORVANE", u"ce_corvane"));
    EXPECT_EQ(sockets_in(folder_).size(), 1u);
    EXPECT_EQ(find_remote_window(u"CE_CORVANE", u"ce_corvane"), nullptr);
    unpublish_window(mine);
    EXPECT_TRUE(sockets_in(folder_).empty());
    unpublish_window(mine); // twice is harmless
}

TEST_F(WindowDirectory, RemovesTheSocketOfACrashedProcess) {
    {
        Peer peer;
        ASSERT_EQ(peer.command("publish CE_CORVANE ce_corvane"), "ready");
        peer.kill_hard();
    }
    ASSERT_EQ(sockets_in(folder_).size(), 1u); // left behind by the crash
    EXPECT_EQ(find_remote_window(u"CE_CORVANE", u"ce_corvane"), nullptr);
    EXPECT_TRUE(sockets_in(folder_).empty());

    Peer next;
    ASSERT_EQ(next.command("publish CE_CORVANE ce_corvane"), "ready");
    EXPECT_NE(find_remote_window(u"CE_CORVANE", u"ce_corvane"), nullptr);
}

TEST_F(WindowDirectory, RemovesATemporaryNameLeftByACrash) {
    // A process that died between binding and renaming leaves a "t" entry.
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    waitpid(dead, nullptr, 0);
    ASSERT_EQ(window_directory_path(), folder_);
    std::string temp = folder_ + "/t" + std::to_string(dead) + "-1-0000abcd";
    int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, temp.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
    EXPECT_EQ(find_remote_window(nullptr, nullptr), nullptr);
    EXPECT_TRUE(sockets_in(folder_).empty());
}

TEST_F(WindowDirectory, BadOrStalledClientsDoNotStopTheListener) {
    Peer peer;
    ASSERT_EQ(peer.command("publish CE_CORVANE ce_corvane"), "ready");
    std::string path = folder_ + "/" + sockets_in(folder_).at(0);

    int stalled = connect_raw(path); // connects and never asks anything
    ASSERT_GE(stalled, 0);

    struct Request {
        const char* what;
        std::vector<char> bytes;
    };
    const Request requests[] = {
        {"unknown request", {'X'}},
        {"describe with trailing bytes", {'D', 'D'}},
        {"raise with a wrong token", {'R', 1, 2, 3, 4, 5, 6, 7, 8}},
        {"raise too short", {'R', 1, 2}},
        {"raise with a wrong token and flags", {'R', 1, 2, 3, 4, 5, 6, 7, 8, 1}},
        {"raise too long", {'R', 1, 2, 3, 4, 5, 6, 7, 8, 1, 0}},
        {"about with trailing bytes", {'A', 0}},
    };
    for (const Request& r : requests) {
        SCOPED_TRACE(r.what);
        int fd = connect_raw(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, r.bytes.data(), r.bytes.size(), 0),
                  static_cast<ssize_t>(r.bytes.size()));
        EXPECT_EQ(reply_length(fd), 0); // closed without a word
        close(fd);
    }

    HWND h = find_remote_window(u"CE_CORVANE", u"ce_corvane");
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(raise_remote_window(h));
    EXPECT_EQ(peer.line(), "raised 0x1000"); // and nothing from the wrong-token request

    // The stalled connection is dropped after its time limit.
    EXPECT_EQ(reply_length(stalled), 0);
    close(stalled);
}

TEST_F(WindowDirectory, RefusesConnectionsFromAnotherUser) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
    HWND mine = reinterpret_cast<HWND>(std::uintptr_t{0x80});
    ASSERT_TRUE(publish_window(mine, u"CE_CORVANE", u"ce_corvane"));
    std::string path = folder_ + "/" + sockets_in(folder_).at(0);
    // Open the way on purpose, so that only the credentials check stands in it.
    ASSERT_EQ(chmod(runtime_.c_str(), 0711), 0);
    ASSERT_EQ(chmod(folder_.c_str(), 0711), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);

    auto ask_as = [&](uid_t uid) {
        return testing_support::RunInChild(
            [&] {
                int fd = connect_raw(path);
                if (fd < 0) return 11;
                // Refused: the request finds the connection closed already, or gets no reply.
                if (send(fd, "D", 1, MSG_NOSIGNAL) != 1) return 1;
                return reply_length(fd) > 0 ? 0 : 1;
            },
            uid);
    };
    EXPECT_EQ(ask_as(0), 0);     // the same user gets an answer
    EXPECT_EQ(ask_as(65534), 1); // another is closed on without one
    chmod(folder_.c_str(), 0700);
    unpublish_window(mine);
}

TEST_F(WindowDirectory, LocalHandlesAreNotRemote) {
    HWND local = reinterpret_cast<HWND>(std::uintptr_t{0x1234});
    EXPECT_FALSE(is_remote_window(local));
    EXPECT_FALSE(is_remote_window(nullptr));
    EXPECT_FALSE(raise_remote_window(local));
    // The tag alone is not enough: only handles this process was given count.
    HWND forged = reinterpret_cast<HWND>((std::uintptr_t{1} << 62) | 0x7770);
    EXPECT_FALSE(is_remote_window(forged));
    EXPECT_FALSE(raise_remote_window(forged));
}

} // namespace

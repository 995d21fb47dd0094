// --com1 auto against folders of our own in place of /dev/serial/by-id, with pseudo-terminals
// for the adapters and for the fallback port (tests never open the real /dev/ttyS0): which port
// is chosen, that the choice is made again at every open, and how an open port follows it.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "kernel/clock.h"
#include "support/pty.h"
#include "support/scratch_dir.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using platform::clock_us;
using testing_support::Pty;

clock_us Now() {
    return platform::real_clock().now_us();
}

// A scratch folder holding the by-id folder and whatever else a case needs.
class AutoPortTest : public ::testing::Test {
  protected:
    AutoPortTest() : scratch_("corvane-auto-port"), root_(scratch_.path()) {
        where_.by_id_dir = root_ + "/by-id";
        where_.fallback = root_ + "/no-ttyS0";
        fs::create_directory(where_.by_id_dir);
    }
    ~AutoPortTest() override {
        if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    }

    // An adapter plugged in: its udev link in the by-id folder.
    std::string Plug(const std::string& name, const std::string& target) {
        std::string link = where_.by_id_dir + "/" + name;
        EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
        return link;
    }
    void Unplug(const std::string& name) { fs::remove(where_.by_id_dir + "/" + name); }

    // Opens "COM1:" through a --com1 auto backend on the folders above; false if it fails,
    // with the error in `error_`.
    // With `fresh` false the backend of the last Open() opens again, with what it remembers.
    bool Open(bool fresh = true) {
        if (fresh || !backend_) {
            use_.reset(); // scopes end in the order they began
            backend_ = std::make_unique<platform::TtySerialBackend>(where_);
            use_ = std::make_unique<platform::ScopedSerialBackend>(backend_.get());
        }
        SetLastError(0);
        port_ =
            CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
        error_ = GetLastError();
        if (port_ == INVALID_HANDLE_VALUE) return false;
        COMMTIMEOUTS t = {0, 0, 100, 0, 0}; // every read gives up after 100 ms
        SetCommTimeouts(port_, &t);
        return true;
    }
    void Close() {
        CloseHandle(port_);
        port_ = INVALID_HANDLE_VALUE;
    }
    std::string Read(DWORD n = 4) {
        std::vector<BYTE> b(n);
        DWORD got = 0;
        ReadFile(port_, b.data(), n, &got, NULL);
        return std::string(b.begin(), b.begin() + got);
    }
    bool Write(const std::string& text) {
        DWORD n = 0;
        return WriteFile(port_, text.data(), static_cast<DWORD>(text.size()), &n, NULL) &&
               n == text.size();
    }
    // Whether the port is on `pty` now: a byte its far end sends comes out of ReadFile, and a
    // byte written to the port reaches its far end.
    bool IsOn(Pty& pty) {
        if (::write(pty.master, "p", 1) != 1 || Read(1) != "p") return false;
        return Write("q") && pty.read_master(1) == std::vector<BYTE>{'q'};
    }
    // Waits up to 5 s for the port to move to `pty`, sending it a byte before every read.
    bool MovesTo(Pty& pty) {
        for (clock_us deadline = Now() + 5'000'000; Now() < deadline;) {
            if (::write(pty.master, "m", 1) != 1) return false;
            if (Read(1) == "m") return true;
        }
        return false;
    }
    // Whether another program could take `pty` now (the port does not hold it).
    static bool IsFree(const Pty& pty) {
        platform::TtySerialBackend other(pty.path);
        DWORD error = 0;
        auto port = other.open(error);
        if (port) port->close();
        return port != nullptr;
    }
    // A pty nobody has opened yet echoes what its far end sends; a plugged adapter does not.
    static void MakeRaw(const Pty& pty) {
        int fd = ::open(pty.path.c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        termios t;
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
        ::close(fd);
    }

    testing_support::ScratchDir scratch_;
    std::string root_;
    platform::AutoPort where_;
    std::unique_ptr<platform::TtySerialBackend> backend_;
    std::unique_ptr<platform::ScopedSerialBackend> use_;
    HANDLE port_ = INVALID_HANDLE_VALUE;
    DWORD error_ = 0;
};

// What is in the by-id folder: 'p' a link to a serial device, 'd' a link left dangling, 'f' a
// plain file; no folder at all with `folder` false.
struct ChoiceCase {
    const char* name;
    bool folder;
    std::string entries; // one letter an entry, named e0, e1, ...
    int chosen;          // index of the entry chosen, -1 for the fallback
    size_t adapters;
};

class ChooseAutoPort : public AutoPortTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(ChooseAutoPort, TakesTheOneAdapterElseTheFallback) {
    const ChoiceCase& c = GetParam();
    if (!c.folder) fs::remove(where_.by_id_dir);
    std::vector<std::unique_ptr<Pty>> ptys;
    std::vector<std::string> paths;
    for (size_t i = 0; i < c.entries.size(); i++) {
        std::string name = "e" + std::to_string(i);
        std::string target = root_ + "/gone";
        if (c.entries[i] == 'p') {
            ptys.push_back(std::make_unique<Pty>());
            target = ptys.back()->path;
        } else if (c.entries[i] == 'f') {
            target = root_ + "/plain-" + name;
            std::ofstream(target) << "not a device\n";
        }
        paths.push_back(Plug(name, target));
    }
    size_t adapters = 99;
    std::string chosen = platform::choose_auto_port(where_, &adapters);
    EXPECT_EQ(chosen, c.chosen < 0 ? where_.fallback : paths[c.chosen]);
    EXPECT_EQ(adapters, c.adapters);
}

INSTANTIATE_TEST_SUITE_P(Folders, ChooseAutoPort,
                         ::testing::Values(ChoiceCase{"NoFolder", false, "", -1, 0},
                                           ChoiceCase{"NoAdapter", true, "", -1, 0},
                                           ChoiceCase{"OneAdapter", true, "p", 0, 1},
                                           ChoiceCase{"TwoAdapters", true, "pp", -1, 2},
                                           ChoiceCase{"OneBesideLeftovers", true, "dpf", 1, 1},
                                           ChoiceCase{"OnlyLeftovers", true, "df", -1, 0}),
                         [](const ::testing::TestParamInfo<ChoiceCase>& i) {
                             return std::string(i.param.name);
                         });

// Each open chooses again, whether by a new backend or by the one that opened before (which
// reads the folder again only when it changed): every change of the folder counts.
class EveryOpen : public AutoPortTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EveryOpen, ChoosesAgain) {
    const bool fresh = GetParam();
    EXPECT_FALSE(Open(fresh)) << "no adapter, and no fallback port";
    EXPECT_EQ(error_, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(Open(fresh)) << "nothing changed";

    Pty first;
    Plug("usb-first-if00-port0", first.path);
    ASSERT_TRUE(Open(fresh)) << "the adapter plugged in after the start is found";
    EXPECT_TRUE(IsOn(first));
    EXPECT_FALSE(IsFree(first));
    Close();

    Pty second;
    Plug("usb-second-if00-port0", second.path);
    EXPECT_FALSE(Open(fresh)) << "two adapters: the fallback, missing here";
    EXPECT_EQ(error_, DWORD(ERROR_FILE_NOT_FOUND));

    Unplug("usb-first-if00-port0");
    ASSERT_TRUE(Open(fresh));
    EXPECT_TRUE(IsOn(second));
    Close();

    fs::remove_all(where_.by_id_dir);
    EXPECT_FALSE(Open(fresh)) << "the folder gone with the last adapter";
    fs::create_directory(where_.by_id_dir);
    Plug("usb-second-if00-port0", second.path);
    ASSERT_TRUE(Open(fresh)) << "a new folder is read";
    EXPECT_TRUE(IsOn(second));
}

INSTANTIATE_TEST_SUITE_P(Backends, EveryOpen, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& i) {
                             return std::string(i.param ? "NewBackend" : "SameBackend");
                         });

TEST_F(AutoPortTest, APortOnASilentFallbackMovesToAnAdapterPluggedInLater) {
    Pty fallback, adapter;
    where_.fallback = fallback.path;
    ASSERT_TRUE(Open());
    EXPECT_EQ(Read(), "") << "nothing on the fallback";
    EXPECT_TRUE(Write("w"));
    EXPECT_EQ(fallback.read_master(1), std::vector<BYTE>{'w'});

    MakeRaw(adapter);
    Plug("usb-pad-if00-port0", adapter.path);
    ASSERT_TRUE(MovesTo(adapter));
    EXPECT_TRUE(Write("x"));
    EXPECT_EQ(adapter.read_master(1), std::vector<BYTE>{'x'});
    EXPECT_TRUE(IsFree(fallback)) << "the port let go of the fallback";
    EXPECT_FALSE(IsFree(adapter));
}

TEST_F(AutoPortTest, AFallbackThatHasSentSomethingIsKept) {
    Pty fallback, adapter;
    where_.fallback = fallback.path;
    ASSERT_TRUE(Open());
    ASSERT_TRUE(IsOn(fallback)) << "a pad on the fallback port answers";

    MakeRaw(adapter);
    Plug("usb-other-if00-port0", adapter.path);
    // Reads spread over more than the port's 250 ms between looks at the folder.
    for (clock_us until = Now() + 600'000; Now() < until;)
        EXPECT_EQ(Read(), "");
    EXPECT_TRUE(IsOn(fallback));
    EXPECT_TRUE(IsFree(adapter));
}

TEST_F(AutoPortTest, AnAdapterThatWentIsReplacedByTheNextOneNotByTheFallback) {
    Pty fallback;
    auto first = std::make_unique<Pty>();
    where_.fallback = fallback.path;
    Plug("usb-first-if00-port0", first->path);
    ASSERT_TRUE(Open());
    ASSERT_TRUE(IsOn(*first));

    first.reset(); // pulled out: the far end hangs up and udev removes the link
    Unplug("usb-first-if00-port0");
    for (clock_us until = Now() + 600'000; Now() < until;)
        EXPECT_EQ(Read(), "");
    EXPECT_FALSE(Write("x")) << "the port still stands for the adapter that went";
    EXPECT_TRUE(IsFree(fallback));

    Pty second;
    MakeRaw(second);
    Plug("usb-second-if00-port0", second.path);
    ASSERT_TRUE(MovesTo(second));
    EXPECT_TRUE(Write("y"));
    EXPECT_EQ(second.read_master(1), std::vector<BYTE>{'y'});
}

} // namespace

// The corvane-sim command: its errors, and a pad played on a pty that the driver's port finds.
#include "comm/serial_backend.h"
#include "backends/serial/tty_backend.h"
#include "device_probe.h"
#include "driver_state.h"
#include "serial_port.h"
#include "support/process.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// How long corvane-sim may take to end or to print.
constexpr int kWait_ms = 10000;

// corvane-sim with these arguments.
struct Tool : testing_support::Process {
    explicit Tool(std::vector<std::string> args) : Process(CORVANE_SIM, std::move(args)) {}
};

// The driver's port on the pty the tool printed, opened and probed as the reader would.
struct Driver {
    explicit Driver(Tool& tool) : tty(tool.line(kWait_ms).value_or("")), use(&tty) {
        EXPECT_EQ(tty.describe().rfind("/dev/pts/", 0), 0u) << tty.describe();
        ResetDriverState();
        DriverState.PortHandle = OpenPort();
        EXPECT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
        ProbeDevice();
    }
    platform::TtySerialBackend tty;
    platform::ScopedSerialBackend use;
};

// A path in the temporary folder that no other test process uses (test runs of other build
// trees may share the folder).
std::string ScratchPath(const std::string& name) {
    return ::testing::TempDir() + "corvane-sim-test-" + std::to_string(getpid()) + "-" + name;
}

std::string WriteScript(const std::string& name, const std::string& text) {
    std::string path = ScratchPath(name);
    std::ofstream(path) << text;
    return path;
}

TEST(CorvaneSim, ABadScriptLineGivesItsNumberAndReasonAndStatus2) {
    std::string path = WriteScript("bad.pad", "stick 0 0\n# fine\njump 3\n");
    Tool tool({path});
    EXPECT_EQ(tool.wait_exit(kWait_ms), 2);
    EXPECT_EQ(tool.error_text(), "corvane-sim: " + path + ":3: unknown command 'jump'\n");
    EXPECT_EQ(tool.rest_text(), "") << "no pty is opened for a bad script";
}

TEST(CorvaneSim, BadArgumentsGiveStatus2AndHelpExplains) {
    Tool unknown({"--frobnicate"});
    EXPECT_EQ(unknown.wait_exit(kWait_ms), 2);
    EXPECT_EQ(unknown.error_text(), "corvane-sim: unknown option --frobnicate (see --help)\n");
    Tool missing({"/nonexistent/demo.pad"});
    EXPECT_EQ(missing.wait_exit(kWait_ms), 2);
    EXPECT_EQ(missing.error_text(),
              "corvane-sim: /nonexistent/demo.pad: No such file or directory\n");
    Tool help({"--help"});
    EXPECT_EQ(help.wait_exit(kWait_ms), 0);
    std::string text = help.rest_text();
    EXPECT_EQ(text.rfind("usage: corvane-sim", 0), 0u);
    EXPECT_NE(text.find("--com1"), std::string::npos);
    EXPECT_NE(text.find("  unplug MS "), std::string::npos) << "the timed unplug is described";
    EXPECT_NE(text.find("  --link PATH "), std::string::npos);
    EXPECT_NE(text.find("  --replay FILE "), std::string::npos) << "the replay is described";
    EXPECT_NE(text.find("  await WHAT "), std::string::npos);
}

TEST(CorvaneSim, ThePadOnItsPtyIsFoundAndReportsAndUnplugs) {
    std::string path = WriteScript("play.pad", "wait 1600\nstick 40 0\nwait 300\nunplug\n");
    Tool tool({path});
    Driver driver(tool);
    ASSERT_TRUE(DriverState.DeviceFound);

    BYTE frame[4] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(DriverState.PortHandle, frame, 4, &n, NULL));
    ASSERT_EQ(n, 4u);
    EXPECT_EQ(frame[0], 0xC0);
    EXPECT_EQ(frame[1], 0xA8); // X = 40
    EXPECT_EQ(frame[2], 0x80);
    EXPECT_EQ(frame[3], 0x80);

    // unplug: the tool closes its side and ends; the port now fails after its time-out
    EXPECT_EQ(tool.wait_exit(kWait_ms), 0);
    EXPECT_FALSE(ReadFile(DriverState.PortHandle, frame, 4, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    CloseHandle(DriverState.PortHandle);
}

// unplug MS: the tool hangs up its pty, and after MS a fresh pad comes back on a new one, whose
// path it prints; --link keeps a link pointed at whichever is current, so a port opened on the
// link takes the new pad up, and it answers the next probe.
TEST(CorvaneSim, APadUnpluggedForAWhileComesBackUnderTheLink) {
    std::string link = ScratchPath("link");
    std::remove(link.c_str());
    std::string path = WriteScript("replug.pad", "wait 1600\nstick 40 0\nwait 300\nunplug 500\n"
                                                 "wait 4000\nstick -40 0\n");
    auto tool = std::make_unique<Tool>(std::vector<std::string>{"--link", link, path});
    std::string first = tool->line(kWait_ms).value_or("");
    ASSERT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), first);

    platform::TtySerialBackend tty(link);
    platform::ScopedSerialBackend use(&tty);
    ResetDriverState();
    DriverState.PortHandle = OpenPort();
    ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
    ProbeDevice();
    ASSERT_TRUE(DriverState.DeviceFound);
    auto frame = [] {
        BYTE f[4] = {};
        DWORD n = 0;
        BOOL ok = TRUE;
        for (int i = 0; i < 10 && ok && n == 0; i++) // quiet reads until the frame comes
            ok = ReadFile(DriverState.PortHandle, f, 4, &n, NULL);
        char text[32];
        std::snprintf(text, sizeof text, "%s %02X %02X %02X %02X", ok ? "ok" : "failed", f[0], f[1],
                      f[2], f[3]);
        return std::string(text);
    };
    EXPECT_EQ(frame(), "ok C0 A8 80 80"); // X = 40
    EXPECT_EQ(frame(), "failed 00 00 00 00") << "the pty hung up";

    std::string second = tool->line(kWait_ms).value_or("");
    ASSERT_EQ(second.rfind("/dev/pts/", 0), 0u) << second;
    EXPECT_NE(second, first);
    EXPECT_EQ(std::filesystem::read_symlink(link).string(), second);
    ProbeDevice();
    ASSERT_TRUE(DriverState.DeviceFound) << "the fresh pad answers the hello";
    EXPECT_EQ(frame(), "ok C1 98 80 80"); // X = -40
    CloseHandle(DriverState.PortHandle);
    tool->signal(SIGTERM);
    EXPECT_TRUE(tool->wait_exit(kWait_ms)) << "corvane-sim ends on SIGTERM";
    EXPECT_FALSE(std::filesystem::is_symlink(link)) << "the link goes with the tool";
}

// The link is only ever a link: a file of that name is left alone.
TEST(CorvaneSim, LinkRefusesToReplaceAFile) {
    std::string path = WriteScript("not-a-link", "keep me\n");
    Tool tool({"--link", path});
    EXPECT_EQ(tool.wait_exit(kWait_ms), 2);
    EXPECT_EQ(tool.error_text(),
              "corvane-sim: --link " + path + ": exists and is not a symbolic link\n");
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "keep me");
}

} // namespace

namespace {

// Without a script the tool follows single keys (here from a pipe rather than a terminal).
TEST(CorvaneSim, KeysMoveTheStickAndPressButtons) {
    Tool tool({});
    Driver driver(tool);
    ASSERT_TRUE(DriverState.DeviceFound);

    auto frame_after = [&](const char* keys) {
        EXPECT_TRUE(tool.write_input(keys));
        BYTE f[4] = {};
        DWORD n = 0;
        ReadFile(DriverState.PortHandle, f, 4, &n, NULL);
        char text[16];
        std::snprintf(text, sizeof text, "%02X %02X %02X %02X", f[0], f[1], f[2], f[3]);
        return n == 4 ? std::string(text) : "short read of " + std::to_string(n);
    };
    EXPECT_EQ(frame_after("\x1b[C"), "C0 BF 80 80"); // right: X = 63
    EXPECT_EQ(frame_after("\x1b[B"), "C2 BF 80 80"); // down: Y = -64
    EXPECT_EQ(frame_after("1"), "C2 BF 80 81");      // Button 1
    EXPECT_EQ(frame_after("0"), "E2 BF 80 81");      // Button 10
    EXPECT_EQ(frame_after(" "), "E0 80 80 81");      // centred
    EXPECT_EQ(frame_after("1"), "E0 80 80 80");      // Button 1 let go
    EXPECT_TRUE(tool.write_input("q"));
    EXPECT_EQ(tool.wait_exit(kWait_ms), 0);
    CloseHandle(DriverState.PortHandle);
}

} // namespace

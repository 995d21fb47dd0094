// The corvane-sim command: its errors, and a pad played on a pty that the driver's port finds.
#include "comm/serial_backend.h"
#include "comm/tty_backend.h"
#include "device_probe.h"
#include "driver_state.h"
#include "child_process.h"
#include "serial_port.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using testing_support::ChildProcess;

// corvane-sim with these arguments.
struct Tool : ChildProcess {
    explicit Tool(std::vector<std::string> args) : ChildProcess(CORVANE_SIM, std::move(args)) {}
};

std::string WriteScript(const std::string& name, const std::string& text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path) << text;
    return path;
}

TEST(CorvaneSim, ABadScriptLineGivesItsNumberAndReasonAndStatus2) {
    std::string path = WriteScript("bad.pad", "stick 0 0\n# fine\njump 3\n");
    Tool tool({path});
    int status = tool.Wait();
    EXPECT_EQ(status, 2);
    EXPECT_EQ(tool.Rest(true), "corvane-sim: " + path + ":3: unknown command 'jump'\n");
    EXPECT_EQ(tool.Rest(false), "") << "no pty is opened for a bad script";
}

TEST(CorvaneSim, BadArgumentsGiveStatus2AndHelpExplains) {
    Tool unknown({"--frobnicate"});
    EXPECT_EQ(unknown.Wait(), 2);
    EXPECT_EQ(unknown.Rest(true), "corvane-sim: unknown option --frobnicate (see --help)\n");
    Tool missing({"/nonexistent/demo.pad"});
    EXPECT_EQ(missing.Wait(), 2);
    EXPECT_EQ(missing.Rest(true),
              "corvane-sim: /nonexistent/demo.pad: No such file or directory\n");
    Tool help({"--help"});
    EXPECT_EQ(help.Wait(), 0);
    std::string text = help.Rest(false);
    EXPECT_EQ(text.rfind("usage: corvane-sim", 0), 0u);
    EXPECT_NE(text.find("--com1"), std::string::npos);
}

TEST(CorvaneSim, ThePadOnItsPtyIsFoundAndReportsAndUnplugs) {
    std::string path = WriteScript("play.pad", "wait 1600\nstick 40 0\nwait 300\nunplug\n");
    Tool tool({path});
    std::string device = tool.Line();
    ASSERT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;

    ResetDriverState();
    platform::TtySerialBackend tty(device);
    platform::ScopedSerialBackend use(&tty);
    DriverState.PortHandle = OpenPort();
    ASSERT_NE(DriverState.PortHandle, INVALID_HANDLE_VALUE);
    ProbeDevice();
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
    EXPECT_EQ(tool.Wait(), 0);
    EXPECT_FALSE(ReadFile(DriverState.PortHandle, frame, 4, &n, NULL));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_DEV_NOT_EXIST));
    CloseHandle(DriverState.PortHandle);
}

} // namespace

#include "driver_state.h"

#include <gtest/gtest.h>

namespace {

// Tests that change the record put it back as a fresh process has it when they end, so this
// holds whichever tests of the binary ran before.
class DriverStateTest : public ::testing::Test {
  protected:
    void TearDown() override { ResetDriverState(); }
};

// The state a process starts with, before anything is loaded.
TEST_F(DriverStateTest, FreshProcessHasDefaultsAndBothOptionsOff) {
    EXPECT_FALSE(DriverState.TransmitKeys);
    EXPECT_FALSE(DriverState.ShowDiagnostics);
    EXPECT_FALSE(DriverState.DeviceFound);
    EXPECT_FALSE(DriverState.ReaderRunning);
    EXPECT_EQ(DriverState.ButtonState, 0u);
    EXPECT_EQ(DriverState.XState, 0);
    EXPECT_EQ(DriverState.YState, 0);
    for (int i = 0; i < KEYMAP_SLOTS; i++)
        EXPECT_EQ(DriverState.HeldKeys[i], 0) << "slot " << i;
    const BYTE expected[KEYMAP_SLOTS] = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                                         0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};
    for (int i = 0; i < KEYMAP_SLOTS; i++) {
        EXPECT_EQ(DriverState.KeyMap[i], expected[i]) << "slot " << i;
        EXPECT_EQ(DefaultKeyMap[i], expected[i]) << "slot " << i;
    }
    EXPECT_EQ(DriverState.ActivateInfo.cbSize, 0u);
}

// Only -1 means closed; every other value, 0 included, is an open port.
TEST_F(DriverStateTest, OnlyTheInvalidHandleMeansClosed) {
    DriverState.PortHandle = INVALID_HANDLE_VALUE;
    EXPECT_EQ((HANDLE)DriverState.PortHandle, INVALID_HANDLE_VALUE);
    EXPECT_EQ((LONG_PTR)(HANDLE)DriverState.PortHandle, -1);
    DriverState.PortHandle = (HANDLE)0;
    EXPECT_NE((HANDLE)DriverState.PortHandle, INVALID_HANDLE_VALUE);
}

} // namespace

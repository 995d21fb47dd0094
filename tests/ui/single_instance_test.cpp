// One copy at a time: a second start hands over to the running copy and makes nothing; a copy
// killed outright leaves a stale entry that the next start clears away. Each copy is the
// helper main_window_instance, in a private runtime folder.
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using testing_support::Process;
using testing_support::ScopedRuntimeDir;

namespace {

std::size_t entries_in(const std::string& folder) {
    std::size_t n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(folder))
        ++n;
    return n;
}

TEST(SingleInstance, ASecondCopyRaisesTheFirstAndMakesNothing) {
    ScopedRuntimeDir runtime;
    std::string folder = runtime.path() + "/corvane";
    Process first(INSTANCE_PATH);
    ASSERT_TRUE(first.wait_line("started"));
    std::size_t published = entries_in(folder); // the main window and the helper's cover

    Process second(INSTANCE_PATH);
    EXPECT_EQ(second.line(), "second windows=0 threads=1 class=0");
    EXPECT_EQ(second.finish(), 0);
    EXPECT_EQ(first.line(), "raised");
    EXPECT_EQ(entries_in(folder), published) << "the second copy published nothing";
}

TEST(SingleInstance, ACopyKilledOutrightDoesNotBlockTheNext) {
    ScopedRuntimeDir runtime;
    std::string folder = runtime.path() + "/corvane";
    {
        Process first(INSTANCE_PATH);
        ASSERT_TRUE(first.wait_line("started"));
        first.kill_hard();
    }
    EXPECT_GT(entries_in(folder), 0u) << "a killed copy leaves its sockets behind";

    Process next(INSTANCE_PATH);
    EXPECT_TRUE(next.wait_line("started"));
    Process another(INSTANCE_PATH);
    EXPECT_EQ(another.line(), "second windows=0 threads=1 class=0");
    EXPECT_EQ(next.line(), "raised");
}

} // namespace

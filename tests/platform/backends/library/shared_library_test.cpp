// The one way the backends load a library they need when chosen: the first file that loads,
// the functions of a table, one line naming the file or the function that cannot be had, all
// or nothing, and a kept library loaded once, whatever happens to its file afterwards.
#include "backends/library/shared_library.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <barrier>
#include <filesystem>
#include <thread>

namespace {

using namespace platform::library;
namespace fs = std::filesystem;

constexpr const char* kUnavailable = "the tiny library cannot be loaded";
constexpr const char* kMissing = "libcorvane-no-such-library.so.1";

struct Tiny {
    int (*corvane_tiny_answer)() = nullptr;
    int (*corvane_tiny_twice)(int) = nullptr;
};
constexpr Function<Tiny> kTiny[] = {CORVANE_LIBRARY_FUNCTION(Tiny, corvane_tiny_answer),
                                    CORVANE_LIBRARY_FUNCTION(Tiny, corvane_tiny_twice)};

// The tiny library's functions and one that it lacks.
struct TinyAndMore {
    int (*corvane_tiny_answer)() = nullptr;
    int (*corvane_tiny_elsewhere)() = nullptr;
};
constexpr Function<TinyAndMore> kTinyAndMore[] = {
    CORVANE_LIBRARY_FUNCTION(TinyAndMore, corvane_tiny_answer),
    CORVANE_LIBRARY_FUNCTION(TinyAndMore, corvane_tiny_elsewhere)};

Files tiny(std::vector<std::string> names) {
    return Files{kUnavailable, std::move(names)};
}

// Copies of the tiny library: each a file of its own to the dynamic loader, loaded by no other
// test, which a test may take away or put in.
class Scratch : public testing_support::ScratchDir {
  public:
    Scratch() : ScratchDir("corvane-loader") {}
    std::string copy(const char* name) const { return copy_in(TINY_LIBRARY, name); }
};

TEST(SharedLibrary, TheFirstFileThatLoadsFillsTheTable) {
    OpenLibrary library;
    std::string error;
    ASSERT_TRUE(library.open(tiny({kMissing, TINY_LIBRARY}), error)) << error;
    Tiny table;
    ASSERT_TRUE(library.resolve<Tiny>(kTiny, table, error)) << error;
    EXPECT_EQ(table.corvane_tiny_answer(), 42);
    EXPECT_EQ(table.corvane_tiny_twice(21), 42);
    EXPECT_EQ(error, "");
}

// What cannot be had, in one line: the file as the dynamic loader names it (the last one tried),
// or the function the file lacks.
struct FailureCase {
    const char* name;
    std::vector<std::string> names;
    bool only_if_loaded;
    const char* error;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class SharedLibraryFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(SharedLibraryFailure, IsOneLineNamingWhatIsMissing) {
    const FailureCase& c = GetParam();
    std::string error;
    std::optional<TinyAndMore> table = load_table<TinyAndMore>(
        {{Files{kUnavailable, c.names, c.only_if_loaded}, kTinyAndMore}}, error);
    EXPECT_FALSE(table);
    EXPECT_EQ(error, std::string(kUnavailable) + ": " + c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SharedLibraryFailure,
    testing::Values(
        FailureCase{"NoSuchFile",
                    {kMissing},
                    false,
                    "libcorvane-no-such-library.so.1: cannot open shared object file: No such "
                    "file or directory"},
        FailureCase{"NoneOfTheFiles",
                    {kMissing, "libcorvane-no-such-library.so"},
                    false,
                    "libcorvane-no-such-library.so: cannot open shared object file: No such "
                    "file or directory"},
        FailureCase{"NoFileNamed", {}, false, "no file to load"},
        FailureCase{
            "AFunctionTheFileLacks", {TINY_LIBRARY}, false, "it has no corvane_tiny_elsewhere"},
        // A system library that lacks a function: the C library, loaded in every process.
        FailureCase{
            "AFunctionTheCLibraryLacks", {"libc.so.6"}, true, "it has no corvane_tiny_answer"},
        FailureCase{"NotLoadedByAnyone",
                    {kMissing},
                    true,
                    "libcorvane-no-such-library.so.1: cannot open shared object file: No such "
                    "file or directory"}),
    [](const auto& info) { return std::string(info.param.name); });

// All or nothing: when the second library lacks a function, the first one, which loaded, is
// unloaded again; once they all load, they stay.
TEST(SharedLibrary, ATableIsLoadedWholeOrNotAtAll) {
    Scratch scratch;
    std::string first = scratch.copy("first.so"), second = scratch.copy("second.so");
    std::string error;
    EXPECT_FALSE(load_table<TinyAndMore>(
        {{tiny({first}), std::span(kTinyAndMore).first(1)}, {tiny({second}), kTinyAndMore}},
        error));
    EXPECT_EQ(error, std::string(kUnavailable) + ": it has no corvane_tiny_elsewhere");
    EXPECT_FALSE(is_loaded(first.c_str()));
    EXPECT_FALSE(is_loaded(second.c_str()));

    std::optional<Tiny> table = load_table<Tiny>(
        {{tiny({first}), std::span(kTiny).first(1)}, {tiny({second}), std::span(kTiny).last(1)}},
        error);
    ASSERT_TRUE(table) << error;
    EXPECT_EQ(table->corvane_tiny_twice(table->corvane_tiny_answer()), 84);
    EXPECT_TRUE(is_loaded(first.c_str()));
    EXPECT_TRUE(is_loaded(second.c_str()));
}

// A library not kept goes when its holder does (fontconfig after its one look-up); one kept
// stays for the process (SDL, Xlib, D-Bus).
TEST(SharedLibrary, UnloadedWhenDoneUnlessKept) {
    Scratch scratch;
    std::string once = scratch.copy("once.so"), kept = scratch.copy("kept.so");
    std::string error;
    {
        OpenLibrary library;
        ASSERT_TRUE(library.open(tiny({once}), error)) << error;
        EXPECT_TRUE(is_loaded(once.c_str()));
        library.close();
        EXPECT_FALSE(is_loaded(once.c_str()));
        ASSERT_TRUE(library.open(tiny({once}), error)) << error;
    }
    EXPECT_FALSE(is_loaded(once.c_str()));
    {
        OpenLibrary library;
        ASSERT_TRUE(library.open(tiny({kept}), error)) << error;
        library.keep();
    }
    EXPECT_TRUE(is_loaded(kept.c_str()));
    // Only a library loaded already: never loaded by the asking.
    OpenLibrary found;
    EXPECT_TRUE(found.open(Files{kUnavailable, {kept}, true}, error)) << error;
    std::string other = scratch.copy("other.so");
    EXPECT_FALSE(found.open(Files{kUnavailable, {other}, true}, error));
    EXPECT_EQ(error, std::string(kUnavailable) + ": " + other + ": not loaded");
    EXPECT_FALSE(is_loaded(other.c_str()));
}

// Loaded once: the second call gives the same table though the file has gone since, and a
// failure stays the answer though the file has come since; the file is never loaded again.
TEST(KeptLibrary, LoadsOnceAndGivesTheSameAnswerAfter) {
    Scratch scratch;
    std::string path = scratch.copy("goes.so");
    KeptLibrary<Tiny> present({{tiny({path}), kTiny}});
    std::string error;
    const Tiny* first = present.get(error);
    ASSERT_NE(first, nullptr) << error;
    fs::remove(path);
    EXPECT_EQ(present.get(error), first);
    EXPECT_EQ(error, "");
    EXPECT_EQ(first->corvane_tiny_answer(), 42);

    std::string later = scratch.file("comes.so");
    KeptLibrary<Tiny> absent({{tiny({later}), kTiny}});
    EXPECT_EQ(absent.get(error), nullptr);
    std::string failure = error;
    EXPECT_EQ(failure.rfind(std::string(kUnavailable) + ": " + later + ": ", 0), 0u) << failure;
    scratch.copy("comes.so");
    error.clear();
    EXPECT_EQ(absent.get(error), nullptr);
    EXPECT_EQ(error, failure);
    EXPECT_FALSE(is_loaded(later.c_str()));
}

// Callers on many threads at once see one load: the same table, or the same line, for all.
TEST(KeptLibrary, ThreadsAtOnceShareOneLoad) {
    constexpr int kThreads = 8;
    KeptLibrary<Tiny> present({{tiny({TINY_LIBRARY}), kTiny}});
    KeptLibrary<Tiny> absent({{tiny({kMissing}), kTiny}});
    const Tiny* tables[kThreads] = {};
    std::string errors[kThreads];
    std::barrier start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            start.arrive_and_wait();
            std::string error;
            tables[i] = present.get(error);
            if (absent.get(errors[i])) errors[i] = "loaded";
        });
    for (std::thread& t : threads)
        t.join();
    ASSERT_NE(tables[0], nullptr);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(tables[i], tables[0]) << i;
        EXPECT_EQ(errors[i], errors[0]) << i;
    }
    EXPECT_EQ(errors[0].rfind(std::string(kUnavailable) + ": " + kMissing + ": ", 0), 0u)
        << errors[0];
}

} // namespace

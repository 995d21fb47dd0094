// The six backend families the start-up code chooses from: their rows, which of them `auto`
// may take, and their null rows.
#include "comm/serial_backend.h"
#include "input/key_sink.h"
#include "kernel/clock.h"
#include "registry/registry_backend.h"
#include "user/display_backend.h"
#include "user/window_directory_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::BackendRows;

// Defaulted equality lets EXPECT_EQ compare whole vectors of these, so a missing, extra or
// misplaced row fails as surely as a wrong flag.
struct RowShape {
    std::string name;
    bool automatic;
    bool operator==(const RowShape&) const = default;
};

// Reduces the rows of one family to name and flag, and on the way requires a description of
// exactly one non-empty line. The checks are EXPECT rather than ASSERT because gtest's ASSERT
// macros need a function returning void.
template <class Backend> std::vector<RowShape> shape(BackendRows<Backend> rows) {
    std::vector<RowShape> out;
    for (const auto& row : rows) {
        EXPECT_FALSE(row.description.empty()) << row.name;
        EXPECT_EQ(row.description.find('\n'), std::string_view::npos) << row.name;
        out.push_back({std::string(row.name), row.automatic});
    }
    return out;
}

// Order is part of the comparison: swapping tty and none in the serial rows would fail here even
// with the same flags. The parentheses around V{...} keep the commas in the braces from being read
// as further macro arguments.
TEST(BackendFamilies, RowsInTheOrderAutoTriesThem) {
    using V = std::vector<RowShape>;
    // The simulated pad and the virtual clock are never auto's choice.
    EXPECT_EQ(shape(platform::clock_backend_rows()), (V{{"real", true}, {"virtual", false}}));
    EXPECT_EQ(shape(platform::serial_backend_rows()),
              (V{{"tty", true}, {"sim", false}, {"none", true}}));
    EXPECT_EQ(shape(platform::key_sink_rows()),
              (V{{"uinput", true}, {"xtest", true}, {"print", true}, {"none", true}}));
    EXPECT_EQ(shape(platform::registry_backend_rows()), (V{{"file", true}, {"memory", true}}));
    EXPECT_EQ(shape(platform::display_backend_rows()), (V{{"sdl", true}, {"none", true}}));
    EXPECT_EQ(shape(platform::window_directory_rows()), (V{{"socket", true}, {"none", true}}));
}

// Each case hands one family a value it must refuse, and compares the entire message, not a piece
// of it. The sim: case differs from the rest: the backend name is known, but nothing follows the
// colon.
TEST(BackendFamilies, AnUnknownValueIsOneLineAndInstallsNothing) {
    struct Case {
        const platform::BackendFamily& family;
        const char* value;
        const char* error;
    } cases[] = {
        {platform::clock_family, "sundial",
         "unknown clock backend 'sundial' (expected auto, real or virtual)"},
        {platform::window_directory_family, "dbus",
         "unknown window directory backend 'dbus' (expected auto, socket or none)"},
        {platform::keys_family, "keyboard",
         "unknown key sink 'keyboard' (expected auto, uinput, xtest, print or none)"},
        {platform::display_family, "window", "unknown display 'window' (auto, sdl or none)"},
        {platform::serial_family, "sim:", "--com1 sim: needs a script file after the colon"},
    };
    // The table is shared by the whole process, so the null checks at the end also rely on no
    // earlier test having left a backend installed.
    platform::Backends& table = platform::backends();
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.family.install(c.value, {}, error)) << c.family.name;
        EXPECT_EQ(error, c.error) << c.family.name;
    }
    // Checked after all the refusals, so a slot filled by any one of them would show up here.
    EXPECT_EQ(table.clock.load(), nullptr);
    EXPECT_EQ(table.window_directory.load(), nullptr);
    EXPECT_EQ(table.keys.load(), nullptr);
    EXPECT_EQ(table.display.load(), nullptr);
    EXPECT_EQ(table.serial.load(), nullptr);
}

TEST(BackendFamilies, WithSerialNoneComOneNeverOpens) {
    std::string error;
    auto none = platform::make_serial_backend("none", error);
    ASSERT_NE(none, nullptr) << error;
    EXPECT_EQ(none->describe(), "none");
    // Takes a raw pointer, so `none` has to outlive it; being declared later, this object is
    // destroyed first.
    platform::ScopedSerialBackend use(none.get());
    HANDLE h = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(BackendFamilies, WithNoWindowDirectoryOnlyThisProcessIsSeen) {
    auto made = platform::choose_backend(platform::window_directory_rows(), "window directory",
                                         "none", {});
    ASSERT_NE(made.backend, nullptr) << made.error;
    platform::WindowDirectory& none = *made.backend;
    // A made-up handle with no window behind it; it serves as a value to publish and ask about.
    HWND fake = reinterpret_cast<HWND>(0x1230);
    // Publishing reports success although nothing is kept: the search for the same class on the
    // next line comes back null.
    EXPECT_TRUE(none.publish(fake, u"ce_corvane", u"Corvane"));
    EXPECT_EQ(none.find(u"ce_corvane", nullptr), nullptr);
    EXPECT_EQ(none.find(nullptr, nullptr), nullptr);
    EXPECT_FALSE(none.is_remote(fake));
    EXPECT_FALSE(none.raise(fake));
    none.unpublish(fake);
}

} // namespace

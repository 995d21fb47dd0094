// The seven backend families the start-up code chooses from: their rows, which of them `auto`
// may take, their null rows, the chooser's messages for each, their defaults, and --help.
#include "backends/registry/memory_registry.h"
#include "comm/serial_backend.h"
#include "input/gamepad_backend.h"
#include "input/key_sink.h"
#include "kernel/clock.h"
#include "registry/registry_backend.h"
#include "start/families.h"
#include "user/display_backend.h"
#include "user/window_directory_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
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

TEST(BackendFamilies, RowsInTheOrderAutoTriesThem) {
    using V = std::vector<RowShape>;
    // The simulated pad and the virtual clock are never auto's choice.
    EXPECT_EQ(shape(platform::clock_family.rows), (V{{"real", true}, {"virtual", false}}));
    EXPECT_EQ(shape(platform::serial_family.rows),
              (V{{"tty", true}, {"sim", false}, {"none", true}}));
    EXPECT_EQ(shape(platform::keys_family.rows),
              (V{{"uinput", true}, {"xtest", true}, {"print", true}, {"none", true}}));
    EXPECT_EQ(shape(platform::registry_family.rows), (V{{"file", true}, {"memory", true}}));
    EXPECT_EQ(shape(platform::display_family.rows), (V{{"sdl", true}, {"none", true}}));
    EXPECT_EQ(shape(platform::window_directory_family.rows), (V{{"socket", true}, {"none", true}}));
    // A game that reads both keys and the controller would get every press twice.
    EXPECT_EQ(shape(platform::gamepad_family.rows), (V{{"uinput", false}, {"none", true}}));
}

// Every backend in use, as the table gives it.
std::vector<const void*> in_use() {
    platform::Backends& table = platform::backends();
    return {&table.clock.get(),    &table.serial.get(),  &table.keys.get(),
            &table.registry.get(), &table.display.get(), &table.window_directory.get()};
}

// Every family says an unknown name the same way, from its rows, when the value is checked
// and when it is installed; nothing is installed. (The registry has none: its value is a file.)
TEST(BackendFamilies, AnUnknownNameIsOneLineAndInstallsNothing) {
    struct Case {
        const platform::BackendFamily& family;
        const char* value;
        const char* error;
    } cases[] = {
        {platform::clock_family, "sundial",
         "unknown clock backend 'sundial' (expected auto, real or virtual)"},
        {platform::serial_family, "ttyUSB0",
         "unknown serial backend 'ttyUSB0' (expected auto, a device path such as /dev/ttyUSB0, "
         "tty[:DEVICE], sim[:SCRIPT] or none)"},
        {platform::keys_family, "keyboard",
         "unknown keys backend 'keyboard' (expected auto, uinput, xtest, print or none)"},
        {platform::display_family, "window",
         "unknown display backend 'window' (expected auto, sdl or none)"},
        {platform::window_directory_family, "dbus",
         "unknown window directory backend 'dbus' (expected auto, socket or none)"},
        {platform::keys_family, "print:loud",
         "keys backend 'print:loud' takes nothing after the colon"},
        {platform::serial_family, "sim:", "serial backend 'sim:' needs a SCRIPT after the colon"},
    };
    std::vector<const void*> before = in_use();
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.family.check(c.value, error)) << c.family.name;
        EXPECT_EQ(error, c.error) << c.family.name;
        error.clear();
        EXPECT_FALSE(c.family.install(c.value, {}, error)) << c.family.name;
        EXPECT_EQ(error, c.error) << c.family.name;
    }
    EXPECT_EQ(in_use(), before);
}

// A family over one row of the given name that cannot run here (one name per family).
template <class Backend>
platform::BackendFamilyOf<Backend>
with_a_row_that_cannot_run(const platform::BackendFamilyOf<Backend>& family,
                           std::string_view name) {
    static std::string row_name(name);
    static const platform::BackendRow<Backend> rows[] = {
        {row_name, "a row that never runs",
         [](const platform::BackendOptions&, std::string& why) {
             why = row_name + " cannot run here";
             return false;
         },
         [](const platform::BackendOptions&) {
             return platform::Created<Backend>::failed("never made");
         },
         /*automatic=*/true, "ARG"},
    };
    platform::BackendFamilyOf<Backend> copy = family;
    copy.rows = rows;
    return copy;
}

// Every family says a row that cannot run the same way, "FAMILY: why", in the forms its option
// takes (a device path for the port, a file for the registry); nothing is installed.
TEST(BackendFamilies, ARowThatCannotRunIsOneLineAndInstallsNothing) {
    struct Case {
        std::string value;
        std::string error;
        std::function<bool(std::string&)> install;
    };
    auto install = [](auto family, std::string value) {
        return [family, value](std::string& error) { return family.install(value, {}, error); };
    };
    Case cases[] = {
        {"real", "clock: real cannot run here",
         install(with_a_row_that_cannot_run(platform::clock_family, "real"), "real")},
        {"/dev/ttyUSB9", "serial: tty cannot run here",
         install(with_a_row_that_cannot_run(platform::serial_family, "tty"), "/dev/ttyUSB9")},
        {"uinput", "keys: uinput cannot run here",
         install(with_a_row_that_cannot_run(platform::keys_family, "uinput"), "uinput")},
        {"some.reg", "registry: file cannot run here",
         install(with_a_row_that_cannot_run(platform::registry_family, "file"), "some.reg")},
        {"sdl", "display: sdl cannot run here",
         install(with_a_row_that_cannot_run(platform::display_family, "sdl"), "sdl")},
        {"auto", "window directory: no backend can run here; socket cannot run here",
         install(with_a_row_that_cannot_run(platform::window_directory_family, "socket"), "auto")},
    };
    std::vector<const void*> before = in_use();
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(c.install(error)) << c.value;
        EXPECT_EQ(error, c.error) << c.value;
    }
    EXPECT_EQ(in_use(), before);
}

// Until something is installed, each entry holds its family's default row, made once however
// many threads ask for it first.
TEST(BackendFamilies, EveryEntryStartsOnItsDefaultRow) {
    std::vector<std::vector<const void*>> seen(8);
    std::vector<std::thread> threads;
    for (auto& s : seen)
        threads.emplace_back([&s] { s = in_use(); });
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, seen[0]);
    platform::Backends& table = platform::backends();
    EXPECT_EQ(&table.clock.get(), &platform::real_clock());
    EXPECT_EQ(table.serial.get().describe(), "none");
    EXPECT_EQ(table.keys.get().describe(), "none");
    EXPECT_NE(dynamic_cast<platform::MemoryRegistry*>(&table.registry.get()), nullptr);
    EXPECT_EQ(table.display.get().describe(), "none (headless)");
    HWND fake = reinterpret_cast<HWND>(0x1230);
    EXPECT_FALSE(table.window_directory.get().is_remote(fake));
    // Installing puts a backend in use; the scope's end goes back to the default.
    platform::MemoryRegistry mine;
    {
        platform::ScopedRegistry use(mine);
        EXPECT_EQ(&platform::registry_backend(), &mine);
    }
    EXPECT_EQ(&platform::registry_backend(), seen[0][3]);
}

// --help lists every family's rows, each with its description, from the rows themselves.
TEST(BackendFamilies, HelpListsEveryFamilysRows) {
    auto collapsed = [](std::string_view text) {
        std::string out;
        for (char c : text) {
            bool space = c == ' ' || c == '\n';
            if (!space) out += c;
            if (space && !out.empty() && out.back() != ' ') out += ' ';
        }
        return out;
    };
    std::string help = collapsed(platform::backends_usage());
    std::vector<platform::StartFamily> families = platform::start_families({});
    EXPECT_EQ(families.size(), 7u);
    for (const platform::StartFamily& f : families) {
        std::size_t at = help.find(" " + std::string(f.family.name) + ",");
        ASSERT_NE(at, std::string::npos) << f.family.name;
        for (const auto& row : f.family.row_summaries()) {
            std::string line = " " + row.form + " " + collapsed(row.description);
            std::size_t found = help.find(line, at);
            EXPECT_NE(found, std::string::npos) << f.family.name << ": " << line;
            at = found == std::string::npos ? at : found; // in the order auto tries them
        }
    }
}

TEST(BackendFamilies, WithSerialNoneComOneNeverOpens) {
    auto none = platform::serial_family.choose("none");
    ASSERT_NE(none.backend, nullptr) << none.error;
    EXPECT_EQ(none.backend->describe(), "none");
    platform::ScopedSerialBackend use(none.backend.get());
    HANDLE h = CreateFileW(u"COM1:", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(BackendFamilies, WithNoWindowDirectoryOnlyThisProcessIsSeen) {
    auto made = platform::window_directory_family.choose("none");
    ASSERT_NE(made.backend, nullptr) << made.error;
    platform::WindowDirectory& none = *made.backend;
    HWND fake = reinterpret_cast<HWND>(0x1230);
    EXPECT_TRUE(none.publish(fake, u"ce_corvane", u"Corvane"));
    EXPECT_EQ(none.find(u"ce_corvane", nullptr), nullptr);
    EXPECT_EQ(none.find(nullptr, nullptr), nullptr);
    EXPECT_FALSE(none.is_remote(fake));
    EXPECT_FALSE(none.raise(fake));
    none.unpublish(fake);
}

} // namespace

// corvane --settings and --set as processes on a .reg file: round trips with each other and
// with the driver's own load and save (settings_helper), refusals that leave the file as it
// was, and the refusal while a copy of the driver runs.
#include "support/process.h"

#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::read_whole_file;
using testing_support::ScopedRuntimeDir;
using testing_support::ScratchDir;
using testing_support::write_whole_file;

namespace e2e {

using testing_support::PollFor;
using testing_support::Process;

namespace {

using Lines = std::vector<std::string>;

struct Outcome {
    int status = -1;
    Lines out;
    std::string err;
};

Outcome RunProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::vector<std::string>& env = {}) {
    Process p(program, args, env);
    Outcome run;
    std::optional<int> status = p.wait_exit(10'000);
    EXPECT_TRUE(status) << program << " still running";
    run.status = status.value_or(-1);
    run.out = p.rest_lines();
    run.err = p.error_text();
    return run;
}

Outcome Corvane(std::vector<std::string> args, const std::string& registry,
                const std::vector<std::string>& env = {}) {
    if (!registry.empty()) args.insert(args.end(), {"--registry", registry});
    return RunProgram(CORVANE, args, env);
}

const Lines kDefaultLines = {"Up=0x26 Up",
                             "Down=0x28 Down",
                             "Left=0x25 Left",
                             "Right=0x27 Right",
                             "Button1=0x86 XF86Launch1",
                             "Button2=0xC1 XF86Launch2",
                             "Button3=0xC2 XF86Launch3",
                             "Button4=0xC3 XF86Launch4",
                             "Button5=0xC4 XF86Launch5",
                             "Button6=0xC5 XF86Launch6",
                             "Button7=0xC6 XF86Launch7",
                             "Button8=0xC7 XF86Launch8",
                             "Button9=0xC8 XF86Launch9",
                             "Button10=0xC9 F19",
                             "TransmitKeys=on",
                             "ShowDiagnostics=off"};

// The lines with some of them replaced: {index, line}.
Lines With(std::vector<std::pair<int, std::string>> changes) {
    Lines lines = kDefaultLines;
    for (auto& [i, line] : changes)
        lines[i] = line;
    return lines;
}

// What the driver's own LoadSettings makes of the file.
std::string DriverLoads(const std::string& registry) {
    Outcome run = RunProgram(SETTINGS_HELPER, {"load", registry});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out.empty() ? "" : run.out[0];
}

bool HasLine(const std::string& text, const std::string& line) {
    return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
}

class SettingsCommand : public ::testing::Test {
  protected:
    ScopedRuntimeDir runtime_dir_; // no running copy of another test is seen
    ScratchDir scratch_;
    std::string file_ = scratch_.file("registry.reg");
};

TEST_F(SettingsCommand, SetThenSettingsThenTheDriversLoad) {
    Outcome set = Corvane(
        {"--set", "Up=Left", "Button1=space", "--set", "TransmitKeys=off", "ShowDiagnostics=on"},
        file_);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(set.out, Lines{});
    EXPECT_EQ(set.err, "");
    // Both values, as the driver's save writes them: 14 bytes under REG_DWORD, a 4-byte word.
    std::string text = read_whole_file(file_);
    EXPECT_TRUE(HasLine(text, "\"Keys\"=hex(4):25,28,25,27,20,c1,c2,c3,c4,c5,c6,c7,c8,c9")) << text;
    EXPECT_TRUE(HasLine(text, "\"Options\"=dword:00000002")) << text;

    Outcome show = Corvane({"--settings"}, file_);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.err, "");
    EXPECT_EQ(show.out, With({{0, "Up=0x25 Left"},
                              {4, "Button1=0x20 space"},
                              {14, "TransmitKeys=off"},
                              {15, "ShowDiagnostics=on"}}));
    EXPECT_EQ(DriverLoads(file_), "keys 25 28 25 27 20 c1 c2 c3 c4 c5 c6 c7 c8 c9 options 2");

    // The first words of --settings, given back to --set, change nothing.
    std::vector<std::string> words = {"--set"};
    for (const std::string& line : show.out)
        words.push_back(line.substr(0, line.find(' ')));
    Outcome again = Corvane(words, file_);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_whole_file(file_), text);
}

TEST_F(SettingsCommand, NamesInAnyCase) {
    Outcome set = Corvane({"--set", "BUTTON10=XF86LAUNCH1", "down=A", "rIGHT=0Xc9",
                           "showdiagnostics=TRUE", "TRANSMITKEYS=0"},
                          file_);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(Corvane({"--settings"}, file_).out, With({{1, "Down=0x41 a"},
                                                        {3, "Right=0xC9 F19"},
                                                        {13, "Button10=0x86 XF86Launch1"},
                                                        {14, "TransmitKeys=off"},
                                                        {15, "ShowDiagnostics=on"}}));
}

// What the driver saved is what --settings shows; no file is defaults, and stays no file.
TEST_F(SettingsCommand, SettingsShowsTheDriversSave) {
    Outcome show = Corvane({"--settings"}, file_);
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_EQ(show.out, kDefaultLines);
    EXPECT_FALSE(std::filesystem::exists(file_));

    Outcome save =
        RunProgram(SETTINGS_HELPER, {"save", file_, "1b0d207071727374757677787905", "2"});
    ASSERT_EQ(save.status, 0) << save.err;
    show = Corvane({"--settings"}, file_);
    EXPECT_EQ(
        show.out,
        (Lines{"Up=0x1B Escape", "Down=0x0D Return", "Left=0x20 space", "Right=0x70 F1",
               "Button1=0x71 F2", "Button2=0x72 F3", "Button3=0x73 F4", "Button4=0x74 F5",
               "Button5=0x75 F6", "Button6=0x76 F7", "Button7=0x77 F8", "Button8=0x78 F9",
               "Button9=0x79 F10", "Button10=0x05", "TransmitKeys=off", "ShowDiagnostics=on"}));
}

// A hive edited by hand: a short "Keys" under another tag replaces only its leading slots, the
// other slots and the options keep what the file held (or the defaults) when --set writes.
TEST_F(SettingsCommand, SetKeepsWhatTheFileHeld) {
    write_whole_file(file_, "Windows Registry Editor Version 5.00\n\n"
                            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\n"
                            "\"Keys\"=hex:41,42\n"
                            "\"Options\"=dword:00000002\n");
    EXPECT_EQ(Corvane({"--settings"}, file_).out, With({{0, "Up=0x41 a"},
                                                        {1, "Down=0x42 b"},
                                                        {14, "TransmitKeys=off"},
                                                        {15, "ShowDiagnostics=on"}}));
    Outcome set = Corvane({"--set", "Button3=0x1b"}, file_);
    EXPECT_EQ(set.status, 0) << set.err;
    std::string text = read_whole_file(file_);
    EXPECT_TRUE(HasLine(text, "\"Keys\"=hex(4):41,42,25,27,86,c1,1b,c3,c4,c5,c6,c7,c8,c9")) << text;
    EXPECT_TRUE(HasLine(text, "\"Options\"=dword:00000002")) << text;
    EXPECT_EQ(DriverLoads(file_), "keys 41 42 25 27 86 c1 1b c3 c4 c5 c6 c7 c8 c9 options 2");
}

// Without --registry both use the settings file under $XDG_CONFIG_HOME.
TEST_F(SettingsCommand, DefaultFile) {
    std::vector<std::string> env = {"XDG_CONFIG_HOME=" + scratch_.path()};
    EXPECT_EQ(Corvane({"--set", "Up=w"}, "", env).status, 0);
    EXPECT_TRUE(std::filesystem::exists(scratch_.file("corvane/registry.reg")));
    EXPECT_EQ(Corvane({"--settings"}, "", env).out[0], "Up=0x57 w");
}

// A save that fails is not reported as done.
TEST_F(SettingsCommand, FailedSaveIsReported) {
    write_whole_file(scratch_.file("plain"), "not a folder");
    std::string inside = scratch_.file("plain") + "/registry.reg";
    Outcome set = Corvane({"--set", "Up=w"}, inside);
    EXPECT_EQ(set.status, 1);
    EXPECT_NE(set.err.find("corvane: --set: the settings were not saved to " + inside),
              std::string::npos)
        << set.err;
    EXPECT_EQ(read_whole_file(scratch_.file("plain")), "not a folder");
}

// --settings only prints: a file it cannot use (one that does not parse, a folder in its place)
// is named in one line with what is wrong, status 1, no settings printed (defaults would pass
// for what it holds), and the file is left exactly as it is, not set aside.
TEST_F(SettingsCommand, SettingsOnAFileItCannotUseLeavesItAndFails) {
    const std::string garbage = "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\\n";
    write_whole_file(file_, garbage);
    Outcome show = Corvane({"--settings"}, file_);
    EXPECT_EQ(show.status, 1);
    EXPECT_EQ(show.out, Lines{});
    EXPECT_EQ(show.err.find('\n'), show.err.size() - 1) << "one line: " << show.err;
    EXPECT_EQ(show.err.rfind("corvane: --settings: registry file " + file_ + ": ", 0), 0u)
        << show.err;
    EXPECT_NE(show.err.find("; the file is left as it is"), std::string::npos) << show.err;
    EXPECT_EQ(read_whole_file(file_), garbage);
    EXPECT_FALSE(std::filesystem::exists(file_ + ".bad"));

    std::string folder = scratch_.file("folder.reg");
    std::filesystem::create_directory(folder);
    Outcome in_folder = Corvane({"--settings"}, folder);
    EXPECT_EQ(in_folder.status, 1);
    EXPECT_EQ(in_folder.out, Lines{});
    EXPECT_NE(in_folder.err.find("not a regular file"), std::string::npos) << in_folder.err;
    EXPECT_TRUE(std::filesystem::is_directory(folder));

    // --set writes: as the driver's start does, it sets the bad file aside and writes anew.
    Outcome set = Corvane({"--set", "Up=a"}, file_);
    EXPECT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(read_whole_file(file_ + ".bad"), garbage);
    EXPECT_EQ(Corvane({"--settings"}, file_).out[0], "Up=0x41 a");
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
    const char* names; // what the line must name
};

void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class SettingsRefusal : public ::testing::TestWithParam<Refusal> {
  protected:
    ScopedRuntimeDir runtime_dir_;
    ScratchDir scratch_;
};

// A word that does not parse: one line naming it, status 2, and the file as it was (even one
// that does not parse itself, which a run that went on would set aside).
TEST_P(SettingsRefusal, OneLineStatus2AndTheFileUntouched) {
    for (const char* before : {"Windows Registry Editor Version 5.00\n\n"
                               "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tavrenn\\Corvane]\n"
                               "\"Keys\"=hex(4):41,42,43,44,86,c1,c2,c3,c4,c5,c6,c7,c8,c9\n"
                               "\"Options\"=dword:00000001\n",
                               "not a registry file\n"}) {
        std::string file = scratch_.file("registry.reg");
        write_whole_file(file, before);
        Outcome run = Corvane(GetParam().args, file);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, Lines{});
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.rfind("corvane: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(GetParam().names), std::string::npos) << run.err;
        EXPECT_EQ(read_whole_file(file), before);
        EXPECT_FALSE(std::filesystem::exists(file + ".bad"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRefusal,
    ::testing::Values(
        Refusal{"UnknownControl", {"--set", "Jump=space"}, "'Jump=space'"},
        Refusal{"UnknownKeyName", {"--set", "Up=jump"}, "'Up=jump'"},
        Refusal{"CodeAboveAByte", {"--set", "Up=0x100"}, "'Up=0x100'"},
        Refusal{"OptionNotOnOff", {"--set", "TransmitKeys=maybe"}, "'TransmitKeys=maybe'"},
        Refusal{"EmptyValue", {"--set", "Button1="}, "'Button1='"},
        Refusal{"NotNameValue", {"--set", "Up"}, "'Up'"},
        Refusal{"LastOfGoodWords", {"--set", "Up=a", "Down=b", "Left=nope"}, "'Left=nope'"},
        Refusal{"InASecondSet", {"--set", "Up=a", "--set", "Down=zz"}, "'Down=zz'"},
        Refusal{"NoWords", {"--set"}, "--set needs NAME=VALUE"},
        Refusal{"SettingsAndSet", {"--settings", "--set", "Up=a"}, "--settings and --set"}),
    [](const auto& info) { return std::string(info.param.name); });

// While a copy runs, --set changes nothing (that copy's next Configure would write over it);
// --settings still shows the file. Once the copy has ended, --set works.
TEST_F(SettingsCommand, SetIsRefusedWhileACopyRuns) {
    ASSERT_EQ(Corvane({"--set", "Up=a"}, file_).status, 0);
    std::string before = read_whole_file(file_);
    Process copy(CORVANE,
                 {"--com1", "sim", "--keys", "none", "--display", "none", "--registry", file_});
    // Up once its main window is in the user's window directory.
    std::string folder = runtime_dir_.path() + "/corvane";
    ASSERT_TRUE(PollFor(
        [&] {
            std::error_code ec;
            for (const auto& e : std::filesystem::directory_iterator(folder, ec))
                if (e.path().extension() == ".sock") return true;
            return false;
        },
        10'000))
        << copy.error_text();

    Outcome set = Corvane({"--set", "Up=b"}, file_);
    EXPECT_EQ(set.status, 1);
    EXPECT_EQ(set.err.find('\n'), set.err.size() - 1) << "one line: " << set.err;
    EXPECT_NE(set.err.find("corvane is running"), std::string::npos) << set.err;
    EXPECT_NE(set.err.find("nothing was changed"), std::string::npos) << set.err;
    // It names that copy's process.
    EXPECT_NE(set.err.find("(process " + std::to_string(copy.pid()) + ")"), std::string::npos)
        << set.err;
    EXPECT_EQ(read_whole_file(file_), before);
    EXPECT_EQ(Corvane({"--settings"}, file_).out[0], "Up=0x41 a");

    copy.signal(SIGTERM);
    ASSERT_EQ(copy.wait_exit(10'000), 0);
    Outcome after = Corvane({"--set", "Up=b"}, file_);
    EXPECT_EQ(after.status, 0) << after.err;
    EXPECT_EQ(Corvane({"--settings"}, file_).out[0], "Up=0x42 b");
}

} // namespace
} // namespace e2e

// The settings file going bad under a running driver: its folder cannot be written any more,
// somebody replaces the file with garbage, or the link it is gets pointed elsewhere. The program's SaveSettings runs as after the
// Configure dialog, on the .reg file backend.
#include "driver_state.h"
#include "backends/registry/file_registry.h"
#include "settings_store.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::read_whole_file;
using testing_support::ScratchDir;
using testing_support::write_whole_file;

constexpr uid_t kNobody = 65534;

// The settings as the file holds them: the "Keys" line and the "Options" line.
bool FileHolds(const std::string& text, const std::string& keys_hex, int options) {
    char dword[16];
    std::snprintf(dword, sizeof dword, "dword:%08x", options);
    return text.find("\"Keys\"=hex(4):" + keys_hex) != std::string::npos &&
           text.find(std::string("\"Options\"=") + dword) != std::string::npos;
}

void SetSettings(BYTE first_key, BOOL transmit, BOOL diagnostics) {
    ResetDriverState();
    DriverState.KeyMap[0] = first_key;
    DriverState.TransmitKeys = transmit;
    DriverState.ShowDiagnostics = diagnostics;
}

// Runs `body` in a forked child (as `uid` when given) with its standard error in a file;
// returns the child's exit status and what it wrote there.
int InChild(const std::function<int()>& body, std::string& err, std::optional<uid_t> uid) {
    char name[] = "/tmp/corvane-faults-stderr-XXXXXX";
    int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    int status = testing_support::RunInChild(
        [&] {
            dup2(fd, 2);
            return body();
        },
        uid);
    err = read_whole_file(name);
    ::close(fd);
    unlink(name);
    return status;
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class RegistryFaults : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = scratch.path();
        folder = dir + "/corvane";
        path = folder + "/registry.reg";
    }
    // A running driver's first save: the file exists and holds these settings.
    void SaveFirst(platform::FileRegistry& registry) {
        platform::ScopedRegistry use(registry);
        SetSettings(0x41, TRUE, FALSE);
        SaveSettings();
        ASSERT_TRUE(FileHolds(read_whole_file(path), "41,28,25,27", 1)) << read_whole_file(path);
    }

    // The folder holds a saved file and can be made read-only by the user saves run as (see
    // AsSaver): nobody when running as root, who writes anywhere.
    void SaveFirstInALockableFolder(platform::FileRegistry& registry) {
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        if (getuid() == 0) {
            ASSERT_EQ(chown(dir.c_str(), kNobody, kNobody), 0);
            ASSERT_EQ(chown(folder.c_str(), kNobody, kNobody), 0);
        }
        SaveFirst(registry);
        if (getuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
        }
    }
    int AsSaver(const std::function<int()>& body, std::string& err) {
        return InChild(body, err, getuid() == 0 ? std::optional<uid_t>(kNobody) : std::nullopt);
    }

    ScratchDir scratch{"corvane-faults-registry"}; // removed even where a test locked it
    std::string dir, folder, path;
};

// The folder made read-only while the driver runs (for an unprivileged user; root writes
// anywhere, so the save then runs as nobody, in a child): the save fails with one line on
// standard error, and the user confirming the dialog again adds no more; the file keeps the
// last settings saved, the settings in use stay as the user set them, and the next save once
// the folder is writable again writes them.
TEST_F(RegistryFaults, AFolderMadeReadOnlyFailsTheSaveInOneLineAndKeepsTheSettingsInForce) {
    platform::FileRegistry registry(path);
    SaveFirstInALockableFolder(registry);
    const std::string before = read_whole_file(path);
    ASSERT_EQ(chmod(folder.c_str(), 0500), 0);

    std::string err;
    int status = AsSaver(
        [&] {
            platform::ScopedRegistry use(registry);
            for (BOOL transmit : {TRUE, FALSE}) { // confirmed in the Configure dialog, twice
                SetSettings(0x5A, transmit, TRUE);
                SaveSettings();
            }
            bool in_force = DriverState.KeyMap[0] == 0x5A && !DriverState.TransmitKeys &&
                            DriverState.ShowDiagnostics;
            LoadSettings(); // what the hive in memory holds now
            bool in_hive = DriverState.KeyMap[0] == 0x5A && !DriverState.TransmitKeys &&
                           DriverState.ShowDiagnostics;
            return in_force && in_hive ? 0 : 1;
        },
        err);
    EXPECT_EQ(status, 0) << "the settings did not stay in force";
    EXPECT_EQ(Lines(err), 1) << err;
    EXPECT_NE(err.find("cannot save the registry to " + path), std::string::npos) << err;
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(read_whole_file(path), before) << "the file was changed by a save that failed";

    // Writable again: the next save writes what is in force.
    ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
    {
        platform::ScopedRegistry use(registry);
        SetSettings(0x5A, FALSE, TRUE);
        testing::internal::CaptureStderr();
        SaveSettings();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(FileHolds(read_whole_file(path), "5a,28,25,27", 2)) << read_whole_file(path);
}

// Read-only, writable again, read-only again: each stretch of failed saves says so in one line,
// and the save in between writes the settings.
TEST_F(RegistryFaults, EachStretchOfFailedSavesIsReportedOnce) {
    platform::FileRegistry registry(path);
    SaveFirstInALockableFolder(registry);
    std::string err;
    int status = AsSaver(
        [&] {
            platform::ScopedRegistry use(registry);
            auto save_twice = [](BYTE key) {
                for (BOOL diagnostics : {FALSE, TRUE}) {
                    SetSettings(key, TRUE, diagnostics);
                    SaveSettings();
                }
            };
            if (chmod(folder.c_str(), 0500) != 0) return 2;
            save_twice(0x5A);
            if (chmod(folder.c_str(), 0700) != 0) return 2;
            save_twice(0x5B);
            if (!FileHolds(read_whole_file(path), "5b,28,25,27", 3)) return 1;
            if (chmod(folder.c_str(), 0500) != 0) return 2;
            save_twice(0x5C);
            return FileHolds(read_whole_file(path), "5b,28,25,27", 3) ? 0 : 1;
        },
        err);
    EXPECT_EQ(status, 0) << read_whole_file(path);
    EXPECT_EQ(Lines(err), 2) << err;
    std::size_t first = err.find("cannot save the registry to " + path);
    ASSERT_NE(first, std::string::npos) << err;
    EXPECT_NE(err.find("cannot save the registry to " + path, first + 1), std::string::npos) << err;
}

// A dotfile manager keeps registry.reg as a link into its repository and points it at another
// profile while the driver runs: the next save writes the file the link leads to now, the
// earlier one keeps what was saved into it, and the link stays a link.
TEST_F(RegistryFaults, ALinkPointedElsewhereWhileRunningIsFollowedAtTheNextSave) {
    const std::string repo = dir + "/dotfiles";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(repo.c_str(), 0700), 0);
    ASSERT_EQ(symlink("../dotfiles/home.reg", path.c_str()), 0);
    platform::FileRegistry registry(path);
    SaveFirst(registry);
    EXPECT_TRUE(FileHolds(read_whole_file(repo + "/home.reg"), "41,28,25,27", 1));

    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(symlink((repo + "/work.reg").c_str(), path.c_str()), 0);
    platform::ScopedRegistry use(registry);
    SetSettings(0x5A, TRUE, TRUE);
    testing::internal::CaptureStderr();
    SaveSettings();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(FileHolds(read_whole_file(repo + "/work.reg"), "5a,28,25,27", 3))
        << read_whole_file(repo + "/work.reg");
    EXPECT_TRUE(FileHolds(read_whole_file(repo + "/home.reg"), "41,28,25,27", 1));
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

// The file replaced by garbage while the driver runs. The backend reads the file once, at
// start: the garbage is not seen until then. A save in the meantime writes the whole hive over
// it (the garbage is gone, not set aside); with no save, the next start sets the garbage aside
// as .bad, says so in one line, and starts from the defaults.
struct GarbageCase {
    const char* name;
    bool save_while_running;
};

void PrintTo(const GarbageCase& c, std::ostream* os) {
    *os << c.name;
}

class Garbage : public RegistryFaults, public ::testing::WithParamInterface<GarbageCase> {};

TEST_P(Garbage, TheNextSaveWritesAGoodFileOrTheNextStartSetsTheGarbageAside) {
    const GarbageCase& c = GetParam();
    const std::string garbage = "\x7f"
                                "ELF\x01\x02 not a registry file\n[HKEY_LOCAL_MACHINE\\\n\"Keys\"=";
    {
        platform::FileRegistry registry(path);
        SaveFirst(registry);
        // Replaced in place, the way an editor without a temporary file would.
        write_whole_file(path, garbage);
        platform::ScopedRegistry use(registry);
        SetSettings(0x5A, TRUE, TRUE);
        testing::internal::CaptureStderr();
        if (c.save_while_running) SaveSettings();
        EXPECT_EQ(platform::flush_registry(), ERROR_SUCCESS); // at process end
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(DriverState.KeyMap[0], 0x5A);
    }

    // The next start.
    testing::internal::CaptureStderr();
    platform::FileRegistry next(path);
    std::string err = testing::internal::GetCapturedStderr();
    platform::ScopedRegistry use(next);
    ResetDriverState();
    LoadSettings();
    if (c.save_while_running) {
        EXPECT_TRUE(FileHolds(read_whole_file(path), "5a,28,25,27", 3)) << read_whole_file(path);
        EXPECT_EQ(err, "");
        EXPECT_FALSE(std::filesystem::exists(path + ".bad"));
        EXPECT_EQ(DriverState.KeyMap[0], 0x5A);
        EXPECT_TRUE(DriverState.ShowDiagnostics);
    } else {
        EXPECT_EQ(read_whole_file(path + ".bad"), garbage) << "the garbage is kept for the user";
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(Lines(err), 1) << err;
        EXPECT_NE(err.find("moved to " + path + ".bad"), std::string::npos) << err;
        EXPECT_EQ(DriverState.KeyMap[0], VK_UP) << "the defaults";
        EXPECT_TRUE(DriverState.TransmitKeys);
        EXPECT_FALSE(DriverState.ShowDiagnostics);
    }
}

const GarbageCase kGarbage[] = {{"SavedOverWhileRunning", true}, {"SetAsideAtTheNextStart", false}};

INSTANTIATE_TEST_SUITE_P(Faults, Garbage, ::testing::ValuesIn(kGarbage),
                         [](const ::testing::TestParamInfo<GarbageCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace

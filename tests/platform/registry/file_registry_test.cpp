// The file backend: when and how the .reg file is written, and what happens to bad files and
// to saves that cannot be made.
#include "kernel/backends.h"
#include "registry/reg_file.h"
#include "registry/registry_backend.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

using platform::FileRegistry;
using platform::ScopedRegistry;
using Bytes = std::vector<BYTE>;
using namespace std::string_literals;

const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Creates the key, sets one value and closes the key; the close's result.
LONG save_value(const char16_t* key_path, const char16_t* name, const Bytes& data) {
    HKEY key;
    WCHAR no_class[] = u"";
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, no_class, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc) return rc;
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data.data(), (DWORD)data.size()),
              ERROR_SUCCESS);
    return RegCloseKey(key);
}

std::optional<Bytes> load_value(const char16_t* key_path, const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key)) return std::nullopt;
    Bytes data(64);
    DWORD size = (DWORD)data.size();
    LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size);
    RegCloseKey(key);
    if (rc) return std::nullopt;
    data.resize(size);
    return data;
}

// What a fresh backend on the file sees, as the next process would.
std::optional<Bytes> load_value_from(const std::string& path, const char16_t* key_path,
                                     const char16_t* name) {
    FileRegistry fresh(path);
    ScopedRegistry scope(fresh);
    return load_value(key_path, name);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// Runs fn in a child process that cannot write to folders it does not own: as user 65534
// when running as root (root ignores permission bits), as ourselves otherwise. The child's
// failed expectations come back as a failed exit status.
void in_unprivileged_child(const std::function<void()>& fn) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (getuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0))
            _exit(3);
        fn();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FileRegistry, AValueIsOnDiskOnceItsKeyIsClosed) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        HKEY key;
        WCHAR no_class[] = u"";
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A", 0, no_class, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        BYTE data[3] = {1, 2, 3};
        ASSERT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, data, 3), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"W", 0, REG_BINARY, data, 1), ERROR_SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(path)); // written once, at the close
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        EXPECT_EQ(read_whole_file(path), kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
                                                   "\"V\"=hex:01,02,03\n\"W\"=hex:01\n\n");
        // Reading and closing rewrites nothing.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type());
        EXPECT_TRUE(load_value(u"SOFTWARE\\A", u"V"));
        EXPECT_EQ(std::filesystem::last_write_time(path), std::filesystem::file_time_type());
    }
    EXPECT_EQ(load_value_from(path, u"software\\a", u"v"), (Bytes{1, 2, 3}));
}

TEST(FileRegistry, TheFolderIsMade0700AndTheFile0600) {
    ScratchDir dir;
    std::string path = dir.file("config/corvane/registry.reg");
    mode_t old_mask = umask(0);
    {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {1}), ERROR_SUCCESS);
    }
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir.file("config").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(dir.file("config/corvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing else is left in the folder.
    auto entries = std::distance(std::filesystem::directory_iterator(dir.file("config/corvane")),
                                 std::filesystem::directory_iterator());
    EXPECT_EQ(entries, 1);
}

TEST(FileRegistry, AFileThatCannotBeParsedIsSetAsideAndTheHiveStartsEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string good = kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"V\"=hex:01,02\n";
    std::string huge_value = kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:";
    for (std::size_t i = 0; i <= platform::kMaxValueBytes; i++)
        huge_value += "00,";
    const Case cases[] = {
        {"empty", ""},
        {"truncated header", good.substr(0, 20)},
        {"truncated in a continued list", kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01,\\\n"},
        {"truncated section", good.substr(0, kHeader.size() + 10)},
        {"binary", "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\xff\xfe"s},
        {"malformed value", kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"Keys\"=dword:xyz\n"},
        {"huge value", huge_value},
        {"huge file", std::string(platform::kMaxRegFileBytes + 1, 'W')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string path = dir.file("registry.reg");
        write_whole_file(path, c.bytes);
        ::testing::internal::CaptureStderr();
        {
            FileRegistry registry(path);
            ScopedRegistry scope(registry);
            std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("moved to " + path + ".bad"), std::string::npos) << lines[0];
            EXPECT_FALSE(std::filesystem::exists(path));
            EXPECT_EQ(read_whole_file(path + ".bad"), c.bytes);
            EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), std::nullopt);
            // The next save makes a good file again and leaves the bad one alone.
            EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {9}), ERROR_SUCCESS);
        }
        EXPECT_EQ(load_value_from(path, u"SOFTWARE\\A", u"V"), (Bytes{9}));
        EXPECT_EQ(read_whole_file(path + ".bad"), c.bytes);
    }
}

TEST(FileRegistry, AnEarlierBadFileIsNotReplaced) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    for (const char* name : {"first", "second", "third"}) {
        write_whole_file(path, name);
        ::testing::internal::CaptureStderr();
        FileRegistry registry(path);
        ::testing::internal::GetCapturedStderr();
    }
    EXPECT_EQ(read_whole_file(path + ".bad"), "first");
    EXPECT_EQ(read_whole_file(path + ".bad.2"), "second");
    EXPECT_EQ(read_whole_file(path + ".bad.3"), "third");
}

TEST(FileRegistry, ASaveIntoAFolderThatCannotBeMadeFailsAndKeepsTheValuesInMemory) {
    ScratchDir dir;
    write_whole_file(dir.file("plain-file"), "not a folder");
    std::string path = dir.file("plain-file/corvane/registry.reg");
    FileRegistry registry(path); // nothing there to read: no complaint
    ScopedRegistry scope(registry);
    for (int attempt = 0; attempt < 2; attempt++) { // a later close tries again
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {BYTE(attempt)}), ERROR_CANTWRITE);
        std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find("cannot save the registry to " + path), std::string::npos);
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{BYTE(attempt)}));
    }
    EXPECT_EQ(platform::flush_registry(), ERROR_CANTWRITE);
}

TEST(FileRegistry, ASaveIntoAFolderWithoutWritePermissionFailsAndLeavesTheFile) {
    ScratchDir dir;
    std::string folder = dir.file("locked");
    std::string path = folder + "/registry.reg";
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string before = kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"V\"=hex:01\n";
    write_whole_file(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    if (getuid() != 0) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
    }
    in_unprivileged_child([&] {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{1}));
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {2}), ERROR_ACCESS_DENIED);
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{2}));
    });
    chmod(folder.c_str(), 0755);
    EXPECT_EQ(read_whole_file(path), before);
}

TEST(FileRegistry, AFileThatCannotBeReadIsNeverSavedOver) {
    ScratchDir dir;
    // A folder where the file should be: reported, the hive starts empty, saves are refused.
    std::string path = dir.file("registry.reg");
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
    ::testing::internal::CaptureStderr();
    {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {1}), ERROR_ACCESS_DENIED);
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{1}));
    }
    std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("not saving the registry to " + path), std::string::npos) << lines[1];
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A file another user keeps private.
    std::string secret = dir.file("secret.reg");
    const std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01\n";
    write_whole_file(secret, text);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0777), 0);
    if (getuid() == 0) {
        in_unprivileged_child([&] {
            FileRegistry registry(secret);
            ScopedRegistry scope(registry);
            EXPECT_EQ(save_value(u"A", u"V", {2}), ERROR_ACCESS_DENIED);
        });
        EXPECT_EQ(read_whole_file(secret), text);
    }
}

TEST(FileRegistry, TemporaryFilesOfInterruptedSavesAreRemoved) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    write_whole_file(dir.file(".registry.reg.tmp-a1B2c3"), "half a save");
    write_whole_file(dir.file(".registry.reg.backup"), "the user's own");
    FileRegistry registry(path);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".registry.reg.tmp-a1B2c3")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".registry.reg.backup")));
}

TEST(FileRegistry, UseRegistryFileInstallsTheFileForTheProcess) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    platform::RegistryBackend* saved = platform::backends().registry.load();
    platform::FileRegistry& installed = platform::use_registry_file(path);
    EXPECT_EQ(&platform::registry_backend(), &installed);
    EXPECT_EQ(installed.path(), path);
    EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {5}), ERROR_SUCCESS);
    platform::backends().registry.store(saved);
    EXPECT_EQ(load_value_from(path, u"SOFTWARE\\A", u"V"), (Bytes{5}));
}

TEST(FileRegistry, TheDefaultPathFollowsXdgConfigHome) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        std::string expected;
    };
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/corvane/registry.reg"},
        {nullptr, "/home/u", "/home/u/.config/corvane/registry.reg"},
        {"", "/home/u", "/home/u/.config/corvane/registry.reg"},
        {"relative/cfg", "/home/u", "/home/u/.config/corvane/registry.reg"},
    };
    auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    auto restore = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    auto saved_xdg = keep("XDG_CONFIG_HOME"), saved_home = keep("HOME");
    for (const Case& c : cases) {
        restore("XDG_CONFIG_HOME", c.xdg ? std::optional<std::string>(c.xdg) : std::nullopt);
        setenv("HOME", c.home, 1);
        EXPECT_EQ(platform::default_registry_path(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
    restore("XDG_CONFIG_HOME", saved_xdg);
    restore("HOME", saved_home);
}

} // namespace

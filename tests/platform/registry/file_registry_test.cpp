// The file backend: when and how the .reg file is written, and what happens to bad files and
// to saves that cannot be made.
#include "kernel/backends.h"
#include "backends/registry/reg_file.h"
#include "backends/registry/file_registry.h"
#include "support/process.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

using testing_support::read_whole_file;
using testing_support::ScratchDir;
using testing_support::write_whole_file;

namespace {

using platform::FileRegistry;
using platform::ScopedRegistry;
using Bytes = std::vector<BYTE>;
using namespace std::string_literals;

// Tests compare whole files against this text, so the blank line after the version line is part of
// what a save must write. Hand-made input files start with it too, which leaves only the part
// after it to differ.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";

// Creates the key, sets one value and closes the key; the close's result.
LONG save_value(const char16_t* key_path, const char16_t* name, const Bytes& data) {
    HKEY key;
    // The class parameter is a pointer to non-const characters, so a string literal cannot be
    // passed directly; a writable empty array can.
    WCHAR no_class[] = u"";
    LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, no_class, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (rc) return rc;
    // The set is expected to succeed even in the tests where saving fails: the value goes into the
    // hive in memory, and the write error appears in the result of the close below.
    EXPECT_EQ(RegSetValueExW(key, name, 0, REG_BINARY, data.data(), (DWORD)data.size()),
              ERROR_SUCCESS);
    return RegCloseKey(key);
}

// Gives nullopt for a missing key and for a missing value alike. The buffer holds 64 bytes, so a
// longer value would fail with ERROR_MORE_DATA and look missing too; keep the values used here
// short.
std::optional<Bytes> load_value(const char16_t* key_path, const char16_t* name) {
    HKEY key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path, 0, KEY_READ, &key)) return std::nullopt;
    Bytes data(64);
    DWORD size = (DWORD)data.size();
    LONG rc = RegQueryValueExW(key, name, nullptr, nullptr, data.data(), &size);
    // The key is closed before the query's result is looked at, so a missing value does not leave
    // a handle open.
    RegCloseKey(key);
    if (rc) return std::nullopt;
    // The query has set size to the value's real length, so a three-byte value comes back as three
    // bytes and not as 64.
    data.resize(size);
    return data;
}

// What a fresh backend on the file sees, as the next process would.
std::optional<Bytes> load_value_from(const std::string& path, const char16_t* key_path,
                                     const char16_t* name) {
    // The constructor reads the file. The scope is declared after the backend and so is destroyed
    // before it. Callers may have a registry of their own installed around this call and go on
    // using it afterwards, so the scope must be gone on return.
    FileRegistry fresh(path);
    ScopedRegistry scope(fresh);
    return load_value(key_path, name);
}

// Splits at newlines without keeping them; a last piece without a newline still counts as a line.
// "a\nb" and "a\nb\n" both give two lines, and an empty text gives none, which is how the tests
// check that nothing was reported.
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

// Makes the backend on path; what it said on standard error at start, line by line.
std::vector<std::string> start_lines(std::optional<FileRegistry>& registry,
                                     const std::string& path) {
    ::testing::internal::CaptureStderr();
    // The file is read during construction, so the construction itself has to happen between the
    // start and the end of the capture. The caller owns the optional, which lets the backend
    // outlive this function.
    registry.emplace(path);
    return lines_of(::testing::internal::GetCapturedStderr());
}

// Runs fn in a child process that cannot write to folders it does not own: as user 65534
// when running as root (root ignores permission bits), as ourselves otherwise. The child's
// failed expectations come back as a failed exit status.
void in_unprivileged_child(const std::function<void()>& fn) {
    // What fn changes in captured variables stays in the child, so callers check the result on
    // disk once this returns.
    int status = testing_support::RunInChild(
        [&] {
            fn();
            return ::testing::Test::HasFailure() ? 1 : 0;
        },
        getuid() == 0 ? std::optional<uid_t>(65534) : std::nullopt);
    EXPECT_EQ(status, 0);
}

TEST(FileRegistry, AValueIsOnDiskOnceItsKeyIsClosed) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        HKEY key;
        WCHAR no_class[] = u"";
        // Creating SOFTWARE\A also creates its parent, which is why the expected text below has a
        // section for SOFTWARE with no values in it.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\A", 0, no_class, 0,
                                  KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        BYTE data[3] = {1, 2, 3};
        ASSERT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, data, 3), ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(key, u"W", 0, REG_BINARY, data, 1), ERROR_SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(path)); // written once, at the close
        ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        // The whole file is compared, so section order, blank lines, upper-case root name and
        // comma-separated hex digits are all fixed by this check. A change to the writer's layout
        // has to be matched here.
        EXPECT_EQ(read_whole_file(path), kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE]\n\n"
                                                   "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n"
                                                   "\"V\"=hex:01,02,03\n\"W\"=hex:01\n\n");
        // Reading and closing rewrites nothing.
        std::filesystem::last_write_time(path, std::filesystem::file_time_type());
        // The file's time was just set to the file clock's epoch, a time no fresh write would
        // leave. A rewrite during this open, query and close would move it and fail the next
        // check.
        EXPECT_TRUE(load_value(u"SOFTWARE\\A", u"V"));
        EXPECT_EQ(std::filesystem::last_write_time(path), std::filesystem::file_time_type());
    }
    // The lookup uses lower case while the file holds upper case, so names read back from disk
    // must match without regard to case as well.
    EXPECT_EQ(load_value_from(path, u"software\\a", u"v"), (Bytes{1, 2, 3}));
}

TEST(FileRegistry, TheFolderIsMade0700AndTheFile0600) {
    ScratchDir dir;
    std::string path = dir.file("config/corvane/registry.reg");
    // With the mask cleared, the modes seen below are the ones the backend asks for. Under a mask
    // of 077, a folder made with 0777 would also come out as 0700 and the test would prove
    // nothing.
    mode_t old_mask = umask(0);
    {
        FileRegistry registry(path);
        ScopedRegistry scope(registry);
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {1}), ERROR_SUCCESS);
    }
    // The mask belongs to the whole process, so it is put back before the checks; a failing ASSERT
    // returns from the test and would skip a later restore.
    umask(old_mask);
    struct stat st;
    ASSERT_EQ(stat(dir.file("config").c_str(), &st), 0);
    // The mask 07777 takes in the set-user, set-group and sticky bits, so these must be clear too.
    // Both levels of folder were missing before the save and both must come out private.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(dir.file("config/corvane").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Nothing else is left in the folder.
    auto entries = std::distance(std::filesystem::directory_iterator(dir.file("config/corvane")),
                                 std::filesystem::directory_iterator());
    // The single entry is registry.reg itself; a temporary file left by the save would make it
    // two.
    EXPECT_EQ(entries, 1);
}

TEST(FileRegistry, AFileThatCannotBeParsedIsSetAsideAndTheHiveStartsEmpty) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::string good = kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"V\"=hex:01,02\n";
    std::string huge_value = kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:";
    // The loop runs up to and including the limit, so the value is kMaxValueBytes + 1 bytes long:
    // one byte too many.
    for (std::size_t i = 0; i <= platform::kMaxValueBytes; i++)
        huge_value += "00,";
    // The truncated cases cut good text at chosen places: 20 characters end inside the first line,
    // and ten characters past the header leave "[HKEY_LOCA". The binary case needs the s suffix,
    // because a string built from a plain literal would stop at its first null byte.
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
        {
            std::optional<FileRegistry> registry;
            // The backend is built here, so this is where the bad file is found and moved. Exactly
            // one line must be reported, naming both the path and the new name.
            std::vector<std::string> lines = start_lines(registry, path);
            ScopedRegistry scope(*registry);
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find("moved to " + path + ".bad"), std::string::npos) << lines[0];
            EXPECT_FALSE(std::filesystem::exists(path));
            // The set-aside copy must hold the very same bytes, so that the user loses nothing and
            // can still repair it by hand.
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
    // None of these words is valid registry text, so each round ends with the file moved away and
    // the path free for the next one. The names taken are .bad, then .bad.2, then .bad.3; no
    // number 1 is used.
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
    // A regular file stands where a parent folder is needed, so the folders below it cannot be
    // created, even by root.
    write_whole_file(dir.file("plain-file"), "not a folder");
    std::string path = dir.file("plain-file/corvane/registry.reg");
    FileRegistry registry(path); // nothing there to read: no complaint
    ScopedRegistry scope(registry);
    for (int attempt = 0; attempt < 3; attempt++) { // a later close tries again
        SCOPED_TRACE(attempt);
        ::testing::internal::CaptureStderr();
        // Each attempt stores a different byte. There is thus something new to save every time,
        // and the check of the value in memory cannot pass on what the previous attempt left.
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {BYTE(attempt)}), ERROR_CANTWRITE);
        std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
        // Said once; the retries fail the same way and stay quiet.
        ASSERT_EQ(lines.size(), attempt == 0 ? 1u : 0u);
        if (attempt == 0) {
            EXPECT_NE(lines[0].find("cannot save the registry to " + path), std::string::npos);
        }
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{BYTE(attempt)}));
    }
    // The failed closes did not discard the unsaved change, so an explicit flush tries once more
    // and returns the same error without a key being closed.
    EXPECT_EQ(platform::flush_registry(), ERROR_CANTWRITE);
}

// A save that keeps failing says so once; a failure of another kind is said again, and so is
// the first failure after a save that worked.
TEST(FileRegistry, ARepeatedFailureIsReportedOnceUntilASaveSucceeds) {
    ScratchDir dir;
    std::string folder = dir.file("corvane");
    std::string path = folder + "/registry.reg";
    // A plain file at the folder's path makes the save fail with "Not a directory".
    auto block = [&] { write_whole_file(folder, "a file where the folder goes"); };
    // Here the folder exists but registry.reg in it is a link to itself, which cannot be resolved.
    // The remove clears the plain file left by the step before, since a folder cannot be made over
    // it.
    auto loop = [&] {
        std::filesystem::remove(folder);
        std::filesystem::create_directory(folder);
        std::filesystem::create_symlink(path, path); // a link to itself
    };
    struct Step {
        const char* what;
        std::function<void()> change; // null: as it was
        LONG rc;
        const char* line; // what the one line says; null: no line
    };
    // The steps depend on their order: each starts from what the one before left on disk. After
    // the successful save the folder holds registry.reg, so that step needs remove_all; remove
    // refuses a folder that is not empty.
    const Step steps[] = {
        {"the folder is a file", block, ERROR_CANTWRITE, "Not a directory"},
        {"again", nullptr, ERROR_CANTWRITE, nullptr},
        {"and again", nullptr, ERROR_CANTWRITE, nullptr},
        {"fixed", [&] { std::filesystem::remove(folder); }, ERROR_SUCCESS, nullptr},
        {"the same failure after a success", [&] { std::filesystem::remove_all(folder), block(); },
         ERROR_CANTWRITE, "Not a directory"},
        {"that again", nullptr, ERROR_CANTWRITE, nullptr},
        {"another failure", loop, ERROR_CANTWRITE, "Too many levels of symbolic links"},
        {"that one again", nullptr, ERROR_CANTWRITE, nullptr},
    };
    // At this point neither folder nor file exists. The backend starts empty, and the trouble each
    // step makes is met by a save and not by the first read.
    FileRegistry registry(path);
    ScopedRegistry scope(registry);
    BYTE n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.change) step.change();
        ::testing::internal::CaptureStderr();
        // The byte goes up with every step, so step one saves 1 and the successful fourth step
        // saves 4. A stale value in memory or on disk would therefore be noticed.
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {++n}), step.rc);
        std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), step.line ? 1u : 0u) << (lines.empty() ? "" : lines[0]);
        if (step.line) {
            EXPECT_NE(lines[0].find("cannot save the registry to " + path), std::string::npos)
                << lines[0];
            EXPECT_NE(lines[0].find(step.line), std::string::npos) << lines[0];
        }
        EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{n})) << "kept in memory";
        if (step.rc == ERROR_SUCCESS) {
            // A success must reach the disk in full, including the value that the three failed
            // saves before it could not write.
            EXPECT_EQ(load_value_from(path, u"SOFTWARE\\A", u"V"), (Bytes{n}));
        }
    }
}

// The names a save leaves in a folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    // A directory iterator gives its entries in no particular order, so they are sorted to be
    // comparable with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Settings kept by a dotfile manager: registry.reg is a link into its repository. Reading and
// saving go to the file the links lead to; every link stays as it was.
TEST(FileRegistry, ASaveThroughALinkWritesTheFileItLeadsTo) {
    struct Link {
        const char* at;     // under the scratch folder
        const char* to;     // what the link holds; "@/" stands for the scratch folder
    };
    struct Case {
        const char* what;
        std::vector<Link> links; // the first is the registry path
        const char* target;      // where they lead, under the scratch folder
        bool target_exists;
    };
    // The cases cover absolute and relative links, a link beside its target, two links in a row,
    // and links whose target is not there yet. A relative link counts from the folder the link is
    // in, not from the working folder.
    const Case cases[] = {
        {"absolute", {{"config/registry.reg", "@/repo/registry.reg"}}, "repo/registry.reg", true},
        {"relative", {{"config/registry.reg", "../repo/registry.reg"}}, "repo/registry.reg", true},
        {"relative in the same folder", {{"repo/registry.reg", "managed.reg"}}, "repo/managed.reg",
         true},
        {"chain",
         {{"config/registry.reg", "@/hop/link.reg"}, {"hop/link.reg", "../repo/registry.reg"}},
         "repo/registry.reg", true},
        {"dangling", {{"config/registry.reg", "../repo/registry.reg"}}, "repo/registry.reg",
         false},
        {"dangling chain",
         {{"config/registry.reg", "../hop/link.reg"}, {"hop/link.reg", "@/repo/r.reg"}},
         "repo/r.reg", false},
    };
    const std::string before = kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"V\"=hex:01\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        // "@/repo/r.reg" becomes the scratch path followed by "/repo/r.reg": only the "@" is
        // dropped, the slash stays. Other texts, such as "../repo/registry.reg", pass through
        // unchanged and stay relative.
        auto expand = [&](std::string to) {
            return to.starts_with("@/") ? dir.path() + to.substr(1) : to;
        };
        for (const char* folder : {"config", "hop", "repo"})
            ASSERT_EQ(mkdir(dir.file(folder).c_str(), 0700), 0);
        // A link can be made before its target exists, so the order of the links does not matter
        // and the dangling cases need nothing special.
        for (const Link& link : c.links)
            ASSERT_EQ(symlink(expand(link.to).c_str(), dir.file(link.at).c_str()), 0);
        std::string path = dir.file(c.links.front().at);
        std::string target = dir.file(c.target);
        if (c.target_exists) write_whole_file(target, before);
        // Taken after the links are made, since in the same-folder case the registry path itself
        // lies in repo and must be counted.
        std::vector<std::string> repo_before = names_in(dir.file("repo"));

        ::testing::internal::CaptureStderr();
        {
            FileRegistry registry(path);
            ScopedRegistry scope(registry);
            // A dangling link reads like a missing file: the hive starts empty and, as the empty
            // standard error below shows, without a complaint.
            EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"),
                      c.target_exists ? std::optional<Bytes>(Bytes{1}) : std::nullopt);
            EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {2}), ERROR_SUCCESS);
            // The second save meets the file the first one wrote. If the first had replaced the
            // link with a plain file, this one would write to the wrong place; it must also keep V
            // while adding W.
            EXPECT_EQ(save_value(u"SOFTWARE\\A", u"W", {3}), ERROR_SUCCESS); // and once more
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

        for (const Link& link : c.links) {
            EXPECT_TRUE(std::filesystem::is_symlink(dir.file(link.at))) << link.at;
            // The text inside the link is compared, not just where it leads, so rewriting a
            // relative link as an absolute one would fail.
            EXPECT_EQ(std::filesystem::read_symlink(dir.file(link.at)), expand(link.to));
        }
        // The file the links lead to holds the new values, written as any save writes it, and
        // no temporary file is left behind.
        struct stat st;
        // lstat does not follow links, so the check shows that the target itself is a regular
        // file. Mode 0600 is expected whether the target was there before or was made by the save.
        ASSERT_EQ(lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(load_value_from(target, u"SOFTWARE\\A", u"V"), (Bytes{2}));
        EXPECT_EQ(load_value_from(target, u"SOFTWARE\\A", u"W"), (Bytes{3}));
        EXPECT_EQ(load_value_from(path, u"SOFTWARE\\A", u"W"), (Bytes{3}));
        std::vector<std::string> repo_after = repo_before;
        // Only a dangling case may add a name to repo, and that name is the target's own. Any
        // other new entry would be a leftover of the save.
        if (!c.target_exists) repo_after.push_back(std::filesystem::path(target).filename());
        std::sort(repo_after.begin(), repo_after.end());
        EXPECT_EQ(names_in(dir.file("repo")), repo_after);
        for (const char* folder : {"config", "hop"})
            for (const std::string& name : names_in(dir.file(folder)))
                EXPECT_TRUE(std::filesystem::is_symlink(dir.file(folder) + "/" + name)) << name;
    }
}

// A link that leads where no file can be made: the save fails in one line, the link and the
// folders stay as they are, and the values stay in memory.
TEST(FileRegistry, ASaveThroughALinkThatLeadsNowhereFailsCleanly) {
    struct Case {
        const char* what;
        std::string to; // under the scratch folder
        LONG rc;
        std::vector<std::string> lines; // what each line on standard error says
    };
    // A missing folder behind a link is not created, unlike the missing folders of the registry
    // path itself. The loop differs in its error: the link is already there when the backend
    // starts, so the read fails, is reported, and later saves are refused with
    // ERROR_ACCESS_DENIED.
    const Case cases[] = {
        {"into a missing folder", "nowhere/registry.reg", ERROR_CANTWRITE,
         {"No such file or directory"}},
        {"into a file", "plain/registry.reg", ERROR_CANTWRITE, {"Not a directory"}},
        {"in a loop", "config/registry.reg", ERROR_ACCESS_DENIED,
         {"Too many levels of symbolic links", "not saving the registry to"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        ASSERT_EQ(mkdir(dir.file("config").c_str(), 0700), 0);
        write_whole_file(dir.file("plain"), "a file");
        std::string path = dir.file("config/registry.reg");
        ASSERT_EQ(symlink(dir.file(c.to).c_str(), path.c_str()), 0);
        ::testing::internal::CaptureStderr();
        {
            FileRegistry registry(path);
            ScopedRegistry scope(registry);
            EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {7}), c.rc);
            // The second save fails in the same way but must add no line, so the count below
            // covers both saves. The byte changes from 7 to 8 to show that memory follows the
            // latest set.
            EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {8}), c.rc);
            EXPECT_EQ(load_value(u"SOFTWARE\\A", u"V"), (Bytes{8}));
        }
        std::vector<std::string> lines = lines_of(::testing::internal::GetCapturedStderr());
        ASSERT_EQ(lines.size(), c.lines.size());
        for (std::size_t i = 0; i < lines.size(); i++) {
            EXPECT_NE(lines[i].find(path), std::string::npos) << lines[i];
            EXPECT_NE(lines[i].find(c.lines[i]), std::string::npos) << lines[i];
        }
        EXPECT_EQ(std::filesystem::read_symlink(path), dir.file(c.to));
        // The listing has no "nowhere" in it, which shows that the failed save made no folder on
        // the way.
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"config", "plain"}));
        EXPECT_EQ(names_in(dir.file("config")), (std::vector<std::string>{"registry.reg"}));
        EXPECT_EQ(read_whole_file(dir.file("plain")), "a file");
    }
}

// A bad file behind a link is set aside where it is; the link stays, and the next save makes a
// good file through it.
TEST(FileRegistry, ABadFileBehindALinkIsSetAsideBesideItsTarget) {
    ScratchDir dir;
    ASSERT_EQ(mkdir(dir.file("config").c_str(), 0700), 0);
    ASSERT_EQ(mkdir(dir.file("repo").c_str(), 0700), 0);
    std::string path = dir.file("config/registry.reg");
    std::string target = dir.file("repo/registry.reg");
    ASSERT_EQ(symlink("../repo/registry.reg", path.c_str()), 0);
    write_whole_file(target, "garbage");
    // The plain .bad name is taken beforehand, so the new bad file has to go to .bad.2 and leave
    // this one alone.
    write_whole_file(target + ".bad", "an earlier bad file");
    {
        std::optional<FileRegistry> registry;
        std::vector<std::string> lines = start_lines(registry, path);
        ScopedRegistry scope(*registry);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
        // The reported name is the link's folder joined with the link's text, so the
        // "config/../repo" part is expected as it stands and is not shortened.
        EXPECT_NE(lines[0].find("moved to " + dir.file("config/../repo/registry.reg.bad.2")),
                  std::string::npos)
            << lines[0];
        EXPECT_EQ(read_whole_file(target + ".bad.2"), "garbage");
        EXPECT_EQ(read_whole_file(target + ".bad"), "an earlier bad file");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_FALSE(std::filesystem::exists(target));
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {4}), ERROR_SUCCESS);
    }
    EXPECT_EQ(std::filesystem::read_symlink(path), "../repo/registry.reg");
    EXPECT_EQ(load_value_from(target, u"SOFTWARE\\A", u"V"), (Bytes{4}));
    EXPECT_EQ(names_in(dir.file("config")), (std::vector<std::string>{"registry.reg"}));
}

TEST(FileRegistry, ASaveIntoAFolderWithoutWritePermissionFailsAndLeavesTheFile) {
    ScratchDir dir;
    std::string folder = dir.file("locked");
    std::string path = folder + "/registry.reg";
    // The child may run as another user, who has to pass through the scratch folder to reach the
    // file and needs read permission on the file itself, hence 0644 below.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string before = kHeader + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\A]\n\"V\"=hex:01\n";
    write_whole_file(path, before);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    // Run as root, the folder belongs to root and 0755 already keeps user 65534 from writing. Run
    // as an ordinary user, the child owns the folder, so the write bit has to be taken away from
    // the owner too.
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
    // Removing the file inside the folder needs write permission on the folder, so it is given
    // back before the scratch folder goes away.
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
    // The first line comes from the read at the start and the second from the refused save at the
    // close.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("not a regular file"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("not saving the registry to " + path), std::string::npos) << lines[1];
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // A file another user keeps private.
    std::string secret = dir.file("secret.reg");
    const std::string text = kHeader + "[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01\n";
    write_whole_file(secret, text);
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    // Anyone may now create and rename files in this folder, so a save by replacing the file would
    // be possible. The refusal expected below therefore comes from the file being unreadable, not
    // from the folder's permissions.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // Only root can switch the child to another user. An ordinary user would stay the owner of the
    // file and could read it, so this part is skipped.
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
    // Making the backend is enough to clean up; no key is opened or saved. The second file shares
    // the ".registry.reg." start but not the ".tmp-" part, and must stay.
    FileRegistry registry(path);
    EXPECT_FALSE(std::filesystem::exists(dir.file(".registry.reg.tmp-a1B2c3")));
    EXPECT_TRUE(std::filesystem::exists(dir.file(".registry.reg.backup")));
}

TEST(FileRegistry, UseRegistryFileInstallsTheFileForTheProcess) {
    ScratchDir dir;
    std::string path = dir.file("registry.reg");
    {
        // Installs the backend that is already current, so that its end puts that one back.
        // Without it the file installed below would stay in use for later tests, after its scratch
        // folder is gone.
        platform::ScopedRegistry restore(platform::registry_backend());
        platform::FileRegistry& installed = platform::use_registry_file(path);
        EXPECT_EQ(&platform::registry_backend(), &installed);
        EXPECT_EQ(installed.path(), path);
        EXPECT_EQ(save_value(u"SOFTWARE\\A", u"V", {5}), ERROR_SUCCESS);
    }
    EXPECT_EQ(load_value_from(path, u"SOFTWARE\\A", u"V"), (Bytes{5}));
}

TEST(FileRegistry, TheDefaultPathFollowsXdgConfigHome) {
    struct Case {
        const char* xdg; // null: unset
        const char* home;
        std::string expected;
    };
    // An unset, an empty and a relative XDG_CONFIG_HOME are treated alike: the path falls back to
    // .config under HOME. Only an absolute one is used.
    const Case cases[] = {
        {"/cfg", "/home/u", "/cfg/corvane/registry.reg"},
        {nullptr, "/home/u", "/home/u/.config/corvane/registry.reg"},
        {"", "/home/u", "/home/u/.config/corvane/registry.reg"},
        {"relative/cfg", "/home/u", "/home/u/.config/corvane/registry.reg"},
    };
    auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        // The value is copied into a string, because the pointer from getenv may stop being valid
        // once setenv changes the variable. Unset is kept apart from empty, so the restore can
        // unset it again.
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

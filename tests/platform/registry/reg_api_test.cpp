// The Reg* calls, run against every registry backend: the memory hive and the .reg file.
#include "kernel/backends.h"
#include "kernel/handles.h"
#include "backends/registry/file_registry.h"
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using testing_support::ScratchDir;

namespace {

using platform::FileRegistry;
using platform::MemoryRegistry;
using platform::RegistryBackend;
using platform::ScopedRegistry;
using Bytes = std::vector<BYTE>;

enum class Kind { Memory, File };

// Each TEST_P below runs once for each Kind, on its own scratch folder and hive. Tests write, call
// reopen() and then check: with the file backend this shows what reached the disk, with the memory
// backend the same hive is simply read on.
class RegApi : public ::testing::TestWithParam<Kind> {
  protected:
    void SetUp() override { install(); }
    // Takes the backend out of use before the members are destroyed.
    void TearDown() override { scope_.reset(); }

    // For the file backend: reads the hive back from its file into a fresh backend, as a new
    // process would. Keys still open keep the old backend.
    void reopen() {
        // A memory hive has nothing to be read back from, so it is kept; a new one would be empty.
        if (GetParam() == Kind::File) install();
    }

    std::string file_path() const { return dir_.file("registry.reg"); }

    HKEY create(const std::u16string& path, REGSAM access = KEY_ALL_ACCESS,
                DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        WCHAR no_class[] = u"";
        // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
        // function that returns one. After a failure the test goes on with whatever key was set.
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, no_class,
                                  REG_OPTION_NON_VOLATILE, access, nullptr, &key, disposition),
                  ERROR_SUCCESS);
        return key;
    }

    // Writes one value and closes the key, so with the file backend the value is on disk by the
    // time this returns and a reopen() may follow directly.
    void put(const std::u16string& path, const char16_t* name, DWORD type, const Bytes& data) {
        HKEY key = create(path);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, data.data(), (DWORD)data.size()),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }

    // The value's type and bytes, or the error.
    LONG get(const std::u16string& path, const char16_t* name, DWORD* type, Bytes* data) {
        HKEY key;
        LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key);
        if (rc) return rc;
        DWORD size = 0;
        // The usual two-step read: a query without a buffer gives the size, then the buffer is
        // made that long and filled. For kFourteen the first call sets size to 14 and the second
        // copies 14 bytes. When the first call fails, data is left as it was.
        rc = RegQueryValueExW(key, name, nullptr, type, nullptr, &size);
        if (!rc) {
            data->assign(size, 0);
            rc = RegQueryValueExW(key, name, nullptr, type, data->data(), &size);
        }
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
        return rc;
    }

  private:
    void install() {
        // The old backend is destroyed when backend_ is assigned below, so it must be out of use
        // before that.
        scope_.reset();
        if (GetParam() == Kind::Memory) {
            backend_ = std::make_unique<MemoryRegistry>();
        } else {
            // The new backend reads the file before the assignment destroys the old one. Tests
            // therefore have to close the keys they wrote through before reopen(), or the new
            // backend would not see those values.
            backend_ = std::make_unique<FileRegistry>(file_path());
        }
        scope_ = std::make_unique<ScopedRegistry>(*backend_);
    }

    // Members are destroyed in reverse order: first the scope, then the backend, then the folder
    // the backend writes to. Keep this order when adding members.
    ScratchDir dir_;
    std::unique_ptr<RegistryBackend> backend_;
    std::unique_ptr<ScopedRegistry> scope_;
};

// Stored under REG_DWORD in several tests although it is far longer than four bytes: the type is a
// mere tag and must not limit or change the data.
const Bytes kFourteen = {0x26, 0x28, 0x25, 0x27, 0x86, 0xC1, 0xC2,
                         0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9};

TEST_P(RegApi, QueryFillsOnlyWhatFitsAndLeavesTooSmallBuffersAlone) {
    struct Case {
        const char* what;
        Bytes value;
        DWORD buffer_size;
        bool null_buffer;
        LONG rc;
        DWORD size_after;
        std::size_t written;
    };
    // A buffer that is too small gets nothing at all, not a first part: with 13 bytes for a
    // 14-byte value the result is ERROR_MORE_DATA, size becomes 14 and no byte is written. A null
    // buffer with size 0 is a question about the size and succeeds.
    const Case cases[] = {
        {"exact fit", kFourteen, 14, false, ERROR_SUCCESS, 14, 14},
        {"larger buffer", kFourteen, 20, false, ERROR_SUCCESS, 14, 14},
        {"one byte short", kFourteen, 13, false, ERROR_MORE_DATA, 14, 0},
        {"dword buffer", kFourteen, 4, false, ERROR_MORE_DATA, 14, 0},
        {"zero-size buffer", kFourteen, 0, false, ERROR_MORE_DATA, 14, 0},
        {"short value", {0x41, 0x42}, 14, false, ERROR_SUCCESS, 2, 2},
        {"empty value", {}, 14, false, ERROR_SUCCESS, 0, 0},
        {"size only", kFourteen, 0, true, ERROR_SUCCESS, 14, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same value is replaced in each case, so going from 14 bytes to two and then to none
        // also shows that nothing of a longer value remains.
        put(u"Buffers", u"V", REG_DWORD, c.value);
        reopen();
        HKEY key;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Buffers", 0, KEY_QUERY_VALUE, &key),
                  ERROR_SUCCESS);
        // The buffer is longer than any size passed in, and filled with a marker byte, so a write
        // past the stated size or into a refused buffer shows up in the loop below.
        Bytes buffer(32, 0xEE);
        DWORD type = 0xDEAD;
        DWORD size = c.buffer_size;
        EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, &type,
                                   c.null_buffer ? nullptr : buffer.data(), &size),
                  c.rc);
        EXPECT_EQ(size, c.size_after);
        // The type is filled in even when the data does not fit; the odd starting value shows that
        // the call really set it.
        EXPECT_EQ(type, (DWORD)REG_DWORD);
        for (std::size_t i = 0; i < buffer.size(); i++) {
            // Bytes from index written onward must still hold the marker. In the short value case
            // the first two are 0x41 and 0x42 and the other 30 are untouched, though the call was
            // told it had 14.
            BYTE expected = i < c.written ? c.value[i] : 0xEE;
            EXPECT_EQ(buffer[i], expected) << "byte " << i;
        }
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
}

TEST_P(RegApi, TypeTagsAndBytesAreKeptAsWritten) {
    struct Case {
        const char16_t* name;
        DWORD type;
        Bytes data;
    };
    // The data need not suit its type: dwords of one, 14 or no bytes, text of odd length or
    // without a terminator, and tags that name no known type must all come back unchanged. The
    // newline and the inner null matter for the file backend, whose format is made of text lines.
    const Case cases[] = {
        {u"dword of 14 bytes", REG_DWORD, kFourteen},
        {u"plain dword", REG_DWORD, {3, 0, 0, 0}},
        {u"short dword", REG_DWORD, {3}},
        {u"empty dword", REG_DWORD, {}},
        {u"text", REG_SZ, {'h', 0, 'i', 0, 0, 0}},
        {u"text without terminator", REG_SZ, {'h', 0, 'i', 0}},
        {u"odd-sized text", REG_SZ, {'h', 0, 0}},
        {u"text with a newline", REG_SZ, {'a', 0, '\n', 0, 0, 0}},
        {u"text with inner null", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0}},
        {u"binary", REG_BINARY, {0, 1, 2, 0xFF}},
        {u"none", REG_NONE, {}},
        {u"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {u"odd tag", 0x12345678, {9}},
        {u"all bits tag", 0xFFFFFFFF, {}},
    };
    // All values are written before any is read, so they also have to live side by side in one key
    // and one file.
    for (const Case& c : cases)
        put(u"Types", c.name, c.type, c.data);
    reopen();
    for (const Case& c : cases) {
        // Turns the name into a narrow string for the trace by converting unit by unit, which
        // works because these names are plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        DWORD type = 0;
        Bytes data;
        ASSERT_EQ(get(u"Types", c.name, &type, &data), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(data, c.data);
    }
}

TEST_P(RegApi, PathsAndNamesIgnoreCaseAndParentsAreCreated) {
    DWORD disposition = 0;
    // Neither SOFTWARE nor Tavrenn exists yet; one call makes the whole chain and reports the last
    // key as new.
    HKEY key = create(u"SOFTWARE\\Tavrenn\\Corvane", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, (DWORD)REG_CREATED_NEW_KEY);
    EXPECT_EQ(RegSetValueExW(key, u"Keys", 0, REG_DWORD, kFourteen.data(), 14), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    put(u"Ärger", u"Öl", REG_BINARY, {1});
    reopen();

    key = create(u"software\\TAVRENN\\corvane", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, (DWORD)REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

    DWORD type;
    Bytes data;
    // One backslash at the end of a path is accepted and ignored. Two are an error, as the test of
    // bad paths shows.
    EXPECT_EQ(get(u"software\\tavrenn\\CORVANE\\", u"KEYS", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, kFourteen);
    // The parent key exists but holds no value of its own: a value must be found in exactly the
    // key it was set on.
    EXPECT_EQ(get(u"SOFTWARE\\Tavrenn", u"Keys", &type, &data), ERROR_FILE_NOT_FOUND);
    // Case is ignored for letters outside ASCII as well, in key names and in value names.
    EXPECT_EQ(get(u"äRGER", u"öL", &type, &data), ERROR_SUCCESS);

    // A relative open below an open key reaches the same key.
    HKEY parent, child;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software", 0, KEY_READ, &parent), ERROR_SUCCESS);
    ASSERT_EQ(RegOpenKeyExW(parent, u"Tavrenn\\Corvane", 0, KEY_READ, &child), ERROR_SUCCESS);
    DWORD size = 14;
    BYTE buffer[14];
    EXPECT_EQ(RegQueryValueExW(child, u"keys", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(child), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(parent), ERROR_SUCCESS);

    // The other roots are separate trees.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    // The variable still held the handle closed earlier, so a null here shows that a failed open
    // clears its output.
    EXPECT_EQ(key, nullptr);
}

TEST_P(RegApi, MissingKeysAndValuesAndTheDefaultValue) {
    DWORD type;
    Bytes data;
    EXPECT_EQ(get(u"SOFTWARE\\Nobody", u"Keys", &type, &data), ERROR_FILE_NOT_FOUND);
    put(u"SOFTWARE\\Somebody", nullptr, REG_SZ, {'x', 0, 0, 0});
    reopen();
    // A missing value in a key that exists gives the same error as a missing key.
    EXPECT_EQ(get(u"SOFTWARE\\Somebody", u"Keys", &type, &data), ERROR_FILE_NOT_FOUND);
    // The default value was set with a null name; an empty name and a null name must both find it,
    // also after the trip through the file, where it has to be written without a name.
    EXPECT_EQ(get(u"SOFTWARE\\Somebody", u"", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (Bytes{'x', 0, 0, 0}));
    EXPECT_EQ(get(u"SOFTWARE\\Somebody", nullptr, &type, &data), ERROR_SUCCESS);
}

TEST_P(RegApi, AccessRightsAreChecked) {
    put(u"Rights", u"V", REG_DWORD, {1, 0, 0, 0});
    struct Case {
        const char* what;
        REGSAM access;
        bool may_query, may_set, may_create;
    };
    const Case cases[] = {
        {"query only", KEY_QUERY_VALUE, true, false, false},
        {"set only", KEY_SET_VALUE, false, true, false},
        {"read", KEY_READ, true, false, false},
        {"write", KEY_WRITE, false, true, true},
        {"all", KEY_ALL_ACCESS, true, true, true},
        {"nothing", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY key;
        // The open succeeds whatever rights are asked for, even none. The rights are kept with the
        // handle and checked by each later call, so one key can be open with different rights at
        // once.
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Rights", 0, c.access, &key), ERROR_SUCCESS);
        DWORD size = 4;
        BYTE buffer[4];
        EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, buffer, &size),
                  c.may_query ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        BYTE two[4] = {2, 0, 0, 0};
        EXPECT_EQ(RegSetValueExW(key, u"W", 0, REG_DWORD, two, 4),
                  c.may_set ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        HKEY sub;
        WCHAR no_class[] = u"";
        EXPECT_EQ(
            RegCreateKeyExW(key, u"Sub", 0, no_class, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
            c.may_create ? ERROR_SUCCESS : ERROR_ACCESS_DENIED);
        // Only a successful create gives a key that has to be closed. The subkey already exists
        // when the "all" case runs, so that create opens it again, which also needs the right.
        if (c.may_create) {
            EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
        }
        EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    }
    // A refused write changed nothing.
    DWORD type;
    Bytes data;
    EXPECT_EQ(get(u"Rights", u"V", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, (Bytes{1, 0, 0, 0}));
}

TEST_P(RegApi, BadHandlesPathsAndArgumentsFailCleanly) {
    WCHAR no_class[] = u"";
    HKEY key = create(u"Args");
    BYTE buffer[8] = {};
    DWORD size = sizeof buffer;
    // Starts as a made-up non-null handle, so the null check in the loop shows that a refused call
    // cleared it.
    HKEY out = (HKEY)(ULONG_PTR)0x99;

    // Paths
    const std::u16string bad_paths[] = {u"a\\\\b", u"\\a", std::u16string(256, u'k'), u"a\tb",
                                        u"a\\\\"};
    // The paths are bad for different reasons: an empty part in the middle, a leading backslash, a
    // part of 256 units, a control character, and two backslashes at the end.
    for (const auto& path : bad_paths) {
        EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, no_class, 0, KEY_ALL_ACCESS,
                                  nullptr, &out, nullptr),
                  ERROR_BAD_PATHNAME);
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &out),
                  ERROR_BAD_PATHNAME);
    }
    // The other side of the length limit: 255 units are still allowed in one part of a path.
    HKEY longest = create(std::u16string(255, u'k'));
    EXPECT_EQ(RegCloseKey(longest), ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Volatile", 0, no_class, REG_OPTION_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &out, nullptr),
              ERROR_NOT_SUPPORTED);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Args", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);

    // Value arguments
    DWORD reserved = 0;
    // The reserved pointer itself must be null; pointing at a zero is refused too.
    EXPECT_EQ(RegQueryValueExW(key, u"V", &reserved, nullptr, buffer, &size),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, buffer, nullptr),
              ERROR_INVALID_PARAMETER);
    // Null data is an error only together with a size above zero; the same call with size 0
    // further down stores an empty value.
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExW(key, u"line\nbreak", 0, REG_BINARY, buffer, 4),
              ERROR_INVALID_PARAMETER);
    // One unit more than the 16383 that Windows allows in a value name.
    std::u16string long_name(16384, u'v');
    EXPECT_EQ(RegSetValueExW(key, long_name.c_str(), 0, REG_BINARY, buffer, 4),
              ERROR_INVALID_PARAMETER);
    Bytes huge(platform::kMaxValueBytes + 1, 0x5A);
    EXPECT_EQ(RegSetValueExW(key, u"Huge", 0, REG_BINARY, huge.data(), (DWORD)huge.size()),
              ERROR_INVALID_PARAMETER);
    // The same buffer passed one byte shorter is exactly kMaxValueBytes long and must be taken, so
    // the two calls pin the limit from both sides.
    EXPECT_EQ(RegSetValueExW(key, u"Largest", 0, REG_BINARY, huge.data(), (DWORD)huge.size() - 1),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, u"Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);

    // Handles: a closed key stays invalid; a handle of another kind is not a key.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    // size is both input and output, so it is set again before each use that matters.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExW(key, u"Empty", nullptr, nullptr, buffer, &size),
              ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, buffer, 4), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyExW(key, u"", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey((HKEY)(ULONG_PTR)0x1234), ERROR_INVALID_HANDLE);
    // Closing a predefined root reports success but must not make it unusable: the calls to get()
    // below go through it again.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
    // An object of another kind in the same handle table; the registry call has to check the kind
    // of object and not merely that the handle exists.
    HANDLE other = platform::handle_insert(std::make_shared<platform::KernelObject>());
    EXPECT_EQ(RegCloseKey((HKEY)other), ERROR_INVALID_HANDLE);
    EXPECT_NE(platform::handle_get(other), nullptr); // not closed by mistake
    EXPECT_TRUE(CloseHandle(other));

    reopen();
    DWORD type;
    Bytes data;
    EXPECT_EQ(get(u"Args", u"Largest", &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(data.size(), platform::kMaxValueBytes);
    EXPECT_EQ(get(u"Args", u"Empty", &type, &data), ERROR_SUCCESS);
    EXPECT_TRUE(data.empty());
    // The oversized write was refused as a whole, so no shortened value may be found under its
    // name.
    EXPECT_EQ(get(u"Args", u"Huge", &type, &data), ERROR_FILE_NOT_FOUND);
}

TEST_P(RegApi, AnEmptySubKeyOpensTheSameKeyAgain) {
    HKEY key = create(u"Same");
    HKEY again;
    ASSERT_EQ(RegOpenKeyExW(key, nullptr, 0, KEY_ALL_ACCESS, &again), ERROR_SUCCESS);
    // The second open gives its own handle to the same key. A value set through one is seen
    // through the other, and closing one leaves the other usable.
    EXPECT_NE(again, key);
    BYTE one = 1;
    EXPECT_EQ(RegSetValueExW(again, u"V", 0, REG_BINARY, &one, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    DWORD size = 1;
    BYTE read = 0;
    EXPECT_EQ(RegQueryValueExW(key, u"v", nullptr, nullptr, &read, &size), ERROR_SUCCESS);
    EXPECT_EQ(read, 1);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_P(RegApi, ValuesSetOnARootKeyLastAtOnce) {
    BYTE data[2] = {7, 8};
    // No key is opened here, so there is no close to trigger a save. With the file backend the set
    // itself must write the file, or the reopen() below would find nothing.
    EXPECT_EQ(RegSetValueExW(HKEY_CURRENT_USER, u"At the root", 0, REG_BINARY, data, 2),
              ERROR_SUCCESS);
    reopen();
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"", 0, KEY_READ, &key), ERROR_SUCCESS);
    BYTE read[2] = {};
    DWORD size = 2;
    EXPECT_EQ(RegQueryValueExW(key, u"at the root", nullptr, nullptr, read, &size), ERROR_SUCCESS);
    EXPECT_EQ(read[1], 8);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

TEST_P(RegApi, ThreadsWritingAndReadingAtOnceLoseNothing) {
    constexpr int kThreads = 4, kValues = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
        threads.emplace_back([t] {
            WCHAR no_class[] = u"";
            // Each thread has a key of its own, T0 to T3, under a shared parent. The threads thus
            // meet in the creation of the parent, in the hive and, with the file backend, in the
            // saves made at each close.
            std::u16string path = u"Threads\\T" + std::u16string(1, char16_t(u'0' + t));
            for (int i = 0; i < kValues; i++) {
                HKEY key;
                // A failed ASSERT leaves only this lambda, which ends one thread early; the check
                // after the join then reports its missing values.
                ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, no_class, 0,
                                          KEY_ALL_ACCESS, nullptr, &key, nullptr),
                          ERROR_SUCCESS);
                std::u16string name =
                    u"V" + std::u16string{char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
                BYTE data[2] = {(BYTE)t, (BYTE)i};
                EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, REG_BINARY, data, 2), ERROR_SUCCESS);
                DWORD size = 2;
                // Reads back into the array that was just written from; the values are compared
                // later, after the threads have ended.
                EXPECT_EQ(RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data, &size),
                          ERROR_SUCCESS);
                EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
            }
        });
    }
    // reopen() swaps the backend, so no thread may still be making calls by then.
    for (auto& t : threads)
        t.join();
    reopen();
    for (int t = 0; t < kThreads; t++) {
        for (int i = 0; i < kValues; i++) {
            std::u16string path = u"Threads\\T" + std::u16string(1, char16_t(u'0' + t));
            std::u16string name =
                u"V" + std::u16string{char16_t(u'0' + i / 10), char16_t(u'0' + i % 10)};
            DWORD type;
            Bytes data;
            ASSERT_EQ(get(path, name.c_str(), &type, &data), ERROR_SUCCESS);
            EXPECT_EQ(data, (Bytes{(BYTE)t, (BYTE)i}));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RegApi, ::testing::Values(Kind::Memory, Kind::File),
                         [](const auto& info) {
                             // Names each run after its backend, so a failing test shows at once
                             // which one it ran against.
                             return info.param == Kind::Memory ? "Memory" : "File";
                         });

TEST(RegDefaultBackend, UntilOneIsInstalledOneMemoryHiveServesTheWholeProcess) {
    // A null backend stands for none installed, so the calls below fall through to the default.
    // The scope ends this at the end of the test.
    platform::ScopedBackend<RegistryBackend, &platform::Backends::registry> defaults(nullptr);
    HKEY key;
    WCHAR no_class[] = u"";
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Default\\Hive", 0, no_class, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    BYTE data = 42;
    EXPECT_EQ(RegSetValueExW(key, u"V", 0, REG_BINARY, &data, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // Both calls must return the same object; a default made anew for each call would lose what
    // was stored.
    EXPECT_EQ(&platform::registry_backend(), &platform::registry_backend());
    // Started only after the key is written and closed, so the thread shows that the default hive
    // is shared by the process and is not one per thread.
    std::thread([&] {
        HKEY k;
        ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"DEFAULT\\HIVE", 0, KEY_READ, &k),
                  ERROR_SUCCESS);
        BYTE read = 0;
        DWORD size = 1;
        EXPECT_EQ(RegQueryValueExW(k, u"V", nullptr, nullptr, &read, &size), ERROR_SUCCESS);
        EXPECT_EQ(read, 42);
        EXPECT_EQ(RegCloseKey(k), ERROR_SUCCESS);
    }).join();
}

} // namespace

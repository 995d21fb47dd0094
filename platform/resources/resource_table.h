// The resource table: the records of a compiled .res image, looked up by type and name.
// The program's image is linked into its binary under two symbols (see below); other images
// (tests) can be parsed into a table of their own.
#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

// The program's compiled resources, provided at link time by the program's binary. The
// platform carries weak empty defaults, so a binary without resources links and has none.
extern "C" const unsigned char corvane_module_resources[];
extern "C" const unsigned long corvane_module_resources_size;

namespace platform {

// The program's module instance: a fixed non-null value the start-up code passes to WinMain.
// Resource calls with it (or with NULL) look in the program's resources.
HINSTANCE program_instance();

// A resource type or name: a number, or a string (kept as written; compared ignoring case).
struct ResourceId {
    bool is_number = false;
    WORD number = 0;
    std::u16string text;

    // From a resource-call argument: MAKEINTRESOURCEW(n) or a 16-bit string (NULL: number 0).
    static ResourceId from_arg(LPCWSTR arg);
    bool matches(const ResourceId& other) const;
};

struct ResourceEntry {
    ResourceId type;
    ResourceId name;
    WORD language = 0;
    WORD memory_flags = 0;
    std::span<const BYTE> data; // points into the image
};

class ResourceTable {
  public:
    // Reads every record of a .res image. False, with a one-line reason in *error, if the
    // image is not a well-formed .res or not DWORD-aligned in memory (the table is then left
    // empty). The image must outlive the table.
    bool parse(std::span<const BYTE> image, std::string* error = nullptr);

    // Best match for type and name: language 1033, then neutral (0), then the first found;
    // the second form takes only the given language. Null if none.
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name) const;
    const ResourceEntry* find(const ResourceId& type, const ResourceId& name, WORD language) const;

    const std::vector<ResourceEntry>& entries() const { return entries_; }

  private:
    std::vector<ResourceEntry> entries_;
};

// The program's table, parsed once from the linked-in image on first use (thread-safe). A
// malformed image is reported once on standard error and gives an empty table.
const ResourceTable& program_resources();

// The table for a module handle: the program's for program_instance() or NULL, else null.
const ResourceTable* module_resources(HMODULE module);

// The raw bytes of a resource of the program (or module), by type and name as the
// resource calls take them (MAKEINTRESOURCEW(n) or a string). Empty if not found.
std::span<const BYTE> find_resource_data(HMODULE module, LPCWSTR type, LPCWSTR name);

// String id's entry in a string-table block (16 length-prefixed strings; only id's low four
// bits count). Not terminated; empty if absent, empty, or the block is truncated.
std::u16string_view string_in_block(std::span<const BYTE> block, UINT id);

// A string of the program's string tables, not terminated; empty if absent.
std::u16string_view find_string(HMODULE module, UINT id);

} // namespace platform

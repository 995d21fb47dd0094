// Reading a .res image: a sequence of DWORD-aligned records, each a header (sizes, type,
// name, flags, language) followed by the resource's data. The first record is the empty one
// that marks the format.

#include "resources/resource_table.h"

#include "kernel/log.h"
#include "kernel/text.h"
#include "resources/byte_reader.h"

#include <cstdio>

namespace platform {

namespace {

// Reads a record's type or name: the word 0xFFFF announces a number in the next word, anything
// else is the first character of a zero-terminated string. The first word is only peeked at, so
// that in.string still finds that character. In the number case out.text is left alone, which is
// why parse passes in fresh entries.
bool read_id(ByteReader& in, ResourceId& out) {
    WORD first = 0;
    if (!in.peek_word(first)) return false;
    if (first == 0xFFFF) {
        in.skip(2);
        out.is_number = true;
        return in.word(out.number);
    }
    out.is_number = false;
    return in.string(out.text);
}

constexpr WORD kLanguageUsEnglish = 0x0409;
constexpr WORD kLanguageNeutral = 0;

} // namespace

// Turns a call's argument into the same form as the ids read from the image, so that matches can
// compare them. A null pointer counts as an integer argument and gives number 0; any other pointer
// must lead to a terminated string, since it is copied up to its zero.
ResourceId ResourceId::from_arg(LPCWSTR arg) {
    ResourceId id;
    if (IS_INTRESOURCE(arg)) {
        id.is_number = true;
        id.number = WORD(reinterpret_cast<ULONG_PTR>(arg));
        return id;
    }
    id.text = arg;
    // "#123" names resource number 123.
    if (id.text.size() > 1 && id.text.size() <= 6 && id.text[0] == u'#') {
        // The size limit leaves at most five digits, so value cannot exceed 99999 and the sum
        // cannot overflow.
        unsigned value = 0;
        bool digits = true;
        for (size_t i = 1; i < id.text.size(); ++i) {
            if (id.text[i] < u'0' || id.text[i] > u'9')
                digits = false;
            else
                value = value * 10 + unsigned(id.text[i] - u'0');
        }
        // A number must fit a WORD: "#65535" becomes a number, while "#70000" or "#12a" stays a
        // string with its # sign.
        if (digits && value <= 0xFFFF) {
            id.is_number = true;
            id.number = WORD(value);
            id.text.clear();
        }
    }
    return id;
}

bool ResourceId::matches(const ResourceId& other) const {
    if (is_number != other.is_number) return false;
    return is_number ? number == other.number : ascii_iequal(text, other.text);
}

// Walks the image record by record and collects the entries in a local list, which replaces
// entries_ only after the last record has passed. Any failure therefore leaves the table empty,
// whatever it held before. Offsets in error messages are those of the start of the failing record.
bool ResourceTable::parse(std::span<const BYTE> image, std::string* error) {
    entries_.clear();
    auto fail = [&](const char* why, size_t offset) {
        entries_.clear();
        if (error) *error = std::string(why) + " at byte " + std::to_string(offset);
        return false;
    };
    // Strings are read in place as 16-bit characters, so the image must be aligned.
    if (reinterpret_cast<ULONG_PTR>(image.data()) % 4 != 0)
        return fail("image not DWORD-aligned", 0);
    std::vector<ResourceEntry> found;
    size_t pos = 0;
    bool first = true;
    while (pos < image.size()) {
        // This reader starts at the record, so in.size() is the number of bytes from there to the
        // end of the image, including the two sizes just read.
        ByteReader in(image.subspan(pos));
        DWORD data_size = 0, header_size = 0;
        if (!in.dword(data_size) || !in.dword(header_size))
            return fail("truncated record header", pos);
        // The fixed part after the names is 16 bytes; the names take at least 4 each.
        if (header_size < 8 + 4 + 4 + 16 || header_size > in.size())
            return fail("record header size out of range", pos);
        // Headers are padded to a DWORD, so the data (string tables read in place) is aligned.
        if (header_size % 4 != 0) return fail("record header size not a multiple of 4", pos);
        // header_size is known to be no larger than in.size(), so the subtraction cannot wrap.
        // Adding the two DWORD sizes instead could wrap and let a huge data_size through.
        if (data_size > in.size() - header_size) return fail("record data runs past the end", pos);

        ResourceEntry entry;
        // A second reader confined to the header keeps an unterminated name from running on into
        // the record's data.
        ByteReader header(image.subspan(pos, header_size));
        header.skip(8);
        if (!read_id(header, entry.type) || !read_id(header, entry.name))
            return fail("record names run past the header", pos);
        // The padding is counted from the record's start. With a numeric type (4 bytes) and the
        // name "AB" (6 bytes) the names end at 18 and the fixed part begins at 20. The step cannot
        // fail, because header_size is a multiple of four.
        header.align4();
        DWORD data_version = 0, version = 0, characteristics = 0;
        if (!header.dword(data_version) || !header.word(entry.memory_flags) ||
            !header.word(entry.language) || !header.dword(version) ||
            !header.dword(characteristics))
            return fail("record header truncated", pos);
        entry.data = image.subspan(pos + header_size, data_size);

        // An empty record is required only at the front, but one found later is dropped as well
        // and never reaches the table.
        bool empty_marker = data_size == 0 && entry.type.is_number && entry.type.number == 0 &&
                            entry.name.is_number && entry.name.number == 0;
        if (first && !empty_marker) return fail("not a .res image (no empty first record)", pos);
        if (!empty_marker) found.push_back(std::move(entry));
        first = false;

        // Records start on multiples of four: a record at 0 with a 32-byte header and 5 bytes of
        // data ends at 37, so the next one starts at 40.
        size_t next = pos + header_size + data_size;
        next = (next + 3) & ~size_t(3);
        if (next > image.size()) {
            // Padding after the last record may be left out.
            if (next - image.size() >= 4) return fail("record padding runs past the end", pos);
            next = image.size();
        }
        pos = next;
    }
    entries_ = std::move(found);
    return true;
}

// If several entries match, the earliest in the image wins.
const ResourceEntry* ResourceTable::find(const ResourceId& type, const ResourceId& name,
                                         WORD language) const {
    for (const auto& entry : entries_)
        if (entry.language == language && entry.type.matches(type) && entry.name.matches(name))
            return &entry;
    return nullptr;
}

// One pass settles the order of preference: a US English match returns at once, while the first
// neutral and the first other match are only remembered, since a better one may still follow.
const ResourceEntry* ResourceTable::find(const ResourceId& type, const ResourceId& name) const {
    const ResourceEntry* any = nullptr;
    const ResourceEntry* neutral = nullptr;
    for (const auto& entry : entries_) {
        if (!entry.type.matches(type) || !entry.name.matches(name)) continue;
        if (entry.language == kLanguageUsEnglish) return &entry;
        if (entry.language == kLanguageNeutral && !neutral) neutral = &entry;
        if (!any) any = &entry;
    }
    return neutral ? neutral : any;
}

HINSTANCE program_instance() {
    // The handheld's usual load address of a program: fixed, non-null, never dereferenced.
    return reinterpret_cast<HINSTANCE>(static_cast<ULONG_PTR>(0x00010000));
}

const ResourceTable& program_resources() {
    static const ResourceTable table = [] {
        ResourceTable t;
        if (corvane_module_resources_size == 0) return t;
        std::string error;
        if (!t.parse({corvane_module_resources, size_t(corvane_module_resources_size)}, &error))
            log_line(LogLevel::error, "the program's resources are damaged: " + error);
        return t;
    }();
    return table;
}

const ResourceTable* module_resources(HMODULE module) {
    if (module == nullptr || module == program_instance()) return &program_resources();
    return nullptr;
}

// An unknown module, an absent resource and a resource of zero bytes all give the same empty span,
// so a caller cannot tell them apart.
std::span<const BYTE> find_resource_data(HMODULE module, LPCWSTR type, LPCWSTR name) {
    const ResourceTable* table = module_resources(module);
    if (!table) return {};
    const ResourceEntry* entry =
        table->find(ResourceId::from_arg(type), ResourceId::from_arg(name));
    return entry ? entry->data : std::span<const BYTE>{};
}

// The strings have no index and differ in length, so the walk must step over each earlier one. For
// id 37 the wanted index is 37 & 15 = 5, reached after strings 0 to 4.
std::u16string_view string_in_block(std::span<const BYTE> block, UINT id) {
    ByteReader in(block);
    for (UINT index = 0; index < 16; ++index) {
        WORD length = 0;
        if (!in.word(length)) return {};
        size_t offset = in.position();
        // The length counts characters, hence the doubling. Skipping before the index test means
        // the wanted string is known to lie within the block before a view of it is returned.
        if (!in.skip(size_t(length) * 2)) return {};
        if (index == (id & 15)) {
            if (length == 0) return {};
            // Images are DWORD-aligned and so are records: the characters are aligned.
            return {reinterpret_cast<const char16_t*>(block.data() + offset), length};
        }
    }
    return {};
}

std::u16string_view find_string(HMODULE module, UINT id) {
    // Larger ids are refused because the WORD cast of the block number below could otherwise wrap
    // round to another block.
    if (id > 0xFFFF) return {};
    const ResourceTable* table = module_resources(module);
    if (!table) return {};
    ResourceId type;
    type.is_number = true;
    type.number = 6; // RT_STRING
    ResourceId block;
    block.is_number = true;
    // Blocks hold 16 strings and are numbered from 1: ids 0 to 15 are in block 1, and id 37 is in
    // block 37 / 16 + 1 = 3.
    block.number = WORD((id >> 4) + 1);
    const ResourceEntry* entry = table->find(type, block);
    return entry ? string_in_block(entry->data, id) : std::u16string_view{};
}

} // namespace platform

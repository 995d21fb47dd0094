// Shared libraries that a backend needs only once it is chosen (SDL2, Xlib and XTest, D-Bus,
// fontconfig): loaded then, never linked, so that a driver maps none of what it did not choose.
// One shape for all of them: the files to try in order, a table of the functions the caller
// calls, one line when a file or a function cannot be had, and, for a library the process keeps,
// one load under one lock whose answer every later caller gets. Internal to the platform: the
// backends and gdi use it; nothing here includes a Linux header.
#pragma once

#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::library {

// One function of a library, by the name it is exported under, and how its address goes into
// the caller's table: into the member of that name, of the function's own type.
template <class Table> struct Function {
    const char* name;
    void (*store)(Table& table, void* address);
};

template <class Table, auto member> void store_function(Table& table, void* address) {
    using Pointer = std::remove_reference_t<decltype(table.*member)>;
    table.*member = reinterpret_cast<Pointer>(address);
}

// The entry for `Table::name`, which holds a pointer to the function `name`.
// clang-format off
#define CORVANE_LIBRARY_FUNCTION(Table, name)                                                      \
    ::platform::library::Function<Table>{                                                          \
        #name, &::platform::library::store_function<Table, &Table::name>}
// clang-format on

// Where a library comes from.
struct Files {
    // How its error line starts, what the caller then goes without: "the SDL2 library cannot
    // be loaded". The line goes on ": " and the loader's reason (it names the file), or ": it
    // has no FUNCTION".
    std::string unavailable;
    // Tried in order (sonames, or paths); the first that loads is the library.
    std::vector<std::string> names;
    // Only a library that another part of the process has loaded already, never loaded by this.
    bool only_if_loaded = false;
};

// One loaded library, unloaded when this goes unless kept.
class OpenLibrary {
  public:
    OpenLibrary() = default;
    ~OpenLibrary();
    OpenLibrary(OpenLibrary&& other) noexcept;
    OpenLibrary& operator=(OpenLibrary&& other) noexcept;
    OpenLibrary(const OpenLibrary&) = delete;
    OpenLibrary& operator=(const OpenLibrary&) = delete;

    // Loads the first of the files that loads: false, and `error` set to the one line, when
    // none does. What this held before is let go.
    bool open(const Files& files, std::string& error);

    // Fills `table` with the functions: false, and `error` set to the one line that names the
    // first one the library lacks.
    template <class Table>
    bool resolve(std::span<const Function<Table>> functions, Table& table,
                 std::string& error) const {
        for (const Function<Table>& f : functions) {
            void* address = symbol(f.name);
            if (!address) {
                error = lacks(f.name);
                return false;
            }
            f.store(table, address);
        }
        return true;
    }

    // Never unloaded, whatever becomes of this object: the library keeps process-wide state
    // or hooks that outlive any one user of it.
    void keep() { kept_ = true; }

    // Unloaded now unless kept (the loader unloads it only when nobody else holds it).
    void close();

  private:
    void* symbol(const char* name) const;
    std::string lacks(const char* name) const;

    void* handle_ = nullptr;
    bool kept_ = false;
    std::string unavailable_;
};

// Whether the file (a soname or a path) is loaded in the process now, by anyone.
bool is_loaded(const char* name);

// One library of a table and the functions of the table it gives.
template <class Table> struct Part {
    Files files;
    std::span<const Function<Table>> functions;
};

// Loads each part in order and fills the table from it: all or nothing. On success the
// libraries are kept for the process; on failure those already loaded are unloaded again and
// `error` is the one line of the first part that failed.
template <class Table>
std::optional<Table> load_table(const std::vector<Part<Table>>& parts, std::string& error) {
    std::vector<OpenLibrary> opened;
    opened.reserve(parts.size());
    Table table{};
    for (const Part<Table>& part : parts) {
        OpenLibrary& library = opened.emplace_back();
        if (!library.open(part.files, error) || !library.resolve(part.functions, table, error))
            return std::nullopt;
    }
    for (OpenLibrary& library : opened)
        library.keep();
    return table;
}

// A library table the process loads once and keeps: on the first call of get(), under one
// lock, so that callers on any thread see one load; every later call gives the same table, or
// the same error line, without loading anything again. The one a backend keeps for the process
// is made on first use and never destroyed: threads that outlive static destructors may still
// call get(). Destroying one leaves its libraries loaded.
template <class Table> class KeptLibrary {
  public:
    explicit KeptLibrary(std::vector<Part<Table>> parts) : parts_(std::move(parts)) {}
    KeptLibrary(const KeptLibrary&) = delete;
    KeptLibrary& operator=(const KeptLibrary&) = delete;

    // The table, or nullptr and `error` set to the line the first call got.
    const Table* get(std::string& error) {
        std::lock_guard lock(mutex_);
        if (!tried_) {
            tried_ = true;
            table_ = load_table(parts_, failure_);
        }
        if (!table_) error = failure_;
        return table_ ? &*table_ : nullptr;
    }

  private:
    std::mutex mutex_;
    const std::vector<Part<Table>> parts_;
    bool tried_ = false;
    std::optional<Table> table_;
    std::string failure_;
};

} // namespace platform::library

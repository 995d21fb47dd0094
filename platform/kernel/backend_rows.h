// The one shape every backend family registers its backends in: a row per backend, giving its
// name, one line of description, whether it can run here, and create(options), which gives
// the backend or a one-line error. A family lists its rows in the order `auto` tries them;
// rows that `auto` must never take (the simulated pad, the virtual clock) say so. A family's
// null backend is a row of its own, so choosing "nothing" is a choice like any other.
//
// The start-up code sees each family as a BackendFamily: a name and install(value), which
// chooses by the option's value and puts the backend in the backend table for the rest of the
// process.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DisplayInput;

// What a row's can_run() and create() are given.
struct BackendOptions {
    // The row's part of the option's value: a device path, a script, a hive file; empty when
    // the value is the row's bare name (or `auto`).
    std::string argument;
    // Set while `auto` is choosing: a row may be runnable when named but not be auto's pick.
    bool automatic = false;
    int scale = 2;                         // the window's integer zoom (display)
    DisplayInput* display_input = nullptr; // where a window's input goes; null: the window system
};

// What create() gives: the backend, or null and one line saying why.
template <class Backend> struct Created {
    std::unique_ptr<Backend> backend;
    std::string error;

    static Created failed(std::string why) { return Created{nullptr, std::move(why)}; }
};

template <class Backend> struct BackendRow {
    std::string_view name;
    std::string_view description; // one line
    // Whether it can run here; false with a one-line reason. Cheap, and changes nothing.
    bool (*can_run)(const BackendOptions& options, std::string& why);
    Created<Backend> (*create)(const BackendOptions& options);
    bool automatic = true; // `auto` may take it
};

template <class Backend> using BackendRows = std::span<const BackendRow<Backend>>;

// For rows that can always run.
inline bool always_runs(const BackendOptions&, std::string&) {
    return true;
}

// The row named `name`, or null.
template <class Backend>
const BackendRow<Backend>* find_backend_row(BackendRows<Backend> rows, std::string_view name) {
    for (const auto& row : rows)
        if (row.name == name) return &row;
    return nullptr;
}

// The rows' names, for messages: "a, b or c".
template <class Backend> std::string backend_row_names(BackendRows<Backend> rows) {
    std::string names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) names += i + 1 == rows.size() ? " or " : ", ";
        names += rows[i].name;
    }
    return names;
}

// One named row: its backend, or why it cannot run here, or why it failed.
template <class Backend>
Created<Backend> create_backend(const BackendRow<Backend>& row, const BackendOptions& options) {
    std::string why;
    if (!row.can_run(options, why)) return Created<Backend>::failed(std::move(why));
    return row.create(options);
}

// What `auto` chose, and what it passed over on the way.
template <class Backend> struct AutoChoice {
    struct PassedOver {
        std::string_view row;
        std::string why;
        bool tried; // false: it cannot run here; true: it could, but create() failed
    };
    std::unique_ptr<Backend> backend;
    const BackendRow<Backend>* row = nullptr; // the row that made it
    std::vector<PassedOver> passed_over;      // in the order of the rows
    std::string error;                        // when no row made a backend
};

// `auto`: the first row that auto may take, that can run here and that creates.
template <class Backend>
AutoChoice<Backend> create_first_backend(BackendRows<Backend> rows, BackendOptions options) {
    AutoChoice<Backend> choice;
    options.automatic = true;
    for (const auto& row : rows) {
        if (!row.automatic) continue;
        std::string why;
        if (!row.can_run(options, why)) {
            choice.passed_over.push_back({row.name, std::move(why), false});
            continue;
        }
        Created<Backend> made = row.create(options);
        if (made.backend) {
            choice.backend = std::move(made.backend);
            choice.row = &row;
            return choice;
        }
        choice.passed_over.push_back({row.name, std::move(made.error), true});
    }
    choice.error = "no backend can run here";
    for (const auto& p : choice.passed_over)
        choice.error += "; " + p.why;
    return choice;
}

// The usual choice by an option's value: `auto`, or a row's name, optionally followed by
// ":ARGUMENT". An unknown name is "unknown FAMILY backend 'VALUE' (expected auto, a or b)".
template <class Backend>
Created<Backend> choose_backend(BackendRows<Backend> rows, std::string_view family,
                                std::string_view value, BackendOptions options) {
    if (value == "auto") {
        AutoChoice<Backend> choice = create_first_backend(rows, std::move(options));
        return Created<Backend>{std::move(choice.backend), std::move(choice.error)};
    }
    std::string_view name = value.substr(0, value.find(':'));
    const BackendRow<Backend>* row = find_backend_row(rows, name);
    if (!row) {
        return Created<Backend>::failed("unknown " + std::string(family) + " backend '" +
                                        std::string(value) + "' (expected auto, " +
                                        backend_row_names(rows) + ")");
    }
    options.argument = name.size() < value.size() ? std::string(value.substr(name.size() + 1)) : "";
    return create_backend(*row, options);
}

// Puts a created backend in its entry of the backend table for the rest of the process (it is
// never destroyed: threads may use it until the very end); false with its error.
template <class Backend>
bool install_backend(Created<Backend> made, std::atomic<Backend*>& entry, std::string& error) {
    if (!made.backend) {
        error = std::move(made.error);
        return false;
    }
    entry.store(made.backend.release(), std::memory_order_release);
    return true;
}

// One family as the start-up code sees it.
struct BackendFamily {
    std::string_view name;
    // Chooses a backend by the option's value and installs it in the backend table for the
    // rest of the process; false with a one-line error.
    bool (*install)(const std::string& value, const BackendOptions& options, std::string& error);
};

} // namespace platform

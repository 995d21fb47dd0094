// The one shape every backend family registers its backends in: a row per backend, giving its
// name, one line of description, whether it can run here, and create(options), which gives
// the backend or a one-line error. A family lists its rows in the order `auto` tries them;
// rows that `auto` must never take (the simulated pad, the virtual clock) say so. A family's
// null backend is a row of its own, so choosing "nothing" is a choice like any other.
//
// Every family is chosen by one function, choose_backend(): `auto`, or a row's name with its
// argument after a colon. Its messages are the same for every family:
//   unknown keys backend 'loud' (expected auto, uinput, xtest, print or none)
//   keys: no X display ($DISPLAY is not set)        (the row named cannot run, or failed)
// The start-up code sees each family as a BackendFamily: its rows for --help, a check of the
// option's value, and install(value), which chooses by it and puts the backend in the backend
// table for the rest of the process.
#pragma once

#include "kernel/backends.h"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

class DisplayInput;

// What a row's can_run() and create() are given.
struct BackendOptions {
    // The row's part of the option's value, after "NAME:": a device path, a script, a hive
    // file; empty when the value is the row's bare name (or `auto`).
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
    // What the row takes after "NAME:" ("SCRIPT", "FILE"), for --help and the messages;
    // empty: nothing (a value that gives it something is refused).
    std::string_view argument = {};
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

// How a row is written, in --help and the messages: "none", "sim[:SCRIPT]".
template <class Backend> std::string backend_row_form(const BackendRow<Backend>& row) {
    std::string form(row.name);
    if (!row.argument.empty()) form += "[:" + std::string(row.argument) + "]";
    return form;
}

// The rows, for messages: "a, b[:FILE] or c".
template <class Backend> std::string backend_row_names(BackendRows<Backend> rows) {
    std::string names;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) names += i + 1 == rows.size() ? " or " : ", ";
        names += backend_row_form(rows[i]);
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

// What a choice gave: the backend and the row that made it, or null and one line saying why;
// with `auto`, also what it passed over on the way.
template <class Backend> struct BackendChoice {
    struct PassedOver {
        std::string_view row;
        std::string why;
        bool tried; // false: it cannot run here; true: it could, but create() failed
    };
    std::unique_ptr<Backend> backend;
    const BackendRow<Backend>* row = nullptr; // the row that made it
    std::vector<PassedOver> passed_over;      // `auto` only, in the order of the rows
    std::string error;                        // when no row made a backend
};

// `auto`: the first row that auto may take, that can run here and that creates.
template <class Backend>
BackendChoice<Backend> create_first_backend(BackendRows<Backend> rows, BackendOptions options) {
    BackendChoice<Backend> choice;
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

// What an option's value names: `auto`, or a row and its argument; neither, with one line,
// when it names no row or gives a row an argument it does not take (a mistake of the user's,
// found without making anything).
template <class Backend> struct BackendValue {
    bool automatic = false;
    const BackendRow<Backend>* row = nullptr;
    std::string argument;
    std::string error;
};

// `typed_forms`: what else the family's option takes, for the message of an unknown name ("a
// device path such as /dev/ttyUSB0").
template <class Backend>
BackendValue<Backend> read_backend_value(BackendRows<Backend> rows, std::string_view family,
                                         std::string_view value,
                                         std::string_view typed_forms = {}) {
    BackendValue<Backend> read;
    if (value == "auto") {
        read.automatic = true;
        return read;
    }
    std::size_t colon = value.find(':');
    const BackendRow<Backend>* row = find_backend_row(rows, value.substr(0, colon));
    std::string quoted = std::string(family) + " backend '" + std::string(value) + "'";
    if (!row) {
        read.error = "unknown " + quoted + " (expected auto, " +
                     (typed_forms.empty() ? "" : std::string(typed_forms) + ", ") +
                     backend_row_names(rows) + ")";
    } else if (colon != std::string_view::npos && row->argument.empty()) {
        read.error = quoted + " takes nothing after the colon";
    } else if (colon != std::string_view::npos && colon + 1 == value.size()) {
        read.error = quoted + " needs a " + std::string(row->argument) + " after the colon";
    } else {
        read.row = row;
        if (colon != std::string_view::npos) read.argument = value.substr(colon + 1);
    }
    return read;
}

// The one choice by an option's value, for every family: `auto`, or "NAME" or "NAME:ARGUMENT".
// A row that cannot be had says so as "FAMILY: why".
template <class Backend>
BackendChoice<Backend> choose_backend(BackendRows<Backend> rows, std::string_view family,
                                      std::string_view value, BackendOptions options,
                                      std::string_view typed_forms = {}) {
    BackendValue<Backend> read = read_backend_value(rows, family, value, typed_forms);
    BackendChoice<Backend> choice;
    if (read.automatic) {
        choice = create_first_backend(rows, std::move(options));
    } else if (read.row) {
        options.argument = std::move(read.argument);
        Created<Backend> made = create_backend(*read.row, options);
        choice.backend = std::move(made.backend);
        choice.row = read.row;
        choice.error = std::move(made.error);
    } else {
        choice.error = std::move(read.error);
        return choice;
    }
    if (choice.backend) {
        choice.error.clear();
    } else {
        choice.row = nullptr;
        choice.error = std::string(family) + ": " + choice.error;
    }
    return choice;
}

// A row as --help lists it, whatever its family.
struct BackendRowSummary {
    std::string form; // "sim[:SCRIPT]"
    std::string_view description;
    bool automatic;
};

// One family as the start-up code sees it.
class BackendFamily {
  public:
    const std::string_view name; // "keys", "window directory"

    // The rows, in the order `auto` tries them.
    virtual std::vector<BackendRowSummary> row_summaries() const = 0;
    // Whether the option's value names `auto` or a row, without making anything; false with
    // the chooser's one-line error.
    virtual bool check(std::string_view value, std::string& error) const = 0;
    // Chooses a backend by the option's value and installs it in the backend table for the
    // rest of the process (it is never destroyed: threads may use it until the very end);
    // false with a one-line error, and the table as it was.
    virtual bool install(std::string_view value, const BackendOptions& options,
                         std::string& error) const = 0;

  protected:
    constexpr explicit BackendFamily(std::string_view family_name) : name(family_name) {}
    ~BackendFamily() = default; // trivial: a family is never destroyed through this base
};

// A family over its rows and its entry of the backend table.
template <class Backend> class BackendFamilyOf final : public BackendFamily {
  public:
    // What sets one family apart from the rest; every field may stay empty.
    struct Rules {
        // The value the chooser reads, for the one the user typed, where the family's option
        // takes forms of its own (a device path for the port, the file for the registry).
        std::string (*as_chosen)(std::string_view typed) = nullptr;
        // Those forms, for the message of an unknown name.
        std::string_view typed_forms = {};
        // Says what `auto` passed over, where the user should hear of it.
        void (*report_auto)(const BackendChoice<Backend>& choice) = nullptr;
    };

    constexpr BackendFamilyOf(std::string_view family_name, BackendRows<Backend> family_rows,
                              BackendEntry<Backend> Backends::*entry, Rules rules = {})
        : BackendFamily(family_name), rows(family_rows), entry_(entry), rules_(rules) {}

    BackendRows<Backend> rows; // a test may put other rows in a copy of a family

    // The choice without installing it (tests, and install below).
    BackendChoice<Backend> choose(std::string_view value, BackendOptions options = {}) const {
        std::string chosen = as_chosen(value);
        BackendChoice<Backend> choice =
            choose_backend(rows, name, chosen, std::move(options), rules_.typed_forms);
        if (chosen == "auto" && rules_.report_auto) rules_.report_auto(choice);
        return choice;
    }

    // Makes the row named `name`, one that always runs and never fails, for the family's
    // default_backend(), which keeps it for the rest of the process.
    Backend* make_row(std::string_view row_name) const {
        return create_backend(*find_backend_row(rows, row_name), {}).backend.release();
    }

    std::vector<BackendRowSummary> row_summaries() const override {
        std::vector<BackendRowSummary> out;
        for (const auto& row : rows)
            out.push_back({backend_row_form(row), row.description, row.automatic});
        return out;
    }

    bool check(std::string_view value, std::string& error) const override {
        BackendValue<Backend> read =
            read_backend_value(rows, name, as_chosen(value), rules_.typed_forms);
        error = std::move(read.error);
        return error.empty();
    }

    bool install(std::string_view value, const BackendOptions& options,
                 std::string& error) const override {
        BackendChoice<Backend> choice = choose(value, options);
        if (!choice.backend) {
            error = std::move(choice.error);
            return false;
        }
        (backends().*entry_).exchange(choice.backend.release()); // kept for the whole process
        return true;
    }

  private:
    std::string as_chosen(std::string_view typed) const {
        return rules_.as_chosen ? rules_.as_chosen(typed) : std::string(typed);
    }

    BackendEntry<Backend> Backends::*entry_;
    Rules rules_;
};

} // namespace platform

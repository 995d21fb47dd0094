// The one shape of backend rows: what `auto` takes, what a name takes, and the errors.
#include "kernel/backend_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::BackendOptions;
using platform::BackendRow;
using platform::Created;

// The product remembers which row made it and the argument that row was given, so a test can tell
// from the object alone which row won.
struct Thing {
    std::string made_by;
    std::string argument;
};

// Which rows were asked to create, in order.
std::vector<std::string> asked;

// Logs the request before building, so `asked` holds the order of attempts across the whole table.
// The second member of the result stays empty because making a Thing succeeds.
Created<Thing> make(std::string name, const BackendOptions& o) {
    asked.push_back(name);
    return {std::make_unique<Thing>(Thing{name, o.argument}), {}};
}

// The order is part of the tests: auto walks it from the top, the error texts list the names in
// it, one test expects `&kRows[4]` and another takes just the first three rows. Moving or
// inserting a row means changing those expectations too.
const BackendRow<Thing> kRows[] = {
    {"pretend", "never taken by auto", platform::always_runs,
     [](const BackendOptions& o) { return make("pretend", o); }, /*automatic=*/false},
    {"absent", "cannot run here",
     [](const BackendOptions&, std::string& why) {
         // A refusal comes with its reason. The same text turns up in `passed_over` under auto and
         // behind "thing: " when the row is named.
         why = "absent is not here";
         return false;
     },
     [](const BackendOptions& o) { return make("absent", o); }},
    {"broken", "can run, fails to create", platform::always_runs,
     [](const BackendOptions&) {
         // This row does not go through `make`, so it logs itself; otherwise its failed attempt
         // would leave no trace in `asked`.
         asked.push_back("broken");
         return Created<Thing>::failed("broken broke");
     }},
    {"named", "runs when named, not for auto",
     [](const BackendOptions& o, std::string& why) {
         // The reason is set even when the row then agrees to run, and choosing it by name still
         // succeeds: the text counts only together with a false result.
         why = "named only";
         return !o.automatic;
     },
     [](const BackendOptions& o) { return make("named", o); }},
    {"plain", "always works", platform::always_runs,
     [](const BackendOptions& o) { return make("plain", o); }},
    {"file", "takes a file", platform::always_runs,
     [](const BackendOptions& o) { return make("file", o); }, /*automatic=*/false, "FILE"},
};

TEST(BackendRows, AutoTakesTheFirstRowThatMayRunAndCreates) {
    // `asked` is shared by the whole file and other tests add to it, so it must be emptied before
    // a test compares it.
    asked.clear();
    auto choice = platform::create_first_backend<Thing>(kRows, {});
    ASSERT_NE(choice.backend, nullptr);
    EXPECT_EQ(choice.backend->made_by, "plain");
    // The choice points at the caller's own row, not at a copy, so the table has to outlive the
    // choice.
    EXPECT_EQ(choice.row, &kRows[4]);
    // Never the row auto must not take; the rows that cannot run are not even asked.
    EXPECT_EQ(asked, (std::vector<std::string>{"broken", "plain"}));
    // "pretend" leaves no entry, since auto may not take it, and "file" comes after the winner.
    // `tried` separates a row that refused to run (false) from one that was asked to create and
    // failed (true).
    ASSERT_EQ(choice.passed_over.size(), 3u);
    EXPECT_EQ(choice.passed_over[0].row, "absent");
    EXPECT_EQ(choice.passed_over[0].why, "absent is not here");
    EXPECT_FALSE(choice.passed_over[0].tried);
    EXPECT_EQ(choice.passed_over[1].why, "broken broke");
    EXPECT_TRUE(choice.passed_over[1].tried);
    EXPECT_EQ(choice.passed_over[2].why, "named only");
    EXPECT_FALSE(choice.passed_over[2].tried);
}

TEST(BackendRows, AutoWithNothingThatRunsSaysWhyInOneLine) {
    // The first three rows leave auto nothing: "pretend" is not for it, "absent" refuses and
    // "broken" fails.
    auto choice = platform::create_first_backend<Thing>(std::span(kRows, 3), {});
    EXPECT_EQ(choice.backend, nullptr);
    EXPECT_EQ(choice.error, "no backend can run here; absent is not here; broken broke");
}

TEST(BackendRows, ChoosingByName) {
    struct Case {
        const char* value;
        const char* made_by; // null: fails
        // With `made_by` set this is the argument the row must receive; with `made_by` null it is
        // the whole error text.
        const char* argument_or_error;
    } cases[] = {
        {"pretend", "pretend", ""},
        {"named", "named", ""},
        {"file:some/file:with:colons", "file", "some/file:with:colons"},
        {"file", "file", ""},
        {"auto", "plain", ""},
        // A row that cannot be had: "FAMILY: why".
        {"absent", nullptr, "thing: absent is not here"},
        {"broken", nullptr, "thing: broken broke"},
        // A value that names no row, or misuses a row's argument.
        {"other", nullptr,
         "unknown thing backend 'other' (expected auto, pretend, absent, broken, named, plain or "
         "file[:FILE])"},
        {"auto:x", nullptr,
         "unknown thing backend 'auto:x' (expected auto, pretend, absent, broken, named, plain "
         "or file[:FILE])"},
        {"plain:x", nullptr, "thing backend 'plain:x' takes nothing after the colon"},
        {"file:", nullptr, "thing backend 'file:' needs a FILE after the colon"},
    };
    for (const Case& c : cases) {
        // The value is split at its first colon only: "file:some/file:with:colons" gives the row
        // "file" and the argument "some/file:with:colons".
        auto made = platform::choose_backend<Thing>(kRows, "thing", c.value, {});
        // Row and backend are set together or not at all, so "broken", whose row exists but cannot
        // create, must come back without a row as well.
        EXPECT_EQ(made.row != nullptr, made.backend != nullptr) << c.value;
        if (c.made_by) {
            // An ASSERT, because the lines below dereference the backend; when it fails, the
            // remaining cases are not run.
            ASSERT_NE(made.backend, nullptr) << c.value << ": " << made.error;
            EXPECT_EQ(made.backend->made_by, c.made_by) << c.value;
            EXPECT_EQ(made.backend->argument, c.argument_or_error) << c.value;
        } else {
            EXPECT_EQ(made.backend, nullptr) << c.value;
            EXPECT_EQ(made.error, c.argument_or_error) << c.value;
        }
    }
}

TEST(BackendRows, AValueIsReadWithoutMakingAnything) {
    asked.clear();
    auto named = platform::read_backend_value<Thing>(kRows, "thing", "file:x.reg");
    ASSERT_NE(named.row, nullptr) << named.error;
    EXPECT_EQ(named.row->name, "file");
    EXPECT_EQ(named.argument, "x.reg");
    EXPECT_TRUE(platform::read_backend_value<Thing>(kRows, "thing", "auto").automatic);
    // The forms a family's option takes besides the rows are named with them.
    auto unknown = platform::read_backend_value<Thing>(kRows, "thing", "x", "a path");
    // A null row alone does not mean an error, since "auto" is reported through its flag. An
    // unknown value has neither row nor flag, just the error.
    EXPECT_EQ(unknown.row, nullptr);
    EXPECT_FALSE(unknown.automatic);
    // The extra form is listed right after "auto" and before the row names.
    EXPECT_EQ(unknown.error, "unknown thing backend 'x' (expected auto, a path, pretend, absent, "
                             "broken, named, plain or file[:FILE])");
    EXPECT_EQ(asked, std::vector<std::string>{});
}

} // namespace

// The customer book decides which threshold a certificate is judged by, and its
// file is shared between the window and the print agent, so these tests pin the
// validation messages, the lookup rules, the exact file layout, the messages for
// unreadable files and the atomic replace of the file.
#include "core/customers/customers.hpp"

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/atomic_file.hpp"

#include "support/expect_throw_msg.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritten_pipe.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::ScopedEnv;
using testing::TempDir;
using testing::write_file;

// The exact text of every threshold refusal, shared by the parse tests and the file tests, so a
// bad threshold inside a file is reported with the same words as one passed to Customer::parse
// directly.
constexpr const char* THRESHOLD_MESSAGE = "Threshold must be a whole number of days >= 0.";

// The message of the std::invalid_argument that `action` throws, for checks of
// only the start of a message; exact messages go through EXPECT_THROW_MSG.
std::string invalid_argument_message(auto&& action) {
    // The action runs once; any exception other than std::invalid_argument escapes, and GoogleTest
    // then fails the test with that exception.
    try {
        action();
    } catch (const std::invalid_argument& error) {
        return error.what();
    }
    // Reached only when the action returned normally: the test is marked failed but goes on, and
    // the empty string returned makes the caller's message checks fail as well.
    ADD_FAILURE() << "no std::invalid_argument was thrown";
    return {};
}

// Collects numbers in the book's iteration order, so a test can compare that order as one vector;
// for the book built below this puts "100001" before "99", since the text is compared and '1'
// sorts before '9'.
std::vector<std::string> numbers(const CustomerBook& book) {
    std::vector<std::string> out;
    for (const Customer& customer : book) out.push_back(customer.number);
    return out;
}

// Blanks and tabs around number and name are trimmed, and the threshold accepts a leading '+' and
// "-0"; 2147483647 is the largest threshold any row accepts, while 2147483648 is refused in the
// next test.
TEST(customer_parse, trims_and_reads_whole_numbers) {
    struct Row {
        const char* number;
        const char* name;
        const char* threshold;
        Customer expected;
    };
    const Row rows[] = {
        {"100001", "Halvorn", "90", {"100001", "Halvorn", 90}},
        {"  100001 ", "\tHalvorn  ", " 120 ", {"100001", "Halvorn", 120}},
        {"C-7", "Ørsted Ærø", "0", {"C-7", "Ørsted Ærø", 0}},
        {"7", "x", "+30", {"7", "x", 30}},
        {"7", "x", "-0", {"7", "x", 0}},
        {"7", "x", "2147483647", {"7", "x", 2147483647}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.threshold);
        EXPECT_EQ(Customer::parse(row.number, row.name, row.threshold), row.expected);
    }
    // The overload that takes the threshold as a long long still trims the number, turning " 9 "
    // into "9".
    EXPECT_EQ(Customer::parse(" 9 ", "n", 45LL), (Customer{"9", "n", 45}));
}

// Fields are checked in a fixed order, number, then name, then threshold, and only the first
// failure is reported: the second row has all three fields blank yet reports the number, and the
// third reports the name although its threshold is also bad.
TEST(customer_parse, refuses_with_the_first_failing_check) {
    struct Row {
        const char* number;
        const char* name;
        const char* threshold;
        const char* message;
    };
    // Refused thresholds include a fraction even when it is whole ("90.0"), negatives, empty text,
    // words, inner blanks, a thousands separator, a bare sign, a hex prefix, and values past
    // 2147483647, both just over it and far past the range of a 64-bit integer.
    const Row rows[] = {
        {"", "n", "x", "Customer number must not be empty."},
        {" \t ", "", "", "Customer number must not be empty."},
        {"1", "  ", "x", "Customer name must not be empty."},
        {"1", "n", "90.5", THRESHOLD_MESSAGE},
        {"1", "n", "90.0", THRESHOLD_MESSAGE},
        {"1", "n", "-1", THRESHOLD_MESSAGE},
        {"1", "n", "", THRESHOLD_MESSAGE},
        {"1", "n", "ninety", THRESHOLD_MESSAGE},
        {"1", "n", "9 0", THRESHOLD_MESSAGE},
        {"1", "n", "1,000", THRESHOLD_MESSAGE},
        {"1", "n", "+", THRESHOLD_MESSAGE},
        {"1", "n", "0x10", THRESHOLD_MESSAGE},
        {"1", "n", "2147483648", THRESHOLD_MESSAGE},
        {"1", "n", "99999999999999999999999", THRESHOLD_MESSAGE},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.number) + "|" + row.name + "|" + row.threshold);
        EXPECT_THROW_MSG(Customer::parse(row.number, row.name, row.threshold),
                         std::invalid_argument, row.message);
    }
    // The integer overload has the same lower bound, and it gives the same message.
    EXPECT_THROW_MSG(Customer::parse("1", "n", -1LL), std::invalid_argument, THRESHOLD_MESSAGE);
}

// The constructor reads entries in order and a repeated number replaces the earlier entry, so the
// two "99" rows leave three entries, with the later name "d" and threshold 4.
TEST(customer_book, iterates_by_number_as_text_and_later_entries_win) {
    const CustomerBook book(
        {{"99", "a", 1}, {"100063", "b", 2}, {"100001", "c", 3}, {"99", "d", 4}});
    EXPECT_EQ(numbers(book), (std::vector<std::string>{"100001", "100063", "99"}));
    EXPECT_EQ(book.size(), 3u);
    EXPECT_EQ(book.get("99"), (Customer{"99", "d", 4}));

    // defaults() is a fixed list of three customers; these checks pin its numbers and one full
    // entry.
    EXPECT_EQ(numbers(CustomerBook::defaults()),
              (std::vector<std::string>{"100001", "100004", "100063"}));
    EXPECT_EQ(CustomerBook::defaults().get("100063"), (Customer{"100063", "Quorin", 90}));
}

TEST(customer_book, lookups_trim_but_changes_use_the_number_as_passed) {
    CustomerBook book = CustomerBook::defaults();
    // contains, get and threshold_for trim blanks and tabs from the number before the lookup; an
    // absent number gives false or std::nullopt, not an error.
    EXPECT_TRUE(book.contains(" 100001\t"));
    EXPECT_EQ(book.get("  100001  "), (Customer{"100001", "Halvorn", 90}));
    EXPECT_EQ(book.threshold_for(" 100004 "), 90);
    EXPECT_FALSE(book.contains("100002"));
    EXPECT_EQ(book.get("100002"), std::nullopt);
    EXPECT_EQ(book.threshold_for("100002"), std::nullopt);

    // remove does not trim, so " 100001 " matches no entry and the book keeps its three defaults.
    book.remove(" 100001 ");
    EXPECT_EQ(book.size(), 3u);
    book.remove("100001");
    EXPECT_FALSE(book.contains("100001"));
    book.remove("100001");  // absent: nothing happens
    EXPECT_EQ(book.size(), 2u);
}

// replace drops the entry at old_number and stores the customer under its own number; if that
// number already belongs to another entry, that entry is overwritten, so "onto another entry" goes
// from three entries to two, and an absent old number makes replace a plain insert.
TEST(customer_book, replace_moves_an_entry_to_its_new_number) {
    struct Row {
        const char* name;
        const char* old_number;
        Customer customer;
        std::vector<std::string> expected_numbers;
    };
    const Row rows[] = {
        {"new number", "100001", {"200000", "H", 30}, {"100004", "100063", "200000"}},
        {"same number", "100001", {"100001", "H", 30}, {"100001", "100004", "100063"}},
        {"onto another entry", "100001", {"100004", "H", 30}, {"100004", "100063"}},
        {"old number absent", "555", {"200000", "H", 30}, {"100001", "100004", "100063", "200000"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CustomerBook book = CustomerBook::defaults();
        book.replace(row.old_number, row.customer);
        EXPECT_EQ(numbers(book), row.expected_numbers);
        // In every case the stored entry afterwards equals the customer that was passed in.
        EXPECT_EQ(book.get(row.customer.number), row.customer);
    }
}

// Equality compares the entries, not the order they were given in; a changed threshold or a
// missing entry makes two books unequal.
TEST(customer_book, equality_ignores_insertion_order) {
    const CustomerBook forward({{"1", "a", 1}, {"2", "b", 2}});
    const CustomerBook backward({{"2", "b", 2}, {"1", "a", 1}});
    EXPECT_EQ(forward, backward);
    EXPECT_NE(forward, CustomerBook({{"1", "a", 1}, {"2", "b", 3}}));
    EXPECT_NE(forward, CustomerBook({{"1", "a", 1}}));
}

// A missing file is not an error: load returns defaults() and creates neither the file nor its
// parent folder "sub".
TEST(customer_file, missing_file_gives_the_built_in_customers_and_writes_nothing) {
    TempDir dir;
    const fs::path path = dir / "sub" / "customers.json";
    EXPECT_EQ(CustomerBook::load(path), CustomerBook::defaults());
    EXPECT_FALSE(fs::exists(dir / "sub"));
}

TEST(customer_file, save_writes_the_exact_layout) {
    TempDir dir;
    const fs::path path = dir / "a" / "b" / "customers.json";  // folders are created
    // Non-ASCII in the name: two-byte, three-byte and one beyond U+FFFF (a surrogate pair).
    const CustomerBook book({{"99", "Ærø – 😀", 0}, {"100001", "Halvorn \"H\"", 90}});
    // save creates the missing folders and writes the entries in number text order, so "100001"
    // comes first although it was given second.
    book.save(path);
    EXPECT_EQ(read_file(path),
              "{\n"
              "  \"customers\": [\n"
              "    {\n"
              "      \"number\": \"100001\",\n"
              "      \"name\": \"Halvorn \\\"H\\\"\",\n"
              "      \"threshold_days\": 90\n"
              "    },\n"
              "    {\n"
              "      \"number\": \"99\",\n"
              "      \"name\": \"\\u00c6r\\u00f8 \\u2013 \\ud83d\\ude00\",\n"
              "      \"threshold_days\": 0\n"
              "    }\n"
              "  ]\n"
              "}\n");
    // The file alone: its temporary file, whatever it was called, is gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "a" / "b"), fs::directory_iterator()), 1);
    // Loading the saved file gives back an equal book, so the escapes read back to the original
    // characters.
    EXPECT_EQ(CustomerBook::load(path), book);

    // An empty book is saved as an empty array on one line and loads back as an empty book, not as
    // defaults(), which only a missing file gives.
    CustomerBook().save(path);
    EXPECT_EQ(read_file(path), "{\n  \"customers\": []\n}\n");
    EXPECT_EQ(CustomerBook::load(path), CustomerBook());
}

// load is loose about form: a threshold may be text with blanks, number and name may be JSON
// numbers that become their text, and unknown keys at either level are ignored; values still get
// the constructor's trimming, and a later entry still wins.
TEST(customer_file, load_accepts_loose_but_valid_entries) {
    struct Row {
        const char* name;
        const char* json;
        CustomerBook expected;
    };
    const Row rows[] = {
        {"empty list", R"({"customers": []})", CustomerBook()},
        {"threshold as text",
         R"({"customers": [{"number": "1", "name": "a", "threshold_days": " 90 "}]})",
         CustomerBook({{"1", "a", 90}})},
        {"blanks around the number",
         R"({"customers": [{"number": " 100001 ", "name": " a ", "threshold_days": 5}]})",
         CustomerBook({{"100001", "a", 5}})},
        {"numbers as JSON numbers",
         R"({"customers": [{"number": 100001, "name": 7, "threshold_days": 5}]})",
         CustomerBook({{"100001", "7", 5}})},
        {"later entry wins",
         R"({"customers": [{"number": "1", "name": "a", "threshold_days": 5},
                           {"number": "1", "name": "b", "threshold_days": 6}]})",
         CustomerBook({{"1", "b", 6}})},
        {"other keys ignored",
         R"({"version": 3, "customers": [{"x": null, "number": "1", "name": "a", "threshold_days": 5}]})",
         CustomerBook({{"1", "a", 5}})},
        {"escaped non-ASCII",
         R"({"customers": [{"number": "1", "name": "\u00e9\ud83d\ude00", "threshold_days": 5}]})",
         CustomerBook({{"1", "é😀", 5}})},
    };
    // One file is rewritten for each row, so each load sees only that row's content.
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(dir / "customers.json", row.json);
        EXPECT_EQ(CustomerBook::load(dir / "customers.json"), row.expected);
    }
}

// Each refusal is a std::invalid_argument whose message is "Customer list <path> is unreadable: "
// followed by the cause; for parse errors only the opening words are pinned, as prefix_only marks.
TEST(customer_file, unreadable_files_name_the_path_and_the_cause) {
    struct Row {
        const char* name;
        std::string content;
        std::string detail;  // the whole detail, or its start when `prefix_only`
        bool prefix_only = false;
    };
    // A missing key is reported as the quoted key alone, and the row with an empty number but no
    // threshold shows that missing keys are found before the entry is validated; a JSON true is
    // refused as a threshold, and a null number is reported as an empty number.
    const std::vector<Row> rows = {
        {"empty file", "", "parse error at line 1, column 1: syntax error", true},
        {"not JSON", "customers: none", "parse error at line 1, column 1: syntax error", true},
        {"not UTF-8",
         "{\"customers\": [{\"number\": \"1\", \"name\": \"\xff\", \"threshold_days\": 1}]}",
         "parse error", true},
        {"empty array at the top", "[]", "the top level is not a JSON object"},
        {"no customers key", "{}", "'customers'"},
        {"customers not a list", R"({"customers": {"number": "1"}})",
         "'customers' is not a JSON array"},
        {"entry not an object", R"({"customers": ["100001"]})",
         "a customer entry is not a JSON object"},
        {"entry without name", R"({"customers": [{"number": "1", "threshold_days": 1}]})",
         "'name'"},
        {"missing key before validation", R"({"customers": [{"number": "", "name": "a"}]})",
         "'threshold_days'"},
        {"threshold 90.5",
         R"({"customers": [{"number": "1", "name": "a", "threshold_days": 90.5}]})",
         THRESHOLD_MESSAGE},
        {"threshold \"90.0\"",
         R"({"customers": [{"number": "1", "name": "a", "threshold_days": "90.0"}]})",
         THRESHOLD_MESSAGE},
        {"threshold -1", R"({"customers": [{"number": "1", "name": "a", "threshold_days": -1}]})",
         THRESHOLD_MESSAGE},
        {"threshold true",
         R"({"customers": [{"number": "1", "name": "a", "threshold_days": true}]})",
         THRESHOLD_MESSAGE},
        {"null number", R"({"customers": [{"number": null, "name": "a", "threshold_days": 1}]})",
         "Customer number must not be empty."},
        {"blank name", R"({"customers": [{"number": "1", "name": "  ", "threshold_days": 1}]})",
         "Customer name must not be empty."},
    };
    TempDir dir;
    const fs::path path = dir / "customers.json";
    const std::string prefix = "Customer list " + path.string() + " is unreadable: ";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(path, row.content);
        const std::string message = invalid_argument_message([&] { CustomerBook::load(path); });
        if (row.prefix_only)
            EXPECT_TRUE(message.starts_with(prefix + row.detail)) << message;
        else
            EXPECT_EQ(message, prefix + row.detail);
        EXPECT_EQ(read_file(path), row.content);  // an unreadable file is left untouched
    }

    // A file-system failure carries the system's own description.
    fs::create_directory(dir / "folder.json");
    // A folder at the path is an error, not a missing file, so load does not fall back to
    // defaults().
    EXPECT_THROW_MSG(
        CustomerBook::load(dir / "folder.json"), std::invalid_argument,
        "Customer list " + (dir / "folder.json").string() + " is unreadable: Is a directory");
}

// Only an absent path falls back to defaults(); a symbolic link whose target is gone raises an
// error carrying "No such file or directory".
TEST(customer_file, a_dangling_link_or_a_fifo_is_unreadable_not_missing) {
#ifdef _WIN32
    GTEST_SKIP()
        << "symbolic links (an administrator's right on Windows) and FIFOs in a folder are "
           "Linux-only; a named pipe is not a file in a folder (read_whole_file's own test "
           "refuses one)";
#else
    TempDir dir;
    fs::create_symlink(dir / "gone.json", dir / "dangling.json");
    EXPECT_THROW_MSG(CustomerBook::load(dir / "dangling.json"), std::invalid_argument,
                     "Customer list " + (dir / "dangling.json").string() +
                         " is unreadable: No such file or directory");
    // A pipe with no writer must not make the program wait.
    const testing::UnwrittenPipe pipe(dir.path(), "pipe.json");
    // A FIFO is refused with "Operation not supported"; reading from it would wait for a writer
    // that never comes.
    EXPECT_THROW_MSG(
        CustomerBook::load(pipe.path()), std::invalid_argument,
        "Customer list " + pipe.path().string() + " is unreadable: Operation not supported");
#endif
}

// save writes a temporary file first and replaces the target with it, so a failure before that
// step leaves the old content as it was.
TEST(customer_file, a_failed_save_leaves_the_previous_file_intact) {
    TempDir dir;
    const fs::path path = dir / "customers.json";
    CustomerBook::defaults().save(path);
    const std::string before = read_file(path);

    // Every write's temporary file gets this one name, and a folder there
    // keeps it from being made.
    const auto namer = storage::detail::set_temporary_namer(
        [](const fs::path& target) { return fs::path(target) += ".tmp"; });
    fs::create_directory(dir / "customers.json.tmp");  // the temporary file cannot be made
    // A failed save throws std::filesystem::filesystem_error, unlike load, whose refusals are
    // std::invalid_argument.
    EXPECT_THROW(CustomerBook({{"1", "a", 1}}).save(path), fs::filesystem_error);
    EXPECT_EQ(read_file(path), before);
    // set_temporary_namer returns the namer it replaced; putting it back keeps the ".tmp" naming
    // out of later tests.
    storage::detail::set_temporary_namer(namer);
    // The failed save left in place the folder that blocked its temporary name.
    EXPECT_TRUE(fs::is_directory(dir / "customers.json.tmp"));

    // A folder that cannot be created (a file is in the way) is reported too.
    write_file(dir / "blocker", "x");
    EXPECT_THROW(CustomerBook().save(dir / "blocker" / "customers.json"), fs::filesystem_error);
}

// The per-user folders come from the environment: Windows' roaming
// application data and profile, elsewhere the XDG configuration folder and home.
#ifdef _WIN32
constexpr const char* CONFIG_ENV = "APPDATA";
constexpr const char* HOME_ENV = "USERPROFILE";
const fs::path CONFIG_UNDER_HOME = fs::path("AppData") / "Roaming";
#else
constexpr const char* CONFIG_ENV = "XDG_CONFIG_HOME";
constexpr const char* HOME_ENV = "HOME";
// These are the subfolders of home used when the configuration variable is unset or empty.
const fs::path CONFIG_UNDER_HOME = ".config";
#endif

// The path is chosen in order: the CUSTOMERS_PATH_ENV variable names the file itself; failing
// that, the application folder and customers.json go under the configuration folder, and failing
// that, under home. An empty value counts as unset at each step.
TEST(default_customers_path, follows_the_environment) {
    const fs::path home = "/home/tester";
    const fs::path in_home = home / CONFIG_UNDER_HOME / "Tarvik Kestrova" / "customers.json";
    struct Row {
        const char* name;
        std::optional<std::string> customers;
        std::optional<std::string> config;
        fs::path expected;
    };
    const Row rows[] = {
        {"redirected", "/shared/list.json", "/xdg", "/shared/list.json"},
        {"configuration folder", std::nullopt, "/xdg",
         fs::path("/xdg") / "Tarvik Kestrova" / "customers.json"},
        {"empty values count as unset", "", "", in_home},
        {"home", std::nullopt, std::nullopt, in_home},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row sets all three variables itself, with std::nullopt meaning unset, so no row
        // depends on the one before it.
        const ScopedEnv home_env(HOME_ENV, home.string());
        const ScopedEnv customers_env(CUSTOMERS_PATH_ENV, row.customers);
        const ScopedEnv config_env(CONFIG_ENV, row.config);
        EXPECT_EQ(default_customers_path(), row.expected);
    }
}

}  // namespace
}  // namespace kestrova

// Settings must never stop a mode from starting and a save must never lose the
// previous file, so these tests feed the loader damaged files of every kind,
// check the per-field fallback, pin the file layout and the atomic replace.
#include "core/settings/settings.hpp"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/atomic_file.hpp"

#include "core/customers/customers.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/unwritten_pipe.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The exact text save_settings writes for default Settings: two-space indent, one key per line in
// field order, an empty array kept as "[]" on one line, and a final newline. Later tests compare
// whole files against it, so a change to field order, indent or any default must be made here as
// well.
const std::string DEFAULT_FILE =
    "{\n"
    "  \"theme_mode\": \"light\",\n"
    "  \"geometry\": \"\",\n"
    "  \"checked_by\": \"\",\n"
    "  \"flagged_only\": false,\n"
    "  \"last_dir\": \"\",\n"
    "  \"last_save_dir\": \"\",\n"
    "  \"custom_threshold_days\": 90,\n"
    "  \"print_target\": \"\",\n"
    "  \"print_stamped\": true,\n"
    "  \"print_open_attention\": true,\n"
    "  \"print_output_dir\": \"\",\n"
    "  \"watch_downloads\": false,\n"
    "  \"watch_folders\": [],\n"
    "  \"ocr_fallback\": true,\n"
    "  \"update_check\": true,\n"
    "  \"update_skip_version\": \"\",\n"
    "  \"history_database\": \"\"\n"
    "}\n";

// Both the file and its parent folder are missing; the second check proves that loading creates no
// folders on the way.
TEST(load_settings, missing_file_gives_defaults_and_writes_nothing) {
    TempDir dir;
    EXPECT_EQ(load_settings(dir / "none" / "settings.json"), Settings{});
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// Any file that is not a readable JSON object gives defaults for every field, even when part of it
// (the "dark" in several rows) could be read. The two rows of 100000 brackets must still end in
// defaults and not in a crash.
TEST(load_settings, any_damaged_file_gives_all_defaults) {
    struct Row {
        const char* name;
        std::string content;
    };
    const std::vector<Row> rows = {
        {"empty", ""},
        {"not JSON", "theme_mode = dark"},
        {"truncated by a crash", "{\n  \"theme_mode\": \"dark\",\n  \"geometry\": \"80"},
        {"array", "[\"dark\"]"},
        {"number", "42"},
        {"null", "null"},
        {"not UTF-8", "{\"checked_by\": \"\xc3\x28\", \"theme_mode\": \"dark\"}"},
        {"binary", std::string("\0\x01\x02\xfe", 4)},
        {"deeply nested", std::string(100000, '[') + std::string(100000, ']')},
        {"deeply nested and cut", std::string(100000, '{')},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        write_file(dir / "settings.json", row.content);
        EXPECT_EQ(load_settings(dir / "settings.json"), Settings{});
    }
    // A folder named like the file and a FIFO are not regular files. Opening a FIFO for reading
    // with no writer blocks, so load must return defaults without opening it that way.
    fs::create_directory(dir / "folder.json");
    EXPECT_EQ(load_settings(dir / "folder.json"), Settings{});
    const testing::UnwrittenPipe pipe(dir.path(), "pipe.json");  // no writer: must not wait
    EXPECT_EQ(load_settings(pipe.path()), Settings{});
}

TEST(load_settings, keeps_only_values_of_the_fields_kind) {
    struct Row {
        const char* json;
        std::function<void(Settings&)> expected_change;  // applied to the defaults
    };
    const std::vector<Row> rows = {
        {R"({"theme_mode": "blue"})", [](Settings&) {}},
        {R"({"theme_mode": "Dark"})", [](Settings&) {}},
        {R"({"theme_mode": "dark"})", [](Settings& s) { s.theme_mode = "dark"; }},
        {R"({"theme_mode": 1, "geometry": "800x600+10+20"})",
         [](Settings& s) { s.geometry = "800x600+10+20"; }},
        {R"({"custom_threshold_days": 30.0})", [](Settings&) {}},
        {R"({"custom_threshold_days": 30})", [](Settings& s) { s.custom_threshold_days = 30; }},
        {R"({"custom_threshold_days": -5})", [](Settings& s) { s.custom_threshold_days = -5; }},
        {R"({"custom_threshold_days": "30"})", [](Settings&) {}},
        {R"({"custom_threshold_days": true})", [](Settings&) {}},
        {R"({"custom_threshold_days": 99999999999})", [](Settings&) {}},
        {R"({"print_stamped": 0})", [](Settings&) {}},
        {R"({"print_stamped": "false"})", [](Settings&) {}},
        {R"({"print_stamped": false, "flagged_only": true})",
         [](Settings& s) {
             s.print_stamped = false;
             s.flagged_only = true;
         }},
        {R"({"checked_by": null, "last_dir": ["x"], "update_skip_version": "1.2.0"})",
         [](Settings& s) { s.update_skip_version = "1.2.0"; }},
        {R"({"watch_folders": "/srv/in"})", [](Settings&) {}},
        {R"({"watch_folders": ["/srv/in", 3, null, "/srv/b"]})",
         [](Settings& s) {
             s.watch_folders = {"/srv/in", "/srv/b"};
         }},
        {R"({"unknown": true, "ocr_fallback": false})",
         [](Settings& s) { s.ocr_fallback = false; }},
        {R"({"checked_by": "J. M\u00fcller"})", [](Settings& s) { s.checked_by = "J. Müller"; }},
    };
    TempDir dir;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        write_file(dir / "settings.json", row.json);
        // Each row starts from defaults and its lambda sets only the fields that should differ, so
        // an empty lambda means the file was rejected field by field.
        Settings expected;
        row.expected_change(expected);
        EXPECT_EQ(load_settings(dir / "settings.json"), expected);
    }
}

// The two missing folders, "deep" and "er", are created by the save itself.
TEST(save_settings, writes_every_field_in_order_and_loads_back) {
    TempDir dir;
    const fs::path path = dir / "deep" / "er" / "settings.json";
    save_settings(Settings{}, path);
    EXPECT_EQ(read_file(path), DEFAULT_FILE);

    Settings changed;
    changed.theme_mode = "dark";
    changed.checked_by = "Jørgen 😀";
    changed.custom_threshold_days = 120;
    changed.watch_folders = {"/srv/a", "C:\\in"};
    changed.update_check = false;
    save_settings(changed, path);
    const std::string text = read_file(path);
    EXPECT_NE(text.find("  \"checked_by\": \"J\\u00f8rgen \\ud83d\\ude00\",\n"), std::string::npos)
        << text;
    // A non-empty array puts each element on its own line with four-space indent, and a backslash
    // is written doubled.
    EXPECT_NE(text.find("  \"watch_folders\": [\n    \"/srv/a\",\n    \"C:\\\\in\"\n  ],\n"),
              std::string::npos)
        << text;
    // The round trip proves the escaped text and the array read back to equal values.
    EXPECT_EQ(load_settings(path), changed);
}

// Unknown keys survive loading only until the next save, because save writes the Settings fields
// and nothing else.
TEST(save_settings, drops_unknown_keys_at_the_next_save) {
    TempDir dir;
    const fs::path path = dir / "settings.json";
    write_file(path, R"({"legacy": 1, "theme_mode": "light"})");
    save_settings(load_settings(path), path);
    EXPECT_EQ(read_file(path), DEFAULT_FILE);
}

// The first save goes through a regular file, so its folders cannot be made; it must return
// without throwing.
TEST(save_settings, failures_are_swallowed_and_keep_the_old_file) {
    TempDir dir;
    write_file(dir / "blocker", "x");
    EXPECT_NO_THROW(save_settings(Settings{}, dir / "blocker" / "sub" / "settings.json"));

    const fs::path path = dir / "settings.json";
    Settings dark;
    dark.theme_mode = "dark";
    save_settings(dark, path);
    const std::string before = read_file(path);
    // Every write's temporary file gets this one name, and a folder there
    // keeps it from being made.
    const auto namer = storage::detail::set_temporary_namer(
        [](const fs::path& target) { return fs::path(target) += ".tmp"; });
    // A folder at the temporary name makes the write fail before any replace, so the earlier dark
    // file must be left byte for byte.
    fs::create_directory(dir / "settings.json.tmp");
    EXPECT_NO_THROW(save_settings(Settings{}, path));
    EXPECT_EQ(read_file(path), before);
    // Restores the namer returned by the earlier call; EXPECT failures do not abort the test, so
    // this line still runs when a check above fails.
    storage::detail::set_temporary_namer(namer);
}

// The settings file goes in the folder of the customers file, whatever that file is called. With
// the variable unset, it follows the default customers path, whose folder is the application's
// own.
TEST(default_settings_path, lives_beside_the_customers_file) {
    {
        const testing::ScopedEnv redirected(CUSTOMERS_PATH_ENV, "/shared/lists/customers-b.json");
        EXPECT_EQ(default_settings_path(), fs::path("/shared/lists") / "settings.json");
    }
    const testing::ScopedEnv unset(CUSTOMERS_PATH_ENV, std::nullopt);
    EXPECT_EQ(default_settings_path(), default_customers_path().parent_path() / "settings.json");
    EXPECT_EQ(default_settings_path().parent_path().filename(), "Tarvik Kestrova");
}

}  // namespace
}  // namespace kestrova

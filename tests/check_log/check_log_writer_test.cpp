// The check log's writer on its own, with checks made up in the test (no PDF):
// the line's fields, the local time with its offset, non-ASCII paths, and
// whole lines from several threads at once. Runs on every platform.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/check_log/check_log.hpp"
#include "core/common/paths.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Opened in binary mode so no platform translates line ends before the lines are parsed.
std::vector<std::string> lines_of(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A check that failed before any result: what a refused file leaves.
FileCheck refused_check(const fs::path& file) {
    // No result is set, so the only facts the line can report are the path, the error, customer_no
    // and threshold_override, which should appear as threshold_days 30 with source override.
    FileCheck check;
    check.path = file;
    check.error = "Could not read the file as a PDF: not a PDF";
    check.customer_no = "40123";
    check.threshold_override = 30;
    return check;
}

// Non-ASCII UTF-8 text, turned into a path with path_from_utf8 so the tests hold whatever the
// platform's native path encoding is.
const std::string NON_ASCII = "Pr\u00fcfbericht \u03a9 \u65e5\u672c";

TEST(check_log_line, names_a_refused_file_by_path_and_hash_with_the_local_time_and_its_offset) {
    testing::TempDir dir;
    const fs::path file = dir.path() / path_from_utf8(NON_ASCII + ".pdf");
    testing::write_file(file, "abc");
    CheckLogContext context;
    context.mode = "window";
    const json line = json::parse(check_log_line(refused_check(file), context));
    // Local time to the second, followed by a signed hour:minute offset from UTC.
    EXPECT_TRUE(std::regex_match(line["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << line["time"];
    EXPECT_EQ(line["mode"], "window");
    // The file is logged as an absolute path in UTF-8, though it was given below the TempDir's
    // path.
    EXPECT_EQ(line["file"], path_to_utf8(fs::absolute(file)));
    // The digest is that of the three bytes written above: a check that kept no bytes is still
    // named by the file found at its path.
    EXPECT_EQ(line["sha256"], "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(line["size"], 3);
    EXPECT_EQ(line["customer_no"], "40123");
    EXPECT_EQ(line["threshold_days"], 30);
    EXPECT_EQ(line["threshold_source"], "override");
    EXPECT_TRUE(line["verdict"].is_null());
    EXPECT_EQ(line["error"], "Could not read the file as a PDF: not a PDF");
    // user comes from the running process, so only that it is not empty is checked.
    EXPECT_FALSE(line["user"].get<std::string>().empty());
}

TEST(append_check_log, lines_from_threads_at_once_stay_whole_in_a_folder_with_a_non_ascii_name) {
    testing::TempDir dir;
    // Neither the non-ASCII folder nor the log exists yet; the appends must create both.
    const fs::path log = dir.path() / path_from_utf8(NON_ASCII) / "checks.jsonl";
    const FileCheck check = refused_check(dir.path() / "missing.pdf");
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            CheckLogContext context;
            context.mode = "agent";
            // Four threads × 25 appends = 100 lines, each of which must come out whole.
            for (int i = 0; i < 25; ++i) EXPECT_FALSE(append_check_log(check, context, log));
        });
    }
    for (auto& w : writers) w.join();
    const auto lines = lines_of(log);
    ASSERT_EQ(lines.size(), 100u);
    for (const auto& l : lines) {
        const json line = json::parse(l);
        // missing.pdf was never written, so there is nothing to hash and sha256 is null.
        EXPECT_TRUE(line["sha256"].is_null());
    }
}

TEST(append_check_log, closes_a_damaged_last_line_and_reports_a_log_it_cannot_write) {
    testing::TempDir dir;
    const fs::path log = dir.path() / "checks.jsonl";
    // The log ends in the middle of a string, with no newline.
    testing::write_file(log, "{\"time\": \"cut sho");
    CheckLogContext context;
    context.mode = "print-job";
    // The checked path is the log itself; only where the appended line lands matters here.
    EXPECT_FALSE(append_check_log(refused_check(log), context, log));
    const auto lines = lines_of(log);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["mode"], "print-job");

    testing::write_file(dir.path() / "blocked", "x");
    const auto failure = append_check_log(refused_check(log), context, dir.path() / "blocked" / "checks.jsonl");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("the check log cannot be written: ")) << *failure;
}

}  // namespace
}  // namespace kestrova

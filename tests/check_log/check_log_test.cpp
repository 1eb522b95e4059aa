/*
 * Tests the check log end to end. check_log_line turns one FileCheck and a CheckLogContext into a
 * single JSON object with a fixed key order, and append_check_log adds that line to a JSON-lines
 * file, returning an error text or nothing. The fixture runs run_checks once over a passing
 * certificate and a file that is not a PDF, so every test has one check with a result and one
 * refused check. The tests then cover the line's fields, concurrent appends from threads and a
 * forked process, recovery from a cut-off last line, and the binary's print-job mode leaving one
 * line per job.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/check_log/check_log.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempDir;

const Date CHECK_DATE{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};

// Reads a file into its lines without their newlines; a missing file gives an empty list, so a
// count check then fails instead of throwing.
std::vector<std::string> lines_of(const fs::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class CheckLog : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::CocFixture coc = testing::sample_coc();
        // Customer 100063 is set so the threshold is found in the customer list rather than being
        // left unknown.
        coc.customer = "100063";
        testing::write_coc(coc, dir_ / "pass.pdf");
        testing::write_file(dir_ / "broken.pdf", "not a PDF\n");
        // OcrMode::never keeps the broken file a plain refusal; the tests rely on checks_[0] being
        // the PASS check and checks_[1] the refused one, in the order the paths were given.
        checks_ = run_checks({dir_ / "pass.pdf", dir_ / "broken.pdf"}, CHECK_DATE, CustomerBook::defaults(),
                             std::nullopt, OcrMode::never);
    }
    TempDir dir_;
    std::vector<FileCheck> checks_;
};

TEST_F(CheckLog, a_line_names_the_file_by_hash_and_everything_the_verdict_rests_on) {
    CheckLogContext context;
    context.mode = "window";
    context.check_date = CHECK_DATE;
    context.stamped = dir_ / "pass.pdf";  // any existing file stands for the copy here
    const json line = json::parse(check_log_line(checks_[0], context));
    std::vector<std::string> keys;
    for (const auto& [key, value] : line.items()) keys.push_back(key);
    // ordered_json keeps the keys in the order the writer emitted them, so this compares the
    // line's layout as well as its contents.
    EXPECT_EQ(keys, (std::vector<std::string>{"time", "user", "mode", "event", "file", "sha256", "size",
                                              "document_no", "customer_no", "check_date", "threshold_days",
                                              "threshold_source", "verdict", "counts", "source",
                                              "ocr_confidence", "stamped_copy", "stamped_sha256", "error"}));
    EXPECT_EQ(line["mode"], "window");
    EXPECT_EQ(line["event"], "check");
    EXPECT_EQ(line["sha256"], file_sha256(dir_ / "pass.pdf"));
    EXPECT_EQ(line["size"], fs::file_size(dir_ / "pass.pdf"));
    EXPECT_EQ(line["document_no"], "3029895");
    EXPECT_EQ(line["customer_no"], "100063");
    EXPECT_EQ(line["check_date"], "16/12/2026");
    EXPECT_EQ(line["threshold_days"], 90);
    EXPECT_EQ(line["threshold_source"], "customer list");
    EXPECT_EQ(line["verdict"], "PASS");
    // counts.batches must equal the number of batch statuses the check found.
    EXPECT_EQ(line["counts"]["batches"], checks_[0].result->batch_statuses.size());
    EXPECT_EQ(line["source"], "text");
    // stamped points at the checked file itself, so the stamped copy's digest must equal the
    // file's own.
    EXPECT_EQ(line["stamped_sha256"], line["sha256"]);
    EXPECT_TRUE(line["error"].is_null());
    // The time carries its offset from UTC: 2026-12-16T18:49:20+01:00.
    const std::string time = line["time"];
    // 25 characters is YYYY-MM-DDTHH:MM:SS plus a +HH:MM offset: index 10 is the T between date
    // and time, and index 22 is the colon inside the offset.
    ASSERT_EQ(time.size(), 25u) << time;
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[22], ':');

    const json refused = json::parse(check_log_line(checks_[1], context));
    // A refused check has no verdict, yet it still carries the context's check date, and with no
    // threshold known its source reads none.
    EXPECT_TRUE(refused["verdict"].is_null());
    EXPECT_EQ(refused["check_date"], "16/12/2026");
    EXPECT_EQ(refused["threshold_source"], "none");
    EXPECT_EQ(refused["error"], *checks_[1].error);

    // The line names the bytes that were checked, whatever lies at the path
    // by the time it is written.
    const std::string checked = testing::read_file(dir_ / "pass.pdf");
    // The file is overwritten after the check, so the hash and size must come from what run_checks
    // kept; the line still reports the original bytes.
    testing::write_file(dir_ / "pass.pdf", "changed");
    const json later = json::parse(check_log_line(checks_[0], context));
    EXPECT_EQ(later["sha256"], line["sha256"]);
    EXPECT_EQ(later["size"], checked.size());
    testing::write_file(dir_ / "checked.pdf", checked);
    // Writing the kept bytes to a fresh file and hashing that file shows the logged digest belongs
    // to them.
    EXPECT_EQ(later["sha256"], file_sha256(dir_ / "checked.pdf"));
}

TEST_F(CheckLog, appends_from_threads_and_processes_at_once_stay_whole_lines) {
    // The data folder does not exist yet, so the first appends also have to create it while other
    // writers race to do the same.
    const fs::path log = dir_ / "data" / "checks.jsonl";
    CheckLogContext context;
    context.mode = "agent";
    auto write_many = [&](int n) {
        // Alternating the PASS and refused checks mixes lines of different lengths, which makes a
        // torn or interleaved write easier to spot.
        for (int i = 0; i < n; ++i) EXPECT_FALSE(append_check_log(checks_[i % 2], context, log));
    };
    // The fork comes before any thread starts, so the child copies a single-threaded process; it
    // leaves with _exit so neither the test framework's nor the TempDir's cleanup runs in it, and
    // it reports any failed append as exit code 1.
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < 40; ++i) {
            if (append_check_log(checks_[i % 2], context, log)) _exit(1);
        }
        _exit(0);
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) threads.emplace_back(write_many, 40);
    for (auto& t : threads) t.join();
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const auto lines = lines_of(log);
    // One child and three threads write 40 lines each, 4 × 40 = 160, and every line must parse as
    // JSON on its own.
    EXPECT_EQ(lines.size(), 160u);
    for (const auto& line : lines) EXPECT_TRUE(json::accept(line)) << line;
}

TEST_F(CheckLog, a_damaged_last_line_does_not_spoil_the_next_and_an_unwritable_log_stops_nothing) {
    const fs::path log = dir_ / "checks.jsonl";
    // A last line cut off without its newline, as an interrupted write would leave it.
    testing::write_file(log, "{\"time\": \"cut sho");
    CheckLogContext context;
    context.mode = "print-job";
    EXPECT_FALSE(append_check_log(checks_[0], context, log));
    const auto lines = lines_of(log);
    // Two lines: the fragment, now ended by a newline the writer added, then the new line, which
    // parses on its own.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(json::parse(lines[1])["document_no"], "3029895");

    // A folder that cannot be made (a file lies where it should be).
    testing::write_file(dir_ / "blocked", "x");
    // The failure comes back as a returned text rather than an exception, so a caller can go on
    // with the check.
    const auto failure = append_check_log(checks_[0], context, dir_ / "blocked" / "checks.jsonl");
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("the check log cannot be written: ")) << *failure;
}

TEST_F(CheckLog, the_print_job_mode_leaves_one_line_per_check) {
    // The process reads the customer list from KESTROVA_CUSTOMERS and its data folder from
    // XDG_DATA_HOME, both pointed into the temporary folder; the settings turn print_stamped off
    // and name out as the print output folder.
    CustomerBook::defaults().save(dir_ / "config" / "customers.json");
    testing::write_file(dir_ / "config" / "settings.json",
                        "{\"print_stamped\": false, \"print_output_dir\": \"" + (dir_ / "out").string() + "\"}\n");
    platform::Environment env = platform::current_environment();
    env["KESTROVA_CUSTOMERS"] = (dir_ / "config" / "customers.json").string();
    env["XDG_DATA_HOME"] = (dir_ / "data").string();
    // Four print jobs at once, of four certificates (each its own stamped copy).
    std::vector<std::thread> jobs;
    for (int i = 0; i < 4; ++i) {
        const fs::path job = dir_ / ("job" + std::to_string(i) + ".pdf");
        testing::CocFixture coc = testing::sample_coc();
        coc.customer = "100063";
        // Distinct document numbers give each job a certificate of its own.
        coc.doc_no = "302989" + std::to_string(i);
        testing::write_coc(coc, job);
        // job is captured by value because the loop variable ends with each turn; env is shared by
        // reference and outlives the threads, which are all joined below.
        jobs.emplace_back([&env, job] {
            const auto result = platform::run_process(KESTROVA_BINARY, {"--print-job", job.string()},
                                                      {env, std::chrono::seconds(60)});
            EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
        });
    }
    for (auto& j : jobs) j.join();
    // Four processes running at once must leave exactly four lines in the one log below the data
    // folder.
    const auto lines = lines_of(dir_ / "data" / "Tarvik Kestrova" / "checks.jsonl");
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& text : lines) {
        const json line = json::parse(text);
        EXPECT_EQ(line["mode"], "print-job");
        EXPECT_EQ(line["verdict"], "PASS");
        // The job under its new name, and its stamped copy, both by hash.
        EXPECT_TRUE(std::string(line["file"]).find(" - printed ") != std::string::npos) << line["file"];
        EXPECT_FALSE(line["stamped_sha256"].is_null());
    }
}

}  // namespace
}  // namespace kestrova

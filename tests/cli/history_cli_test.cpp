// "kestrova --history" as a process: what it writes is what the store holds.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/history/history.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

// g++ 12 warns about every field a designated initializer leaves at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempDir;

const Date CHECK_DATE{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};

// The fixture checks one certificate, then appends its line to the check log and records it in the
// history store directly, so every test starts with one check in both; the binary finds the store,
// customer list and data folder through the environment set here.
class HistoryCli : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::CocFixture coc = testing::sample_coc();
        coc.customer = "100063";
        // A recalled batch whose vendor's name holds quotes and SQL.
        coc.items[1].materials[1].batches[1] = {"7700711", "R'1", "Quote \"Q\"; DROP TABLE checks", "01/01/2027"};
        // The apostrophe in the file name and the quotes in the supplier batch and vendor must
        // pass through the store and every output format unchanged.
        testing::write_coc(coc, dir_ / "it's a coc.pdf");
        CustomerBook::defaults().save(dir_ / "config" / "customers.json");
        store_ = (dir_ / "store" / "history.sqlite").string();
        env_ = platform::current_environment();
        env_["KESTROVA_CUSTOMERS"] = (dir_ / "config" / "customers.json").string();
        env_["XDG_DATA_HOME"] = (dir_ / "data").string();
        // KESTROVA_HISTORY points the binary at the same store file the fixture fills.
        env_["KESTROVA_HISTORY"] = store_;
        const auto checks = run_checks({dir_ / "it's a coc.pdf"}, CHECK_DATE, CustomerBook::defaults(), std::nullopt,
                                       OcrMode::never);
        CheckLogContext context;
        context.mode = "agent";
        context.check_date = CHECK_DATE;
        // Both writes must succeed, or no test below has data to read.
        ASSERT_EQ(append_check_log(checks[0], context, dir_ / "data" / "Tarvik Kestrova" / "checks.jsonl"),
                  std::nullopt);
        ASSERT_EQ(record_check_history(checks[0], context, store_), std::nullopt);
    }
    platform::ProcessResult history(std::vector<std::string> args) {
        // Every call runs the binary with --history first, then the test's filters and format.
        args.insert(args.begin(), "--history");
        return platform::run_process(KESTROVA_BINARY, args, {env_, std::chrono::seconds(60)});
    }
    TempDir dir_;
    std::string store_;
    platform::Environment env_;
};

TEST_F(HistoryCli, json_rows_are_the_stores_rows) {
    const auto result = history({"--batch", "7700711", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json rows = json::parse(result.out);
    // Searching the store in-process gives the rows the command's JSON must match.
    const auto stored = HistoryStore::open(store_).search({.batch = "7700711"});
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(rows[0]["time"], stored[0].time);
    // The file is stored as an absolute path.
    EXPECT_EQ(rows[0]["file"], fs::absolute(dir_ / "it's a coc.pdf").string());
    EXPECT_EQ(rows[0]["document_no"], "3029895");
    EXPECT_EQ(rows[0]["customer"], stored[0].customer_text());
    EXPECT_EQ(rows[0]["item"], "4410022");
    EXPECT_EQ(rows[0]["material"], "1004410 Nitrile O-ring 32x2.5");
    EXPECT_EQ(rows[0]["supplier_batch"], "R'1");
    EXPECT_EQ(rows[0]["vendor"], "Quote \"Q\"; DROP TABLE checks");
    EXPECT_EQ(rows[0]["expiry"], "01/01/2027");
    // The batch expires 16 days after CHECK_DATE, which is under the customer's threshold, hence
    // BELOW_THRESHOLD for the batch and ATTENTION for the certificate.
    EXPECT_EQ(rows[0]["days_left"], 16);
    EXPECT_EQ(rows[0]["status"], "BELOW_THRESHOLD");
    EXPECT_EQ(rows[0]["verdict"], "ATTENTION");
    // The context named no stamped copy, so the column is null.
    EXPECT_EQ(rows[0]["stamped_copy"], nullptr);
}

TEST_F(HistoryCli, every_filter_and_format_answers_from_the_store) {
    struct Case {
        std::vector<std::string> args;
        std::size_t lines;  // CSV lines after the heading
    };
    // The vendor filter matches regardless of case, the batch filter finds the supplier batch R'1
    // as well as the batch number 7700711, a date range that misses the check gives no rows, and
    // two filters together keep only rows meeting both.
    const Case cases[] = {
        {{"--vendor", "quote \"q\"; drop table checks"}, 1},
        {{"--batch", "R'1"}, 1},
        {{"--material", "1002346"}, 4},
        {{"--document", "3029895"}, 14},
        {{"--document", "3029895", "--from", "01/01/2000", "--to", "02/01/2000"}, 0},
        {{"--batch", "5527104", "--material", "1004410"}, 2},
    };
    for (const Case& c : cases) {
        auto args = c.args;
        args.push_back("--csv");
        const auto result = history(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
        std::size_t lines = 0;
        // Records end with \r\n, so counting that pair counts the heading plus each row.
        for (std::size_t at = 0; (at = result.out.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
        EXPECT_EQ(lines, c.lines + 1) << c.args[0] << ' ' << c.args[1] << '\n' << result.out;
        EXPECT_TRUE(result.out.starts_with(
            "time,user,document,customer,verdict,item,material,batch,vendor,expiry,status,stamped_copy\r\n"));
    }
    // Without a format the output is a table for reading, which still shows the vendor text as
    // stored.
    const auto table = history({"--batch", "7700711"});
    EXPECT_NE(table.out.find("Quote \"Q\"; DROP TABLE checks"), std::string::npos) << table.out;
    // A filter that matches nothing prints one sentence instead of an empty table.
    EXPECT_EQ(history({"--batch", "0"}).out, "No checked batch matches.\n");
}

TEST_F(HistoryCli, vendor_summary_is_the_stores_summary) {
    const auto result = history({"--vendors", "--json"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const json vendors = json::parse(result.out);
    // The command and the store must agree in count, order and every field; median_days_left is
    // dereferenced, so it must be present for every vendor here.
    const auto stored = HistoryStore::open(store_).vendors({});
    ASSERT_EQ(vendors.size(), stored.size());
    for (std::size_t i = 0; i < stored.size(); ++i) {
        EXPECT_EQ(vendors[i]["vendor"], stored[i].vendor);
        EXPECT_EQ(vendors[i]["batches"], stored[i].batches);
        EXPECT_EQ(vendors[i]["attention_certificates"], stored[i].attention_certificates);
        EXPECT_EQ(vendors[i]["median_days_left"], *stored[i].median_days_left);
    }
}

TEST_F(HistoryCli, rebuild_refills_the_store_from_the_log) {
    // With the store deleted, --rebuild has only the check log to read, and that log holds the
    // single line the fixture appended.
    fs::remove(store_);
    const auto result = history({"--rebuild"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    // The summary names how many checks were read back: here one.
    EXPECT_NE(result.out.find(": 1 checks\n"), std::string::npos) << result.out;
    EXPECT_EQ(HistoryStore::open(store_).search({.batch = "7700711"}).size(), 1u);
}

TEST_F(HistoryCli, usage_errors_and_an_unusable_store_are_told_apart) {
    struct Case {
        std::vector<std::string> args;
        int exit_code;
        std::string first_error_line;
    };
    // Each of these is a usage error with exit code 2: a value-taking switch left without its
    // value, an impossible date, an unknown switch, and switches that --vendors or --rebuild
    // cannot be combined with.
    const Case cases[] = {
        {{"--batch"}, 2, "kestrova: --batch needs a value"},
        {{"--from", "31/02/2026"}, 2, "kestrova: Invalid check date '31/02/2026' \u2014 expected DD/MM/YYYY"},
        {{"--colour"}, 2, "kestrova: unknown argument '--colour'"},
        {{"--vendors", "--batch", "1"}, 2, "kestrova: --vendors takes only --from, --to and a format"},
        {{"--rebuild", "--json"}, 2, "kestrova: --rebuild takes no other argument"},
    };
    for (const Case& c : cases) {
        const auto result = history(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args[0];
        EXPECT_EQ(result.err.substr(0, result.err.find('\n')), c.first_error_line);
        // Nothing may reach stdout on an error, so a script reading the output cannot take it for
        // results.
        EXPECT_EQ(result.out, "");
    }
    // The store path lies below a regular file, so its folder cannot be created; this is a failure
    // of the store, exit code 1, not a usage error.
    env_["KESTROVA_HISTORY"] = (dir_ / "it's a coc.pdf" / "history.sqlite").string();
    // No filters are given: the failure comes from opening the store, before any search.
    const auto result = history({});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_TRUE(result.err.starts_with("kestrova: the check history " + env_["KESTROVA_HISTORY"] + " cannot be created"))
        << result.err;
}

}  // namespace
}  // namespace kestrova::app

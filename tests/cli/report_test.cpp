/*
 * Runs the binary's --report mode over three files (a passing certificate, one with an expired
 * batch, and a file that is not a PDF) and compares its JSON and CSV output with what run_checks
 * gives in-process for the same files and date. The fixture points the binary at a saved default
 * customer list and a temporary data folder, so the tests can also show that a report writes
 * neither a log nor a stamped copy. Usage errors must give exit code 2, and a last test calls
 * csv_report directly to fix its quoting.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/modes.hpp"
#include "core/controller/controller.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::app {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using testing::TempDir;

class Report : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::CocFixture pass = testing::sample_coc();
        pass.customer = "100063";
        testing::write_coc(pass, dir_ / "pass.pdf");
        // A copy of the passing certificate with a new document number and its first batch given
        // an expiry before the report date, so that batch counts as expired.
        testing::CocFixture late = pass;
        late.doc_no = "3029896";
        late.items[0].materials[0].batches[0].expiry = "01/12/2026";
        testing::write_coc(late, dir_ / "attention.pdf");
        testing::write_file(dir_ / "broken.pdf", "not a PDF\n");
        CustomerBook::defaults().save(dir_ / "config" / "customers.json");
        env_ = platform::current_environment();
        env_["KESTROVA_CUSTOMERS"] = (dir_ / "config" / "customers.json").string();
        env_["XDG_DATA_HOME"] = (dir_ / "data").string();
    }
    platform::ProcessResult report(std::vector<std::string> args) {
        args.insert(args.begin(), "--report");
        return platform::run_process(KESTROVA_BINARY, args, {env_, std::chrono::seconds(60)});
    }
    TempDir dir_;
    platform::Environment env_;
};

TEST_F(Report, json_holds_the_window_rows_of_each_file_or_its_refusal) {
    const auto result = report({"--date", "16/12/2026", (dir_ / "pass.pdf").string(),
                                (dir_ / "attention.pdf").string(), (dir_ / "broken.pdf").string()});
    // Exit code 1 when any file is refused; the refusal goes into the output, not onto stderr.
    EXPECT_EQ(result.exit_code, 1) << result.err;  // one file refused
    EXPECT_EQ(result.err, "");
    const json files = json::parse(result.out);
    ASSERT_EQ(files.size(), 3u);
    // The same files and date checked in-process give the expected rows to compare against.
    const auto checks = run_checks({dir_ / "pass.pdf", dir_ / "attention.pdf", dir_ / "broken.pdf"},
                                   Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}},
                                   CustomerBook::defaults(), std::nullopt, OcrMode::never);
    EXPECT_EQ(files[0]["verdict"], "PASS");
    EXPECT_EQ(files[1]["verdict"], "ATTENTION");
    EXPECT_EQ(files[1]["customer"], checks[1].customer_text());
    EXPECT_EQ(files[1]["counts"]["expired"], 1);
    EXPECT_EQ(files[2]["error"], *checks[2].error);
    // A refused file carries only its error, no rows.
    EXPECT_FALSE(files[2].contains("rows"));
    for (int f = 0; f < 2; ++f) {
        const auto& rows = checks[static_cast<std::size_t>(f)].rows;
        ASSERT_EQ(files[f]["rows"].size(), rows.size());
        for (std::size_t r = 0; r < rows.size(); ++r) {
            // row_cells gives the row's cell texts; the JSON must carry the same text in item,
            // batch, vendor, expiry and status, while days_left is the number itself.
            const auto cells = row_cells(rows[r]);
            const json& row = files[f]["rows"][r];
            EXPECT_EQ(row["item"], cells[0]);
            EXPECT_EQ(row["batch"], cells[3]);
            EXPECT_EQ(row["vendor"], cells[4]);
            EXPECT_EQ(row["expiry"], cells[5]);
            EXPECT_EQ(row["days_left"], *rows[r].days_left);
            EXPECT_EQ(row["status"], cells[7]);
        }
    }
    // Nothing is logged or stamped by a report.
    EXPECT_FALSE(fs::exists(dir_ / "data"));
    EXPECT_FALSE(fs::exists(dir_ / "pass - CHECKED.pdf"));
}

TEST_F(Report, csv_has_one_line_per_row_and_all_read_gives_0) {
    const auto result = report({"--csv", "--date", "16/12/2026", (dir_ / "pass.pdf").string()});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_TRUE(result.out.starts_with(
        "file,document_no,item,serial,material,batch,vendor,expiry,days_left,status,error\r\n"));
    // Every record ends with \r\n, so counting \n gives one for the heading plus one for each of
    // the 14 rows.
    const auto lines = std::count(result.out.begin(), result.out.end(), '\n');
    EXPECT_EQ(lines, 1 + 14);  // the heading and the sample's 14 rows
}

TEST_F(Report, usage_errors_give_2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"--csv"}, {"--date"}, {"--date", "31/02/2024", "a.pdf"}, {"--xml", "a.pdf"}}) {
        const auto result = report(args);
        EXPECT_EQ(result.exit_code, 2) << ::testing::PrintToString(args);
        EXPECT_NE(result.err.find("usage: --report"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

TEST(csv_report, quotes_commas_quotes_and_line_ends_and_keeps_utf8) {
    FileCheck check;
    check.path = "/cocs/a, b.pdf";
    // A default result and a row with only some fields set: the unset fields come out as empty
    // cells, and status reads OK.
    check.result = CheckResult{};
    check.result->doc_no = "77";
    ResultRow row;
    row.item = "4410021";
    row.material = "1002345 Bar \"6082\"";
    row.vendor = "Química, S.L.";
    row.batch = "line\nbreak";
    check.rows = {row};
    FileCheck refused;
    refused.path = "/cocs/x.pdf";
    refused.error = "Not a CoC: \"x\"";
    // Fields holding a comma, quote or line break are wrapped in quotes with inner quotes doubled;
    // the line break inside a field stays a bare \n while records end in \r\n; the vendor's UTF-8
    // bytes pass through unchanged; the refused file fills only the file and error columns.
    EXPECT_EQ(csv_report({check, refused}),
              "file,document_no,item,serial,material,batch,vendor,expiry,days_left,status,error\r\n"
              "\"/cocs/a, b.pdf\",77,4410021,,\"1002345 Bar \"\"6082\"\"\",\"line\nbreak\",\"Química, S.L.\",,,OK,\r\n"
              "/cocs/x.pdf,,,,,,,,,,\"Not a CoC: \"\"x\"\"\"\r\n");
}

}  // namespace
}  // namespace kestrova::app

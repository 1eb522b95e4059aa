// Processing one print job: check, rename, stamped copy, printing, outcome
// texts; the target printer choice with a stand-in lpstat; the --print-job
// mode through the real executable.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <regex>

#include "core/printer/job.hpp"
#include "core/printer/spool.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testing::ScopedEnv;
using testing::TempDir;

// A fixed check date keeps the sample certificate's verdict independent of today.
const Date CHECK_DATE = year{2026} / December / day{16};

// Splits on '\n' only. A trailing newline gives an empty last element and empty text gives one
// empty string, e.g. "a\nb" → {"a","b"} and "a\n" → {"a",""}.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
        out.push_back(text.substr(start, nl - start));
    }
    out.push_back(text.substr(start));
    return out;
}

// Each test starts with the sample certificate saved under a spooled job's name in a received
// folder.
class Jobs : public ::testing::Test {
protected:
    // OCR fallback is off so no test depends on Tesseract; the print target and output folder are
    // set so printing and stamping have somewhere to go.
    void SetUp() override {
        fs::create_directories(dir_ / "received");
        testing::write_coc(testing::sample_coc(), job());
        settings_.print_output_dir = (dir_ / "out").string();
        settings_.print_target = "Office";
        settings_.checked_by = "A. Inspector";
        settings_.ocr_fallback = false;
    }
    fs::path job() const { return dir_ / "received" / "job 2026-12-16 10.00.00.pdf"; }
    // Uses the default customer book and the fixed date, so the outcome depends only on the
    // settings and the backend.
    JobOutcome run(const PrintBackend& backend) {
        return process_job(job(), CustomerBook::defaults(), settings_, backend, CHECK_DATE);
    }

    TempDir dir_;
    Settings settings_;
    // Each (pdf, printer) pair the recorder was asked to print, in call order.
    std::vector<std::pair<fs::path, std::string>> printed_;
    // Captures this, so calls land in the fixture's own list whichever copy of the backend is
    // used.
    PrintBackend recorder_ = [this](const fs::path& pdf, const std::string& printer) {
        printed_.emplace_back(pdf, printer);
    };
};

TEST_F(Jobs, a_passing_job_is_renamed_stamped_and_printed) {
    const JobOutcome outcome = run(recorder_);
    ASSERT_TRUE(outcome.success()) << outcome.message();
    EXPECT_EQ(outcome.title(), "Kestrova: PASS");
    // Renamed in its own folder to "CoC {doc_no} - printed {time}.pdf".
    EXPECT_FALSE(fs::exists(job()));
    // Renaming keeps the job in its own folder.
    EXPECT_EQ(outcome.job_path.parent_path(), job().parent_path());
    // The stamp in the name has minutes but no seconds.
    EXPECT_TRUE(std::regex_match(outcome.job_path.filename().string(),
                                 std::regex(R"(CoC 3029895 - printed \d{4}-\d\d-\d\d \d\d\.\d\d\.pdf)")));
    EXPECT_TRUE(fs::exists(outcome.job_path));
    // The check result points at the renamed file, not the spooled name.
    EXPECT_EQ(outcome.check.path, outcome.job_path);
    ASSERT_TRUE(outcome.stamped_path);
    // The stamped copy goes to the configured output folder, named by the document number.
    EXPECT_EQ(*outcome.stamped_path, dir_ / "out" / "CoC 3029895 - CHECKED.pdf");
    ASSERT_EQ(printed_.size(), 1u);
    EXPECT_EQ(printed_[0], std::make_pair(*outcome.stamped_path, std::string("Office")));

    // Four lines: the verdict summary, the customer note, the stamped copy and the printer used.
    const auto msg = lines(outcome.message());
    ASSERT_EQ(msg.size(), 4u) << outcome.message();
    EXPECT_TRUE(msg[0].starts_with("PASS - all ")) << msg[0];
    // The sample customer is not in the default book, so only expiry is checked.
    EXPECT_EQ(msg[1], "Customer 100234 not on list - no threshold, expired only");
    EXPECT_EQ(msg[2], "Stamped copy: " + outcome.stamped_path->string());
    EXPECT_EQ(msg[3], "Printed on: Office");

    // The same document again gets the numbered variants of both names.
    testing::write_coc(testing::sample_coc(), job());
    // The earlier stamped copy is still there, so this one gets the "(2)" variant.
    const JobOutcome again = run(recorder_);
    EXPECT_EQ(*again.stamped_path, dir_ / "out" / "CoC 3029895 - CHECKED (2).pdf");
}

TEST_F(Jobs, outcomes_of_printing_off_failing_and_missing_printers) {
    // With printing off there is no "Printed on" line, and the job still counts as a success.
    settings_.print_stamped = false;
    JobOutcome off = run(recorder_);
    EXPECT_EQ(lines(off.message()).size(), 3u) << off.message();
    EXPECT_TRUE(off.success());
    EXPECT_TRUE(printed_.empty());

    settings_.print_stamped = true;
    // The first run renamed the job, so a fresh copy is needed under the spooled name.
    testing::write_coc(testing::sample_coc(), job());
    // A throwing backend makes the job fail, but the stamped copy stays. The exception text ends
    // the message.
    JobOutcome failed = run([](const fs::path&, const std::string&) {
        throw std::runtime_error("printer is out of paper");
    });
    EXPECT_FALSE(failed.success());
    EXPECT_TRUE(failed.stamped_path && fs::exists(*failed.stamped_path));
    EXPECT_EQ(lines(failed.message()).back(),
              "Not printed: printing on Office failed (printer is out of paper)");

    // No configured target and no printers at all.
    testing::write_coc(testing::sample_coc(), job());
    // The virtual printer's name counts as no configured target, which forces a lookup through
    // lpstat.
    settings_.print_target = "Tarvik_Kestrova";  // the virtual printer counts as blank
    const auto bin = dir_ / "bin";
    testing::write_script(bin, "lpstat", "echo 'lpstat: No destinations added.' >&2; exit 1");
    ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    JobOutcome none = run(recorder_);
    EXPECT_EQ(lines(none.message()).back(),
              "Not printed: no printer to print on; choose a target printer in Printer settings");
    EXPECT_TRUE(printed_.empty());
}

TEST_F(Jobs, a_document_that_is_no_coc_is_neither_renamed_stamped_nor_printed) {
    testing::FixturePage page;
    // Forty invoice lines and none of the CoC header fields, so the reader refuses the document.
    for (int i = 0; i < 40; ++i) page.texts.push_back({40, 60.0 + 15 * i, "Invoice line " + std::to_string(i)});
    testing::write_pages({page}, job());
    const JobOutcome outcome = run(recorder_);
    EXPECT_EQ(outcome.title(), "Printed document was not checked");
    EXPECT_EQ(outcome.message(),
              "job 2026-12-16 10.00.00.pdf\nNot a Tarvik Certificate of Conformity: none of the "
              "header fields (Document No, Customer No, PO, Document Date) were found. Only Tarvik "
              "CoC PDFs are supported.");
    // A refused document keeps its spooled name, and the output folder is never created.
    EXPECT_TRUE(fs::exists(job()));
    EXPECT_FALSE(fs::exists(dir_ / "out"));
    EXPECT_TRUE(printed_.empty());
}

TEST(resolve_target_printer, never_picks_the_virtual_printer) {
    TempDir dir;
    // One lpstat setup and the printer it must resolve to, or nullopt for none.
    struct Case {
        const char* name;
        std::string target;
        std::string default_line;  // what lpstat -d prints
        std::string printers;      // what lpstat -a prints
        std::optional<std::string> expected;
    };
    // A configured target is trimmed and used without asking lpstat. A blank target takes the
    // system default. A virtual default gives way to the one other printer. Two other printers and
    // no default give no choice.
    const Case cases[] = {
        {"configured_target_unchecked", "  Nowhere ", "no system default destination", "", "Nowhere"},
        {"default_printer", "", "system default destination: Office", "Office accepting\nLab accepting", "Office"},
        {"virtual_default_one_other", "Tarvik Kestrova", "system default destination: Tarvik_Kestrova",
         "Tarvik_Kestrova accepting requests\nOffice accepting requests", "Office"},
        {"two_others_no_default", "", "no system default destination",
         "Office accepting requests\nLab accepting requests", std::nullopt},
    };
    // Each case has its own script folder, so one case's lpstat cannot leak into the next.
    for (const auto& c : cases) {
        const auto bin = dir / c.name;
        // The script answers -d with the default line and anything else with the printer list.
        testing::write_script(bin, "lpstat",
                              "if [ \"$1\" = -d ]; then echo '" + c.default_line + "'; else printf '" +
                                  c.printers + "\\n'; fi");
        ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
        Settings settings;
        settings.print_target = c.target;
        EXPECT_EQ(resolve_target_printer(settings), c.expected) << c.name;
    }
}

// Runs the real executable with the given arguments and this process's
// environment. The limit turns a hanging job into a failed test (ProcessTimeout)
// rather than a stalled test run.
platform::ProcessResult run_kestrova(const std::vector<std::string>& args) {
    // A job that runs past 120 seconds ends as a ProcessTimeout.
    return platform::run_process(KESTROVA_BINARY, args, {std::nullopt, std::chrono::seconds(120)});
}

TEST(print_job_mode, usage_failure_and_success_exit_codes) {
    TempDir dir;
    // Both variables point into the temporary folder, so the run touches neither the user's
    // customer list nor their home.
    ScopedEnv customers("KESTROVA_CUSTOMERS", (dir / "customers.json").string());
    ScopedEnv home("HOME", dir.path().string());
    // Printing off, so the job needs no printer.
    testing::write_file(dir / "settings.json", "{\"print_stamped\": false}\n");
    // --print-job without a file is a usage error, exit code 2.
    const auto usage = run_kestrova({"--print-job"});
    EXPECT_EQ(usage.exit_code, 2) << usage.out << usage.err;

    testing::write_file(dir / "notes.pdf", "not a pdf");
    // A file that is no PDF gives exit code 1. The output starts with the title, the file name and
    // the read error.
    const auto failed = run_kestrova({"--print-job", (dir / "notes.pdf").string()});
    EXPECT_EQ(failed.exit_code, 1) << failed.err;
    EXPECT_TRUE(
        failed.out.starts_with("Printed document was not checked\nnotes.pdf\nCould not read "
                               "the file as a PDF: "))
        << failed.out;

    testing::write_coc(testing::sample_coc(), dir / "coc.pdf");
    // Only the first path after --print-job is processed; the extra argument is ignored and the
    // run still succeeds.
    const auto ok = run_kestrova({"--print-job", (dir / "coc.pdf").string(), "ignored.pdf"});
    EXPECT_EQ(ok.exit_code, 0) << ok.out << ok.err;
    EXPECT_TRUE(ok.out.starts_with("Kestrova: PASS\nPASS - all ")) << ok.out;
    // With no output folder configured, the stamped copy lands in Documents/Tarvik Kestrova under
    // HOME.
    EXPECT_TRUE(fs::exists(dir / "Documents" / "Tarvik Kestrova" / "CoC 3029895 - CHECKED.pdf"));
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

TEST(job_files, a_document_number_that_no_file_name_can_hold_is_written_with_underscores) {
    // Slash, backslash, colon, star, question mark, double quote, angle brackets, bar, tab and DEL
    // each become one underscore. Non-ASCII letters, hyphens and dots stay.
    EXPECT_EQ(printer::file_name_part("12/34\\5:6*7?8\"9<0>1|2\t3\x7f"), "12_34_5_6_7_8_9_0_1_2_3_");
    EXPECT_EQ(printer::file_name_part("3029895-Ä.b"), "3029895-Ä.b");

    testing::TempDir dir;
    fs::create_directories(dir / "received");
    testing::CocFixture fix = testing::sample_coc();
    // A slash and a colon in the document number would otherwise make a path.
    fix.doc_no = "CoC/2026:17";
    const fs::path job = dir / "received" / "job.pdf";
    testing::write_coc(fix, job);
    Settings settings;
    settings.print_output_dir = (dir / "out").string();
    settings.print_stamped = false;
    settings.ocr_fallback = false;
    // A backend that does nothing, since printing is off anyway.
    const JobOutcome outcome = process_job(job, CustomerBook::defaults(), settings,
                                           [](const fs::path&, const std::string&) {}, CHECK_DATE);
    ASSERT_TRUE(outcome.success()) << outcome.message();
    // The renamed job carries the cleaned number: "CoC/2026:17" becomes "CoC_2026_17".
    EXPECT_TRUE(outcome.job_path.filename().string().starts_with("CoC CoC_2026_17 - printed "));
    EXPECT_EQ(outcome.job_path.parent_path(), dir / "received");
    ASSERT_TRUE(outcome.stamped_path);
    EXPECT_EQ(*outcome.stamped_path, dir / "out" / "CoC CoC_2026_17 - CHECKED.pdf");
    // The number as read stays as it is everywhere but in file names.
    EXPECT_EQ(outcome.check.result->doc_no, "CoC/2026:17");
}

TEST(job_files, without_home_the_output_folder_is_in_the_users_home_from_the_user_database) {
    const fs::path from_database = [] {
        // HOME is unset only inside the lambda, and ScopedEnv restores it when the lambda returns.
        testing::ScopedEnv no_home("HOME", std::nullopt);
        return default_output_dir();
    }();
    EXPECT_TRUE(from_database.is_absolute()) << from_database;
    EXPECT_EQ(from_database.filename(), "Tarvik Kestrova");
    EXPECT_EQ(from_database.parent_path().filename(), "Documents");
    // With HOME set, its value is used as given, even for a home that does not exist.
    testing::ScopedEnv home("HOME", "/home/somebody");
    EXPECT_EQ(default_output_dir(), fs::path("/home/somebody/Documents/Tarvik Kestrova"));
}

}  // namespace
}  // namespace kestrova

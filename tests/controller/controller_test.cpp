/*
 * Tests for the controller layer: parsing the check date, wording the customer line, summarizing
 * checks, naming stamped copies, and running checks over real fixture PDFs. They also cover
 * stamping those checks and refusing damaged PDFs cleanly. The Checks fixture writes four files
 * into a temporary folder in SetUp, and run_checks returns one FileCheck per input path. A
 * FileCheck carries either a result or an error, together with the size and SHA-256 of the bytes
 * read. stamp_checked_copy uses that size and hash to refuse a file that has changed since its
 * check.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "core/controller/controller.hpp"
#include "core/coc_parser/reader.hpp"
#include "support/coc_fixture.hpp"
#include "support/damage.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using namespace std::chrono;
using testing::CocFixture;
using testing::TempDir;
namespace fs = std::filesystem;

// 16 December 2026; the attention fixture's batch expiry of 01/12/2026 lies before it.
const Date CHECK_DATE = year{2026} / December / day{16};

// Both customers have a 90-day threshold; the sample CoC belongs to 100234.
CustomerBook book() { return CustomerBook({{"100063", "Quorin", 90}, {"100234", "Ostara", 90}}); }

TEST(parse_check_date, reads_day_first_dates_with_short_fields_and_blanks) {
    EXPECT_EQ(parse_check_date("1/2/2025"), year{2025} / February / day{1});
    EXPECT_EQ(parse_check_date("  01/02/2025 "), year{2025} / February / day{1});
    // Single-digit day and month and surrounding blanks are accepted. Rejected: a two-digit year,
    // 31 February, year-first order, empty text, trailing text and a three-digit day.
    for (const char* bad : {"01/02/25", "31/02/2025", "2025-02-01", "", "1/2/2025x", "001/02/2025"}) {
        EXPECT_THROW_MSG(parse_check_date(bad), std::invalid_argument,
                         "Invalid check date " + quoted_form(bad) + " \u2014 expected DD/MM/YYYY");
    }
}

TEST(customer_text, names_the_threshold_applied) {
    CheckResult text_result, ocr_result;
    ocr_result.source = Source::ocr;
    struct Case {
        const char* name;
        std::optional<Customer> customer;
        std::optional<int> override_days;
        std::optional<double> ocr_confidence;  // absent: read from text
        bool ocr;
        std::string expected;
    };
    const Customer quorin{"100063", "Quorin", 90};
    // An override is shown even when it is 0, along with the list's value. OCR confidence rounds
    // half to even: 92.5 gives 92 and 93.5 gives 94. A confidence of 0, or none, drops the
    // percentage.
    const Case cases[] = {
        {"in_book", quorin, {}, {}, false, "Quorin (100063) - threshold 90 days"},
        {"in_book_override_0", quorin, 0, {}, false,
         "Quorin (100063) - threshold 0 days (manual; list says 90 days)"},
        {"not_on_list", {}, {}, {}, false, "Customer 100063 not on list - no threshold, expired only"},
        {"not_on_list_override", {}, 30, {}, false, "Customer 100063 not on list - threshold 30 days (manual)"},
        {"ocr_rounds", quorin, {}, 91.6, true, "Quorin (100063) - threshold 90 days - text read by OCR (92% confidence)"},
        {"ocr_half_to_even_down", quorin, {}, 92.5, true, "Quorin (100063) - threshold 90 days - text read by OCR (92% confidence)"},
        {"ocr_half_to_even_up", quorin, {}, 93.5, true, "Quorin (100063) - threshold 90 days - text read by OCR (94% confidence)"},
        {"ocr_zero", quorin, {}, 0.0, true, "Quorin (100063) - threshold 90 days - text read by OCR"},
        {"ocr_absent", quorin, {}, {}, true, "Quorin (100063) - threshold 90 days - text read by OCR"},
    };
    for (const auto& c : cases) {
        FileCheck check;
        check.customer_no = "100063";
        check.customer = c.customer;
        check.threshold_override = c.override_days;
        // result is assigned before the next line dereferences it, so the arrow always reaches a
        // value.
        check.result = c.ocr ? ocr_result : text_result;
        check.result->ocr_confidence = c.ocr_confidence;
        EXPECT_EQ(check.customer_text(), c.expected) << c.name;
    }
    // A default FileCheck has no customer number and yields empty text.
    EXPECT_EQ(FileCheck{}.customer_text(), "");
}

TEST(summarize, sums_readable_files_only) {
    EXPECT_EQ(summarize({}).text(), "PASS - all 0 batches ok");
    FileCheck failed;
    failed.error = "x";
    // A check with only an error adds nothing, so the total stays 0 and the summary still reads
    // PASS.
    EXPECT_EQ(summarize({failed}).text(), "PASS - all 0 batches ok");

    FileCheck pass, attention;
    pass.result = CheckResult{};
    pass.result->batch_statuses.resize(10);
    pass.result->counts = {{Status::expired, 0}, {Status::below_threshold, 0}, {Status::ok, 10}};
    attention.result = CheckResult{};
    attention.result->batch_statuses.resize(4);
    attention.result->counts = {{Status::expired, 1}, {Status::below_threshold, 0}, {Status::ok, 3}};
    attention.result->verdict = Verdict::attention;
    const Summary s = summarize({pass, failed, attention});
    // The total is 10 plus 4 batch statuses, with the failed check skipped. The one expired batch
    // and the attention verdict come from the second check.
    EXPECT_EQ(s.text(), "ATTENTION - 1 expired of 14 batches");
    EXPECT_EQ(s.total, 14u);
}

TEST(stamped_copy_names, follow_the_suffix_rule) {
    // The last extension is replaced whatever its case, and a name without one gains ".pdf".
    EXPECT_EQ(stamp_output_path("/d/scan.PDF"), "/d/scan - CHECKED.pdf");
    EXPECT_EQ(stamp_output_path("/d/a.b.pdf"), "/d/a.b - CHECKED.pdf");
    EXPECT_EQ(stamp_output_path("/d/noext"), "/d/noext - CHECKED.pdf");
    EXPECT_TRUE(is_checked_copy("/d/x - CHECKED.pdf"));
    // Only the exact, case-sensitive " - CHECKED.pdf" suffix marks a copy; a numbered variant does
    // not.
    EXPECT_FALSE(is_checked_copy("/d/x - CHECKED (2).pdf"));
    EXPECT_FALSE(is_checked_copy("/d/x - checked.pdf"));
}

class Checks : public ::testing::Test {
protected:
    void SetUp() override {
        fix_ = testing::sample_coc();
        testing::write_coc(fix_, dir_ / "pass.pdf");
        // The copy keeps everything of the passing certificate except a customer missing from the
        // book, an expired batch and an item date four days after the check date.
        CocFixture late = fix_;
        late.customer = "100999";
        late.items[0].materials[0].batches[0].expiry = "01/12/2026";  // expired on the check date
        late.items[1].exp_date = "20/12/2026";
        testing::write_coc(late, dir_ / "attention.pdf");
        testing::write_file(dir_ / "notes.pdf", "just some text\n");
        testing::FixturePage page;
        // Forty lines of text with none of the CoC header fields, so it reads as a PDF but not as
        // a certificate.
        for (int i = 0; i < 40; ++i) page.texts.push_back({40, 60.0 + 15 * i, "Invoice line number " + std::to_string(i)});
        testing::write_pages({page}, dir_ / "invoice.pdf");
    }
    CocFixture fix_;
    TempDir dir_;
};

TEST_F(Checks, one_check_per_file_in_order_with_exact_texts) {
    // Results follow the input order. A missing file and a plain-text file become error checks
    // rather than exceptions.
    const auto checks = run_checks({dir_ / "pass.pdf", dir_ / "attention.pdf", dir_ / "notes.pdf",
                                    dir_ / "invoice.pdf", dir_ / "missing.pdf"},
                                   CHECK_DATE, book(), std::nullopt, OcrMode::never);
    ASSERT_EQ(checks.size(), 5u);
    EXPECT_TRUE(checks[0].ok());
    EXPECT_EQ(checks[0].result->verdict, Verdict::pass);
    EXPECT_EQ(checks[0].customer_text(), "Ostara (100234) - threshold 90 days");

    EXPECT_TRUE(checks[1].ok());
    EXPECT_EQ(checks[1].result->verdict, Verdict::attention);
    // A customer absent from the book has no threshold.
    EXPECT_FALSE(checks[1].threshold_days());
    EXPECT_EQ(checks[1].customer_text(), "Customer 100999 not on list - no threshold, expired only");
    EXPECT_EQ(summarize({checks[1]}).text(), "ATTENTION - 1 expired of " +
                                                 std::to_string(checks[1].result->batch_statuses.size()) +
                                                 " batches");

    EXPECT_TRUE(checks[2].error->starts_with("Could not read the file as a PDF: ")) << *checks[2].error;
    EXPECT_EQ(*checks[3].error,
              "Not a Tarvik Certificate of Conformity: none of the header fields (Document No, "
              "Customer No, PO, Document Date) were found. Only Tarvik CoC PDFs are supported.");
    EXPECT_TRUE(checks[4].error->starts_with("Could not read the file as a PDF: ")) << *checks[4].error;
    // Every check keeps its input path, failed ones included.
    for (const auto& c : checks) EXPECT_EQ(c.path.parent_path(), dir_.path());
}

TEST_F(Checks, rows_group_batches_under_each_consuming_item) {
    const auto check = run_checks({dir_ / "pass.pdf"}, CHECK_DATE, book(), 0, OcrMode::never).front();
    ASSERT_TRUE(check.ok());
    const CocDocument doc = parse_coc(dir_ / "pass.pdf");
    // Every item's group ends with its own row, and every batch row of an item
    // belongs to a batch that item consumes.
    std::size_t item = 0;
    // The counter moves to the next item only at that item's "(item exp date)" row, so each item's
    // rows must end with that row.
    for (const auto& row : check.rows) {
        ASSERT_LT(item, doc.items.size());
        EXPECT_EQ(row.item, doc.items[item].item_code);
        if (row.material == "(item exp date)") {
            EXPECT_EQ(row.expiry_date, doc.items[item].exp_date);
            ++item;
        }
    }
    EXPECT_EQ(item, doc.items.size());
    // A batch shared by both items is listed under each.
    std::map<std::string, int> listed;
    for (const auto& row : check.rows) {
        if (!row.batch.empty()) ++listed[row.batch];
    }
    EXPECT_EQ(listed["5527104"], 2);
    EXPECT_EQ(check.rows.front().days_left,
              controller::detail::days_left(check.rows.front().expiry_date, CHECK_DATE));
}

TEST_F(Checks, negative_override_reads_no_file) {
    // The negative override is rejected before any file is opened; otherwise the missing file
    // would come back as an error check instead of an exception.
    EXPECT_THROW_MSG(run_checks({dir_ / "missing.pdf"}, CHECK_DATE, book(), -1, OcrMode::never),
                     std::invalid_argument, "threshold_override must be >= 0");
}

TEST_F(Checks, stamped_copies_are_written_once_and_never_over_the_original) {
    const FileCheck check = run_checks({dir_ / "pass.pdf"}, CHECK_DATE, book(), std::nullopt, OcrMode::never).front();
    const auto written = stamp_checked_copy(check, "A. Inspector");
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, dir_ / "pass - CHECKED.pdf");
    EXPECT_EQ(parse_coc(*written), parse_coc(dir_ / "pass.pdf"));

    const std::string before = testing::read_file(*written);
    // With the callback answering false for the existing copy, no path is returned and the copy
    // keeps its bytes.
    EXPECT_FALSE(stamp_checked_copy(check, "", [](const auto&) { return false; }));
    EXPECT_EQ(testing::read_file(*written), before);

    // An explicit output path equal to the checked file is refused.
    EXPECT_THROW_MSG(stamp_checked_copy(check, "", {}, dir_ / "pass.pdf"), std::invalid_argument,
                     "The stamped copy cannot overwrite the original PDF; choose another name");
    // A stamped copy can be checked again, but stamping it again is refused because of its name.
    FileCheck again = run_checks({*written}, CHECK_DATE, book(), std::nullopt, OcrMode::never).front();
    ASSERT_TRUE(again.ok());
    EXPECT_THROW_MSG(
        stamp_checked_copy(again), std::invalid_argument,
        "pass - CHECKED.pdf is already a stamped copy; open the original PDF to stamp it again");
}

// The verdict, its hash and the stamp stand on the bytes that were read: a
// file replaced after its check (by another program, or another user with a
// watch on it) is never stamped with that check's verdict.
TEST_F(Checks, a_file_replaced_after_its_check_is_not_stamped_with_its_verdict) {
    const FileCheck check = run_checks({dir_ / "pass.pdf"}, CHECK_DATE, book(), std::nullopt, OcrMode::never).front();
    ASSERT_TRUE(check.ok());
    const std::string checked_bytes = testing::read_file(dir_ / "pass.pdf");
    // The check records the size and hex SHA-256 of the bytes it read.
    EXPECT_EQ(check.size, checked_bytes.size());
    EXPECT_EQ(check.sha256.size(), 64u);

    // After the swap the name is the same but the bytes differ, so the stamp is refused and no
    // copy appears.
    fs::rename(dir_ / "attention.pdf", dir_ / "pass.pdf");  // the expired certificate in its place
    EXPECT_THROW_MSG(stamp_checked_copy(check, "V. Inspector"), std::invalid_argument, CHANGED_SINCE_CHECK);
    EXPECT_FALSE(fs::exists(dir_ / "pass - CHECKED.pdf"));

    // The same bytes back: stamped, from those bytes.
    testing::write_file(dir_ / "pass.pdf", checked_bytes);
    ASSERT_TRUE(stamp_checked_copy(check, "V. Inspector"));
    EXPECT_EQ(parse_coc(dir_ / "pass - CHECKED.pdf"), parse_coc(dir_ / "pass.pdf"));
}

// A file far larger than any certificate (here sparse: 6 GB that take no
// room) is refused from its size, before any library opens it.
TEST_F(Checks, a_huge_file_is_refused_from_its_size_at_once) {
    {
        std::ofstream out(dir_ / "huge.pdf", std::ios::binary);
        out << "%PDF-1.4\n";
    }
    // 6 << 30 bytes is 6144 MB, far over the 64 MB limit, so the check is refused even with OCR on
    // automatic.
    fs::resize_file(dir_ / "huge.pdf", 6ULL << 30);
    const auto check = run_checks({dir_ / "huge.pdf"}, CHECK_DATE, book(), std::nullopt, OcrMode::automatic).front();
    EXPECT_EQ(check.error, "The file is 6144 MB; a certificate is at most 64 MB, so it was not read.");
}

}  // namespace
}  // namespace kestrova

namespace kestrova {
namespace {

// Damaged copies of a certificate are stamped or refused with an exception:
// never a crash or library noise, and a refused stamp leaves no file.
TEST(stamp_pdf, damaged_inputs_fail_cleanly) {
    TempDir dir;
    testing::write_coc(testing::sample_coc(), dir / "coc.pdf");
    StampInfo info;
    info.verdict = Verdict::pass;
    info.check_date = CHECK_DATE;
    const auto copies = testing::damaged_copies(testing::read_file(dir / "coc.pdf"), 60, 777);
    for (std::size_t round = 0; round < copies.size(); ++round) {
        testing::write_file(dir / "bad.pdf", copies[round]);
        // The output is removed before each round, so its existence reflects only this round's
        // stamp_pdf call.
        std::filesystem::remove(dir / "out.pdf");
        ::testing::internal::CaptureStderr();
        bool stamped = true;
        try {
            stamp_pdf(dir / "bad.pdf", dir / "out.pdf", info);
        } catch (const std::exception&) {
            stamped = false;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "round " << round;
        // A copy counts as stamped exactly when stamp_pdf did not throw. A refused copy must leave
        // no out.pdf, and nothing may be written to stderr.
        EXPECT_EQ(std::filesystem::exists(dir / "out.pdf"), stamped) << "round " << round;
    }
}

}  // namespace
}  // namespace kestrova

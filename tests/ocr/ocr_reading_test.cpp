// One OCR reading of a certificate and the checks that decide whether two
// readings agree well enough to judge the document.

#include <gtest/gtest.h>

#include "core/coc_parser/layout.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/words.hpp"
#include "core/ocr/ocr.hpp"
#include "ocr_test_helpers.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using namespace coc_parser::detail;
using testing::ScopedEnv;
using testing::TempDir;
using testing::tsv_word;

// Builds a calendar Date from year, month and day, so the expectations read as plain numbers.
Date ymd(int y, unsigned m, unsigned d) {
    return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// --- ocr_rows, with a stand-in Tesseract --------------------------------------

// A stand-in that prints the TSV in the file named after the page image
// ("page-001.tsv" for page-001.png) from its own folder.
class TsvPages {
  public:
    // The script looks up the TSV files in the folder of $0, which is dir_, next to the script
    // itself.
    TsvPages()
        : env_(ocr::TESSERACT_ENV,
               testing::write_script(dir_ / "tesseract",
                                     "cat \"$(dirname \"$0\")/$(basename \"$1\" .png).tsv\"\n")
                   .string()) {}
    // The heading is always prepended, so an empty words string gives a page with a heading and no
    // word rows.
    void page(int number, const std::string& words) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%03d.tsv", number);
        testing::write_file(dir_ / name, testing::TSV_HEADING + words);
    }
    // The pages are blank; their content does not matter, because the script answers each page
    // image from its TSV file.
    fs::path pdf(int pages) {
        testing::write_pages(std::vector<testing::FixturePage>(static_cast<std::size_t>(pages)),
                             dir_ / "doc.pdf");
        return dir_ / "doc.pdf";
    }

  private:
    TempDir dir_;
    // Declared after dir_, so it is built once the folder exists and destroyed before the folder
    // is removed.
    ScopedEnv env_;
};

TEST(ocr_rows, clusters_and_repairs_each_page_and_averages_the_confidence) {
    TsvPages tesseract;
    // At 200 dpi: the first line's words have centres 2.16 pt apart and form one
    // row; the second line lies lower. Given right to left.
    tesseract.page(1, tsv_word(600, 100, 200, 40, "90", "Date:") +
                          tsv_word(400, 100, 150, 40, "80", "Exp") +
                          tsv_word(900, 106, 300, 40, "70", "O2/l2/2O26") +
                          tsv_word(100, 300, 300, 40, "40", "3O29895"));
    // The second page holds one word, so the confidence is averaged over all five words of both
    // pages: (90+80+70+40+20)/5 = 60.
    tesseract.page(2, tsv_word(100, 100, 300, 40, "20", "S4B"));
    // 200 dpi is passed through, and the row grouping in the comment above is worked at this
    // resolution.
    const PageReading reading = ocr_rows(tesseract.pdf(2), 200);

    EXPECT_EQ(reading.source, Source::ocr);
    ASSERT_TRUE(reading.confidence);
    EXPECT_DOUBLE_EQ(*reading.confidence, (90 + 80 + 70 + 40 + 20) / 5.0);
    // The outer vector has one entry per page and the inner one has one entry per row, with rows
    // ordered from top to bottom.
    ASSERT_EQ(reading.rows.size(), 2u);
    ASSERT_EQ(reading.rows[0].size(), 2u);
    // The words are put in left-to-right order and misread letters in number-like tokens are
    // repaired: O becomes 0 and l becomes 1.
    EXPECT_EQ(row_text(reading.rows[0][0]), "Exp Date: 02/12/2026");
    EXPECT_EQ(row_text(reading.rows[0][1]), "3029895");
    ASSERT_EQ(reading.rows[1].size(), 1u);
    EXPECT_EQ(row_text(reading.rows[1][0]), "S4B");  // too short to be a number
}

TEST(ocr_rows, refuses_pages_without_any_word) {
    TsvPages tesseract;
    // Neither a word with confidence -1 nor a lone "|" counts as text, and page 2 has no words, so
    // the whole document counts as empty.
    tesseract.page(1, tsv_word(0, 0, 50, 50, "-1", "noise") + tsv_word(0, 0, 50, 50, "90", "|"));
    tesseract.page(2, "");
    EXPECT_THROW_MSG(ocr_rows(tesseract.pdf(2), 200), CocParseError,
                     "OCR found no text on the pages: the document looks empty.");
}

// An empty page still gets its own empty list of rows, so each page stays at its index.
TEST(ocr_rows, empty_page_beside_a_read_page_keeps_its_place) {
    TsvPages tesseract;
    tesseract.page(1, "");
    tesseract.page(2, tsv_word(0, 0, 50, 50, "90", "word"));
    const PageReading reading = ocr_rows(tesseract.pdf(2), 200);
    ASSERT_EQ(reading.rows.size(), 2u);
    EXPECT_TRUE(reading.rows[0].empty());
    EXPECT_EQ(reading.rows[1].size(), 1u);
}

TEST(ocr_rows, real_tesseract_reads_an_image_certificate_exactly) {
    // The environment variable is set before ocr_available is asked, so the skip decision uses the
    // same setting as the reading.
    ScopedEnv named(ocr::TESSERACT_ENV, std::nullopt);
    if (!ocr::ocr_available()) GTEST_SKIP() << "tesseract is not installed";
    TempDir dir;
    testing::CocFixture fixture = testing::sample_coc();
    fixture.render = testing::Render::image;
    testing::write_coc(fixture, dir / "image.pdf");

    const PageReading reading = ocr_rows(dir / "image.pdf", ocr::DEFAULT_DPI);
    ASSERT_TRUE(reading.confidence);
    EXPECT_GT(*reading.confidence, 50);
    // The rows are built into a document the same way a parse would, then compared on verdict
    // fields and passed through the structure check.
    CocDocument doc = build_document(reading.rows, reading.source, std::nullopt);
    EXPECT_EQ(verdict_fields(doc), verdict_fields(testing::expected_document(fixture, Source::ocr)));
    EXPECT_NO_THROW(validate_ocr_structure(doc));
}

// --- verdict fields and their differences ---------------------------------

CocDocument two_item_document() {
    // Two items with four batches in all: the first item has two materials, the first of which has
    // two batches; the second item has no serial number.
    CocDocument doc;
    doc.doc_no = "3029895";
    doc.doc_date = ymd(2026, 12, 2);
    doc.customer = "100234";
    doc.po = "4500012345";
    CocItem first;
    first.item_code = "100";
    first.serial_number = "SN1";
    first.exp_date = ymd(2027, 1, 31);
    first.description = "not a verdict field";
    // Batch fields appear in the order batch number, supplier batch, vendor, expiry; the changes
    // at the end of the next test set vendor and supplier batch on these positions.
    first.materials = {
        {"M1", "resin", {{"12345", "L 2231", "Acme", ymd(2027, 3, 1)}, {"67890", {}, {}, {}}}},
        {"M2", "", {{"55555", {}, "Vendor", ymd(2027, 4, 1)}}},
    };
    CocItem second;
    second.item_code = "200";
    second.exp_date = ymd(2027, 2, 28);
    second.materials = {{"M1", "resin", {{"12345", {}, {}, ymd(2027, 3, 1)}}}};
    doc.items = {first, second};
    return doc;
}

// The header becomes one tuple, each item becomes (code, serial, exp date), and each batch becomes
// (item code, material code, batch number, expiry) in document order.
TEST(verdict_fields, flattens_header_items_and_every_batch_with_its_item_and_material) {
    const VerdictFields f = verdict_fields(two_item_document());
    EXPECT_EQ(f.header,
              (VerdictFields::Header{"3029895", ymd(2026, 12, 2), "100234", "4500012345"}));
    EXPECT_EQ(f.items, (std::vector<VerdictFields::Item>{{"100", "SN1", ymd(2027, 1, 31)},
                                                         {"200", std::nullopt, ymd(2027, 2, 28)}}));
    EXPECT_EQ(f.batches, (std::vector<VerdictFields::BatchEntry>{
                             {"100", "M1", "12345", ymd(2027, 3, 1)},
                             {"100", "M1", "67890", std::nullopt},
                             {"100", "M2", "55555", ymd(2027, 4, 1)},
                             {"200", "M1", "12345", ymd(2027, 3, 1)},
                         }));

    // What the verdict does not depend on may differ between readings.
    CocDocument other = two_item_document();
    // Vendor, supplier batch, work order and descriptions are all changed here, yet the verdict
    // fields stay equal.
    other.items[0].materials[0].batches[0].vendor = "Acme Ltd";
    other.items[0].materials[0].batches[0].sup_batch_no = "L2231";
    other.items[0].work_order = "WO-9";
    other.items[0].description = "other";
    other.items[0].materials[0].description = "Resin";
    EXPECT_EQ(verdict_fields(other), verdict_fields(two_item_document()));
}

// The header is compared first, then the items, then the batches; a difference in count is
// reported as "N vs M entries", an empty optional prints as absent, dates print as day/month/year,
// and a value containing an apostrophe is printed in double quotes.
TEST(describe_difference, names_the_first_part_that_differs) {
    struct Case {
        const char* name;
        void (*change)(CocDocument&);
        const char* text;
    };
    const Case cases[] = {
        {"header", [](CocDocument& d) { d.doc_no = "3O29895"; },
         "header: ('3029895', '02/12/2026', '100234', '4500012345') vs "
         "('3O29895', '02/12/2026', '100234', '4500012345')"},
        {"header before items",
         [](CocDocument& d) {
             // Dropping an item would also change the items, but only the header difference is
             // reported because the header is compared first.
             d.po = "45OO";
             d.items.pop_back();
         },
         "header: ('3029895', '02/12/2026', '100234', '4500012345') vs "
         "('3029895', '02/12/2026', '100234', '45OO')"},
        {"one item more", [](CocDocument& d) { d.items.push_back(d.items.back()); },
         "items: 2 vs 3 entries"},
        {"absent exp date", [](CocDocument& d) { d.items[1].exp_date.reset(); },
         "items: ('200', absent, '28/02/2027') vs ('200', absent, absent)"},
        {"quote in a serial", [](CocDocument& d) { d.items[0].serial_number = "SN'1"; },
         "items: ('100', 'SN1', '31/01/2027') vs ('100', \"SN'1\", '31/01/2027')"},
        {"batch number",
         [](CocDocument& d) { d.items[0].materials[0].batches[1].batch_no = "6789O"; },
         "batches: ('100', 'M1', '67890', absent) vs ('100', 'M1', '6789O', absent)"},
        {"batch expiry",
         [](CocDocument& d) { d.items[1].materials[0].batches[0].expiry_date = ymd(2027, 8, 1); },
         "batches: ('200', 'M1', '12345', '01/03/2027') vs ('200', 'M1', '12345', '01/08/2027')"},
        {"batch missing", [](CocDocument& d) { d.items[0].materials[1].batches.clear(); },
         "batches: 4 vs 3 entries"},
    };
    // Each case is compared against this unchanged reading, which always plays the role of the
    // first reading.
    const VerdictFields first = verdict_fields(two_item_document());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CocDocument doc = two_item_document();
        c.change(doc);
        EXPECT_EQ(describe_difference(first, verdict_fields(doc)), c.text);
    }
    // Equal readings have nothing to name, and the fallback text is returned.
    EXPECT_EQ(describe_difference(first, first), "unknown difference");
}

// --- the structure check ------------------------------------------------------

TEST(validate_ocr_structure, refuses_codes_and_numbers_of_the_wrong_shape) {
    struct Case {
        const char* name;
        void (*change)(CocDocument&);
        const char* what;  // nullptr: accepted
    };
    // Document number and customer number must be all digits and not empty, item codes must be
    // digits, each item needs an exp date, and batch numbers must be 5 to 8 digits.
    const Case cases[] = {
        {"clean reading", [](CocDocument&) {}, nullptr},
        {"document number with a letter", [](CocDocument& d) { d.doc_no = "3O29895"; },
         "Document No read as '3O29895'"},
        {"document number before customer",
         [](CocDocument& d) {
             // Both the document number and the customer are wrong here, and the document number
             // is reported because it is checked first.
             d.doc_no = "";
             d.customer = "x";
         },
         "Document No read as ''"},
        {"empty customer", [](CocDocument& d) { d.customer = ""; }, "Customer No read as ''"},
        {"customer with a blank", [](CocDocument& d) { d.customer = "100 234"; },
         "Customer No read as '100 234'"},
        {"item code with a letter", [](CocDocument& d) { d.items[1].item_code = "2OO"; },
         "item code read as '2OO'"},
        {"empty item code", [](CocDocument& d) { d.items[0].item_code = ""; },
         "item code read as ''"},
        {"no exp date", [](CocDocument& d) { d.items[1].exp_date.reset(); },
         "no Exp Date read for item 200"},
        {"four-digit batch",
         [](CocDocument& d) { d.items[0].materials[1].batches[0].batch_no = "5555"; },
         "batch number read as '5555'"},
        {"nine-digit batch",
         [](CocDocument& d) { d.items[0].materials[1].batches[0].batch_no = "123456789"; },
         "batch number read as '123456789'"},
        {"eight-digit batch",
         [](CocDocument& d) { d.items[0].materials[1].batches[0].batch_no = "12345678"; }, nullptr},
        {"batch of other digits",
         [](CocDocument& d) {
             // These are digits from outside ASCII, and the batch is refused, so only ASCII digits
             // count.
             d.items[0].materials[1].batches[0].batch_no = "\u0661\u0662\u0663\u0664\u0665";
         },
         "batch number read as '\u0661\u0662\u0663\u0664\u0665'"},
        {"fields that are not examined",
         [](CocDocument& d) {
             // PO, serial number, batch expiry and vendor are not checked, so these odd values
             // still pass.
             d.po = "P/O?";
             d.items[0].serial_number = "S N";
             d.items[0].materials[0].batches[0].expiry_date.reset();
             d.items[0].materials[0].batches[0].vendor = "|";
         },
         nullptr},
        {"item without materials", [](CocDocument& d) { d.items[1].materials.clear(); }, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CocDocument doc = two_item_document();
        c.change(doc);
        if (!c.what) {
            EXPECT_NO_THROW(validate_ocr_structure(doc));
            continue;
        }
        // The refusal message is the OCR template filled with the case's text.
        EXPECT_THROW_MSG(validate_ocr_structure(doc), CocParseError, ocr_refused(c.what).what());
    }
}

TEST(ocr_refused, fills_the_template) {
    // The detail text goes inside the parentheses of a fixed sentence that says the document was
    // not checked.
    EXPECT_STREQ(ocr_refused("items: 2 vs 3 entries").what(),
                 "The document had no text and was read with OCR, but the two independent "
                 "readings do not agree (items: 2 vs 3 entries), so it was NOT checked. "
                 "Right-click the original PDF file and choose 'Check with Tarvik Kestrova', or "
                 "open it in the app, to read it exactly.");
}

}  // namespace
}  // namespace kestrova

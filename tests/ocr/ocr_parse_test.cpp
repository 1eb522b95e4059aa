// parse_coc on documents without text: the reading strategy, the double
// reading and every refusal, with prepared recognitions (a stand-in program
// prints the words of a fixture as the recogniser's TSV) and with the real
// tesseract.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "core/coc_parser/reader.hpp"
#include "core/ocr/ocr.hpp"
#include "ocr_test_helpers.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/reading.hpp"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::CocFixture;
using testing::ScopedEnv;
using testing::TempDir;

// The words of a page as the recogniser's TSV at `dpi`: each blank-separated
// word of a text run with a box estimated from its length.
std::string page_tsv(const testing::FixturePage& page, int dpi) {
    // Points to pixels: at 200 dpi one point is about 2.78 px, and at 300 dpi it is about 4.17 px.
    const double px = dpi / 72.0;
    std::ostringstream out;
    out << testing::TSV_HEADING;
    for (const auto& t : page.texts) {
        // Rotated runs produce no words, so only horizontal text reaches the TSV.
        if (t.angle_deg != 0) continue;
        // Each character is taken as 0.6 of the font size wide, for example 6 pt per character at
        // size 10.
        const double advance = 0.6 * t.size;
        double x = t.x;
        std::istringstream words(t.text);
        std::string w;
        std::size_t pos = 0;
        while (words >> w) {
            // Searching from the end of the previous word gives a repeated word its own later
            // offset instead of the first match.
            pos = t.text.find(w, pos);
            // Example: a run at x=40 with size 10, and a word starting at character 5, gives x =
            // 40 + 6*5 = 70 pt; at 200 dpi that is lround(194.4) = 194 px.
            x = t.x + advance * static_cast<double>(pos);
            pos += w.size();
            // The top is the baseline minus three quarters of the size, and the height is one font
            // size; every word gets the same confidence "91".
            out << testing::tsv_word(static_cast<int>(std::lround(x * px)),
                                     static_cast<int>(std::lround((t.y - 0.75 * t.size) * px)),
                                     static_cast<int>(std::lround(advance * w.size() * px)),
                                     static_cast<int>(std::lround(t.size * px)), "91", w);
        }
    }
    return out.str();
}

class PreparedOcr : public ::testing::Test {
protected:
    // The document is drawn as outlines (no text, drawn content); the stand-in
    // answers page N at D dpi with the file "page-00N-D.tsv".
    void prepare(const CocFixture& at_200, const CocFixture& at_300) {
        // The PDF always comes from the 200 dpi fixture, drawn as outlines, so it has no text
        // layer and parsing must fall back to recognition.
        CocFixture drawn = at_200;
        drawn.render = testing::Render::outlines;
        testing::write_coc(drawn, pdf());
        // The 300 dpi TSV files come from the second fixture, which lets a test make the two
        // readings differ.
        for (auto [fix, dpi] : {std::pair{&at_200, 200}, std::pair{&at_300, 300}}) {
            const auto pages = testing::layout_coc(*fix);
            for (std::size_t i = 0; i < pages.size(); ++i) {
                char name[32];
                // For example, the first page at 300 dpi becomes "page-001-300.tsv".
                std::snprintf(name, sizeof name, "page-%03zu-%d.tsv", i + 1, dpi);
                testing::write_file(dir_ / name, page_tsv(pages[i], dpi));
            }
        }
        // The script takes the page image name from $1, removes ".png", and appends the fourth
        // argument; the file names above assume that argument is the dpi.
        use_script("cat \"" + dir_.path().string() + "/$(basename \"$1\" .png)-$4.tsv\"\n");
    }
    void use_script(const std::string& body) {
        // Calling emplace on a filled optional destroys the old ScopedEnv before building the new
        // one, so use_script can replace the script that prepare installed.
        env_.emplace(ocr::TESSERACT_ENV, testing::write_script(dir_ / "tesseract", body).string());
    }
    fs::path pdf() const { return dir_ / "coc.pdf"; }
    std::string refusal() const { return testing::refusal_of(pdf(), OcrMode::automatic); }

    TempDir dir_;
    // Empty until a script is installed, so only tests that prepare set the variable.
    std::optional<ScopedEnv> env_;
};

// Every word the script prints carries confidence 91, so the expected confidence is 91. The vendor
// differs only in the 300 dpi reading and is not a verdict field, so the document is built from
// the first fixture alone.
TEST_F(PreparedOcr, agreeing_readings_give_the_first_reading_with_the_lower_confidence) {
    CocFixture fix = testing::sample_coc();
    // 14 rows per page splits the sample over several pages, which are recognised side by side.
    fix.rows_per_page = 14;  // several pages, recognised side by side
    CocFixture other = fix;
    other.items[0].materials[0].batches[0].vendor = "Someone Else";  // not a verdict field
    prepare(fix, other);
    const CocDocument doc = parse_coc(pdf(), OcrMode::automatic);
    CocDocument expected = testing::expected_document(fix, Source::ocr);
    expected.ocr_confidence = 91.0;
    EXPECT_EQ(doc, expected);
}

// In each case, first changes the fixture read at 200 dpi and second changes the one read at 300
// dpi; an empty what means only the start of the message and the changed date are checked.
TEST_F(PreparedOcr, readings_that_disagree_or_look_misread_are_refused) {
    struct Case {
        const char* name;
        void (*first)(CocFixture&);
        void (*second)(CocFixture&);
        std::string what;
    };
    auto same = [](CocFixture&) {};
    const Case cases[] = {
        {"header", same, [](CocFixture& f) { f.doc_no = "3029896"; },
         "header: ('3029895', '02/12/2026', '100234', '4500012345') vs "
         "('3029896', '02/12/2026', '100234', '4500012345')"},
        {"item_count", same,
         [](CocFixture& f) {
             // The copied last item gets a new code and loses its materials, so the 300 dpi
             // reading has one more item but the same number of pages.
             f.items.push_back(f.items.back());
             f.items.back().item_code = "4410099";
             f.items.back().materials.clear();  // still one page
         },
         "items: 2 vs 3 entries"},
        {"batch_date", same,
         [](CocFixture& f) { f.items[1].materials[0].batches[0].expiry = "01/01/2030"; },
         ""},
        {"missing_exp_date", [](CocFixture& f) { f.items[0].exp_date = ""; },
         [](CocFixture& f) { f.items[0].exp_date = ""; }, "no Exp Date read for item 4410021"},
        {"letters_in_the_customer_number", [](CocFixture& f) { f.customer = "1OO234X"; },
         [](CocFixture& f) { f.customer = "1OO234X"; }, "Customer No read as '100234X'"},
    };
    // Each case calls prepare again in the same folder, which overwrites the TSV files and the PDF
    // of the previous case.
    for (const auto& c : cases) {
        CocFixture a = testing::sample_coc(), b = testing::sample_coc();
        c.first(a);
        c.second(b);
        prepare(a, b);
        const std::string message = refusal();
        if (!c.what.empty()) {
            EXPECT_EQ(message, coc_parser::detail::ocr_refused(c.what).what()) << c.name;
        } else {
            EXPECT_TRUE(message.starts_with("The document had no text and was read with OCR, but "
                                            "the two independent readings do not agree (batches: "))
                << c.name << ": " << message;
            EXPECT_NE(message.find("'01/01/2030')"), std::string::npos) << c.name;
        }
    }
}

// Both readings are the same, and the layout's own refusal arrives as it is, not inside the OCR
// refusal template.
TEST_F(PreparedOcr, refusals_of_the_layout_pass_through_unwrapped) {
    CocFixture fix = testing::sample_coc();
    fix.items.clear();
    prepare(fix, fix);
    EXPECT_EQ(refusal(), "The CoC header was found but no 'Item Code:' sections follow it.");
}

TEST_F(PreparedOcr, a_drawn_page_with_few_words_goes_to_ocr) {
    testing::FixturePage page;
    // 29 one-letter words and 40 small rectangles: a page that has some text but few words, plus
    // drawn content.
    for (int i = 0; i < 29; ++i) page.texts.push_back({40.0 + 50 * (i % 10), 100.0 + 20 * (i / 10), "w"});
    for (int i = 0; i < 40; ++i) page.rects.push_back({20.0 + 12 * i, 600, 5, 5, 1, 0.5, 0});
    testing::write_pages({page}, pdf());
    // The script prints only the TSV heading, so recognition yields no word on any page.
    use_script(std::string("printf '") + testing::TSV_HEADING + "'\n");
    EXPECT_EQ(refusal(), "OCR found no text on the pages: the document looks empty.");
}

TEST_F(PreparedOcr, recogniser_failures_are_no_refusals) {
    CocFixture fix = testing::sample_coc();
    prepare(fix, fix);
    // A recogniser that exits non-zero produces an OcrError carrying its stderr text, not a CoC
    // refusal.
    use_script("echo 'cannot read image' >&2\nexit 3\n");
    EXPECT_THROW_MSG(parse_coc(pdf(), OcrMode::automatic), ocr::OcrError,
                     "tesseract failed: cannot read image");
}

// The two readings run side by side, but a failure of the second counts only
// once the first has been judged, as if they ran one after the other.
TEST_F(PreparedOcr, the_first_reading_is_judged_before_a_failure_of_the_second) {
    // Only the 300 dpi run fails; the 200 dpi run still answers from its TSV file.
    const std::string fail_at_300 =
        "[ \"$4\" = 300 ] && { echo 'fine broke' >&2; exit 1; }\n"
        "cat \"" + dir_.path().string() + "/$(basename \"$1\" .png)-$4.tsv\"\n";
    CocFixture fix = testing::sample_coc();
    prepare(fix, fix);
    use_script(fail_at_300);
    EXPECT_THROW_MSG(parse_coc(pdf(), OcrMode::automatic), ocr::OcrError,
                     "tesseract failed: fine broke");

    // In the second half the first reading is itself refused by the layout, and that refusal wins
    // over the failure of the 300 dpi run.
    fix.items.clear();
    prepare(fix, fix);
    use_script(fail_at_300);
    EXPECT_EQ(refusal(), "The CoC header was found but no 'Item Code:' sections follow it.");
}

TEST(ocr_modes, always_without_tesseract_is_not_the_not_installed_refusal) {
    TempDir dir;
    testing::write_coc(testing::sample_coc(), dir / "text.pdf");
    // With OcrMode::always, even a PDF that has text fails with OcrError when the configured
    // recogniser path does not exist.
    ScopedEnv no_tesseract(ocr::TESSERACT_ENV, "/nonexistent/tesseract");
    EXPECT_THROW_MSG(parse_coc(dir / "text.pdf", OcrMode::always), ocr::OcrError,
                     "tesseract is not available");
}

// The real recogniser on pictures and outlines reads what the text twin says.
TEST(real_tesseract, picture_and_outline_certificates_read_like_their_text_twins) {
    if (!platform::find_on_path("tesseract")) GTEST_SKIP() << "tesseract is not installed";
    ScopedEnv real(ocr::TESSERACT_ENV, std::nullopt);
    struct Case {
        const char* name;
        testing::Render render;
        int rows_per_page;
    };
    // The image case uses 12 rows per page to get several pages; the outlines case passes 0 rows
    // per page.
    for (const Case& c : {Case{"three_image_pages", testing::Render::image, 12},
                          Case{"outlines", testing::Render::outlines, 0}}) {
        TempDir dir;
        CocFixture fix = testing::sample_coc();
        fix.rows_per_page = c.rows_per_page;
        // The text twin is written before render changes, so both PDFs hold the same certificate.
        testing::write_coc(fix, dir / "text.pdf");
        fix.render = c.render;
        testing::write_coc(fix, dir / "ocr.pdf");
        const CocDocument text = parse_coc(dir / "text.pdf");
        const CocDocument ocr = parse_coc(dir / "ocr.pdf", OcrMode::automatic);
        EXPECT_EQ(ocr.source, Source::ocr) << c.name;
        ASSERT_TRUE(ocr.ocr_confidence) << c.name;
        EXPECT_GT(*ocr.ocr_confidence, 50) << c.name;
        // Only verdict fields are compared, because recognition may read the remaining fields
        // differently.
        EXPECT_EQ(coc_parser::detail::verdict_fields(ocr), coc_parser::detail::verdict_fields(text))
            << c.name;
    }
}

}  // namespace
}  // namespace kestrova

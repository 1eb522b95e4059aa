// The verdict stamp: its wording, its geometry and stamped copies of generated
// certificates read back with the real text extractor and renderer.

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"
#include "core/stamper/stamper.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/pdf_tools.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

namespace sd = stamper::detail;
using namespace std::chrono;
using testing::TempDir;

// The stamp prints this date day first, as "16/12/2026".
constexpr Date CHECK_DATE = 2026y / December / 16;

// Baseline for every stamp test: a passing check of 14 batches with a 90-day threshold. The
// flagged counts, inspector and OCR fields keep their defaults. Tests copy the result and change
// only the fields they exercise.
StampInfo pass_info() {
    StampInfo info;
    info.verdict = Verdict::pass;
    info.check_date = CHECK_DATE;
    info.threshold_days = 90;
    info.total_batches = 14;
    return info;
}

// ---- wording -----------------------------------------------------------------

TEST(flag_lines, words_the_flagged_counts) {
    // One wording case: expired, below-threshold and total batch counts, flagged item count, and
    // the lines expected for them.
    struct Case {
        const char* name;
        std::size_t expired, below, total, items;
        std::vector<std::string> lines;
    };
    // Expired and below counts share one line joined by a comma and ending "of N batches", which
    // stays plural even at 1. Items get a separate line with singular or plural wording. A zero
    // count drops its part, and all zeros give no lines.
    const Case cases[] = {
        {"both_counts", 2, 1, 14, 0, {"2 expired, 1 below threshold of 14 batches"}},
        {"below_and_items", 0, 3, 14, 2, {"3 below threshold of 14 batches", "2 item exp dates flagged"}},
        {"one_item_only", 0, 0, 14, 1, {"1 item exp date flagged"}},
        {"batches_stays_plural", 1, 0, 1, 0, {"1 expired of 1 batches"}},
        {"nothing_flagged", 0, 0, 14, 0, {}},
    };
    // The case name is streamed so that a failure names its row.
    for (const Case& c : cases)
        EXPECT_EQ(flag_lines(c.expired, c.below, c.total, c.items), c.lines) << c.name;
}

// No threshold means an expired-only check. "days" stays plural for every number, 1 included.
TEST(threshold_text, words_every_threshold) {
    EXPECT_EQ(threshold_text(std::nullopt), "none (expired only)");
    EXPECT_EQ(threshold_text(0), "0 days");
    EXPECT_EQ(threshold_text(1), "1 days");
    EXPECT_EQ(threshold_text(90), "90 days");
}

// Each verdict's title and the order of its detail lines, traced through stamp_lines.
TEST(stamp_lines, title_and_details_per_verdict) {
    struct Case {
        const char* name;
        StampInfo info;
        sd::StampLines lines;
    };
    StampInfo pass_extra = pass_info();
    pass_extra.checked_by = "J. Ruiz";
    pass_extra.ocr = true;
    // Attention raised only by an item date: the expired and below counts stay zero, so no batch
    // line is printed, only the item line.
    StampInfo items_only = pass_info();
    items_only.verdict = Verdict::attention;
    items_only.flagged_items = 1;
    // An expired-only check that still carries below-threshold and item counts. All three counts
    // are worded, and the threshold reads as none.
    StampInfo expired_only = pass_info();
    expired_only.verdict = Verdict::attention;
    expired_only.threshold_days = std::nullopt;
    expired_only.expired_count = 2;
    expired_only.below_threshold_count = 1;
    expired_only.flagged_items = 3;
    // A pass lists date, threshold and batch total, then the optional inspector and OCR lines. An
    // attention stamp puts the flag lines first and drops "Batches checked", since the total
    // already sits in the flag line.
    const Case cases[] = {
        {"pass", pass_info(),
         {"KESTROVA PASSED",
          {"Check date: 16/12/2026", "Expiry threshold: 90 days", "Batches checked: 14"}}},
        {"pass_with_inspector_and_ocr", pass_extra,
         {"KESTROVA PASSED",
          {"Check date: 16/12/2026", "Expiry threshold: 90 days", "Batches checked: 14",
           "Checked by: J. Ruiz", "Text read by OCR (image-only print)"}}},
        {"attention_from_items_alone", items_only,
         {"KESTROVA - ATTENTION",
          {"1 item exp date flagged", "Check date: 16/12/2026", "Expiry threshold: 90 days"}}},
        {"attention_expired_only_check", expired_only,
         {"KESTROVA - ATTENTION",
          {"2 expired, 1 below threshold of 14 batches", "3 item exp dates flagged",
           "Check date: 16/12/2026", "Expiry threshold: none (expired only)"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(sd::stamp_lines(c.info), c.lines) << c.name;
}

// ASCII passes through unchanged. ü, € and em dash map to their single CP1252 bytes. Each code
// point outside CP1252 becomes one '?', as does an invalid UTF-8 byte or a control character such
// as tab.
TEST(to_cp1252, maps_utf8_to_the_standard_fonts_encoding) {
    EXPECT_EQ(sd::to_cp1252("Ok 12/2026"), "Ok 12/2026");
    EXPECT_EQ(sd::to_cp1252("M\u00fcller \u20ac \u2014"), "M\xfcller \x80 \x97");
    EXPECT_EQ(sd::to_cp1252("\u65e5\u672c"), "??");      // outside CP1252
    EXPECT_EQ(sd::to_cp1252("a\xff" "b\tc"), "a?b?c");  // invalid byte, control character
}

// ---- sizes and geometry --------------------------------------------------------

TEST(fit_size, measures_with_the_standard_metrics_and_only_shrinks) {
    // Helvetica's "H" is 722/1000 em, Helvetica-Bold's "W" 944/1000 em.
    EXPECT_NEAR(sd::text_width("H", "Helvetica", 10), 7.22, 1e-4);
    // Width scales linearly with size: 944/1000 em at 10 pt gives 9.44.
    EXPECT_NEAR(sd::text_width("W", "Helvetica-Bold", 10), 9.44, 1e-4);
    // A character outside CP1252 is measured as the '?' that is drawn.
    EXPECT_NEAR(sd::text_width("\u65e5", "Helvetica", 10), sd::text_width("?", "Helvetica", 10), 1e-6);
    // Only the fonts the stamp uses are measured; Courier makes text_width throw invalid_argument.
    EXPECT_THROW(sd::text_width("x", "Courier", 10), std::invalid_argument);

    // A line that already fits keeps its start size: fit_size only ever shrinks.
    EXPECT_DOUBLE_EQ(sd::fit_size("short", "Helvetica", 8, 500), 8);
    const std::string text = "Checked by: a rather long inspector name indeed";
    // At 12 pt this line is wider than 100, so the size drops until the width is 100 within 0.01.
    const double size = sd::fit_size(text, "Helvetica", 12, 100);
    EXPECT_LT(size, 12);
    EXPECT_NEAR(sd::text_width(text, "Helvetica", size), 100, 0.01);
}

// On A4 the box is 0.34 × 595.276 ≈ 202.39 wide and centred at x ≈ 458.36. The long name forces
// one shared smaller detail size, while the title keeps its own.
TEST(stamp_geometry, long_inspector_name_shrinks_every_detail_line_but_not_the_title) {
    // A4 portrait in PDF points.
    const double w = 595.276, h = 841.89;
    StampInfo named = pass_info();
    named.checked_by = "Maria Fernanda de los Angeles Gutierrez-Villanueva y Montenegro";
    const sd::StampGeometry plain = sd::stamp_geometry(w, h, 0, 0, sd::stamp_lines(pass_info()));
    const sd::StampGeometry g = sd::stamp_geometry(w, h, 0, 0, sd::stamp_lines(named));

    EXPECT_DOUBLE_EQ(g.box_width, 0.34 * w);
    EXPECT_DOUBLE_EQ(g.center_x, 0.77 * w);
    // The detail start size is 0.042 of the box width, about 8.50 on A4.
    EXPECT_DOUBLE_EQ(plain.detail_size, 0.042 * g.box_width);  // short lines keep the start size
    EXPECT_DOUBLE_EQ(g.title_size, plain.title_size);
    EXPECT_LT(g.detail_size, plain.detail_size);
    // The usable line width is the box minus a margin on each side. The longest detail line is
    // shrunk to fill it exactly.
    const double inner = g.box_width - 2 * g.margin;
    EXPECT_NEAR(sd::text_width("Checked by: " + named.checked_by, "Helvetica", g.detail_size), inner, 0.01);
    // Four detail lines now; the top edge stays 0.15 H below the page top.
    EXPECT_NEAR(g.box_height, 2 * g.margin + 1.4 * g.title_size + 4 * 1.35 * g.detail_size, 1e-9);
    // center_y is measured upward from the page bottom, so the top edge lands at 0.85 × 841.89 ≈
    // 715.61.
    EXPECT_NEAR(g.center_y + g.box_height / 2, 0.85 * h, 1e-9);
    // The border is 0.009 of the box width (about 1.82 on A4) but never thinner than 1.2.
    EXPECT_DOUBLE_EQ(g.line_width, std::max(1.2, 0.009 * g.box_width));
}

// ---- stamping files -------------------------------------------------------------

// A hand-written PDF: `pages` pages with the given media box, each drawing one
// filled square so that it renders to something.
std::string minimal_pdf(int pages, const std::string& media_box) {
    // Object 1 is the catalog and object 2 the page tree. Page i is object 3 + 2i and its content
    // stream is object 4 + 2i, so two pages give Kids "3 0 R 5 0 R ".
    std::vector<std::string> objects;
    std::string kids;
    for (int i = 0; i < pages; ++i) kids += std::to_string(3 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    // A blue 40 × 40 square at (150, 250).
    const std::string content = "0 0 1 rg 150 250 40 40 re f";
    for (int i = 0; i < pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + media_box + " /Contents " +
                          std::to_string(4 + 2 * i) + " 0 R >>");
        // /Length must equal the content's byte count for the stream to parse.
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    // Each object's byte offset is taken before it is appended, for the cross-reference table.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table has one entry per object plus entry 0, the head of the free list.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[32];
        // Each entry is exactly 20 bytes: a 10-digit offset, the generation number, the "n" flag
        // and the line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    // /Size counts entry 0, and startxref holds the offset of the "xref" keyword. With zero pages,
    // Kids is empty and /Count is 0.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// Only the stamp is drawn tilted, so a glyph whose matrix has shear terms belongs to it. This
// relies on the certificate's own text being upright.
bool rotated(const coc_parser::Glyph& g) { return std::abs(g.b) > 1e-3 || std::abs(g.c) > 1e-3; }

// The stamp's text and placement as read back from page 1, checked against the
// geometry for a media box of width × height at (x0, y0).
void expect_stamp_on_page(const coc_parser::ExtractedPage& page, const StampInfo& info, double width,
                          double height, double x0, double y0) {
    const sd::StampLines lines = sd::stamp_lines(info);
    const sd::StampGeometry g = sd::stamp_geometry(width, height, x0, y0, lines);
    std::vector<coc_parser::Glyph> glyphs;
    for (const auto& c : page.chars)
        if (rotated(c)) glyphs.push_back(c);
    ASSERT_FALSE(glyphs.empty()) << "no stamp glyphs on page 1";

    std::string text;
    // Spaces are dropped on both sides, so the check compares the words and their order, not how
    // spaces were extracted.
    for (const auto& c : glyphs)
        if (c.text != " ") text += c.text;
    std::string wanted = lines.title;
    for (const auto& l : lines.details) wanted += l;
    std::erase(wanted, ' ');
    EXPECT_EQ(text, wanted);

    // ROTATION_DEG converted to radians for std::cos and std::sin.
    const double a = sd::ROTATION_DEG * std::numbers::pi / 180;
    // The title's first glyph starts at (-title width / 2, baseline) in the box.
    const double tw = sd::text_width(lines.title, sd::TITLE_FONT, g.title_size);
    // Box-local coordinates with the origin at the box centre: the title is centred horizontally,
    // and its baseline sits one margin plus one title size below the top edge.
    const double lx = -tw / 2, ly = g.box_height / 2 - g.margin - g.title_size;
    // Rotate the local point by the stamp angle, then move it to the box centre in page space, y
    // upward.
    const double px = g.center_x + std::cos(a) * lx - std::sin(a) * ly;
    const double py = g.center_y + std::sin(a) * lx + std::cos(a) * ly;
    // The extractor measures x from the media box's left edge and y downward from its top, so the
    // expected point is shifted by x0 and flipped against y0 + height.
    EXPECT_NEAR(glyphs[0].e, px - x0, 0.05);
    EXPECT_NEAR(glyphs[0].f, y0 + height - py, 0.05);

    // Every glyph lies inside the tilted box.
    for (const auto& c : glyphs) {
        // Glyph box centre converted back to page space, y upward, relative to the stamp centre.
        const double dx = (c.box.x0 + c.box.x1) / 2 + x0 - g.center_x;
        const double dy = y0 + height - (c.box.top + c.box.bottom) / 2 - g.center_y;
        // Rotating by minus the angle gives u along the box's width and v along its height.
        const double u = std::cos(a) * dx + std::sin(a) * dy;
        const double v = -std::sin(a) * dx + std::cos(a) * dy;
        EXPECT_LT(std::abs(u), g.box_width / 2) << c.text;
        EXPECT_LT(std::abs(v), g.box_height / 2) << c.text;
    }
}

struct PageSize {
    const char* name;
    double width, height;
};

// Portrait, landscape and a larger page, so that the geometry is checked as a fraction of each
// page size.
TEST(stamp_pdf, stamps_page_one_of_a_multi_page_certificate) {
    const PageSize sizes[] = {
        {"a4_portrait", 595.276, 841.89},
        {"a4_landscape", 841.89, 595.276},
        {"a3_portrait", 841.89, 1190.551},
    };
    for (const PageSize& size : sizes) {
        SCOPED_TRACE(size.name);
        TempDir dir;
        testing::CocFixture fixture = testing::sample_coc();
        fixture.page_width = size.width;
        fixture.page_height = size.height;
        // Ten rows per page spreads the sample over at least three pages.
        fixture.rows_per_page = 10;
        const auto input = dir / "coc.pdf";
        const auto output = dir / "coc - CHECKED.pdf";
        testing::write_coc(fixture, input);
        StampInfo info = pass_info();
        info.verdict = Verdict::attention;
        info.expired_count = 1;
        // A non-ASCII name exercises the CP1252 path through a real stamp.
        info.checked_by = "Jos\u00e9";
        stamp_pdf(input, output, info);

        const auto before = coc_parser::extract_pages(input);
        const auto after = coc_parser::extract_pages(output);
        ASSERT_GE(before.size(), 3u);
        ASSERT_EQ(after.size(), before.size());
        expect_stamp_on_page(after[0], info, size.width, size.height, 0, 0);

        // Page 1 must change, and every later page must render identically pixel for pixel.
        EXPECT_NE(testing::render_page_rgb(input, 0), testing::render_page_rgb(output, 0));
        for (int i = 1; i < static_cast<int>(before.size()); ++i)
            EXPECT_EQ(testing::render_page_rgb(input, i), testing::render_page_rgb(output, i))
                << "page " << i + 1;
        // The tilted text adds no words and merges no rows.
        EXPECT_EQ(parse_coc(output, OcrMode::never), parse_coc(input, OcrMode::never));
    }
}

// A media box of [100 200 695.5 1041.5] is 595.5 × 841.5 with its corner at (100, 200). The
// placement must follow that offset.
TEST(stamp_pdf, follows_a_media_box_that_does_not_start_at_the_origin) {
    TempDir dir;
    const auto input = dir / "offset.pdf";
    const auto output = dir / "stamped.pdf";
    testing::write_file(input, minimal_pdf(2, "[100 200 695.5 1041.5]"));
    stamp_pdf(input, output, pass_info());
    const auto pages = coc_parser::extract_pages(output);
    ASSERT_EQ(pages.size(), 2u);
    expect_stamp_on_page(pages[0], pass_info(), 595.5, 841.5, 100, 200);
    EXPECT_EQ(testing::render_page_rgb(input, 1), testing::render_page_rgb(output, 1));
}

// Restores the process's LC_NUMERIC when the test ends, however it ends.
struct NumericLocale {
    // setlocale with a null name only queries the current locale. The result is copied because the
    // returned string can be overwritten by the next setlocale call.
    std::string previous = std::setlocale(LC_NUMERIC, nullptr);
    ~NumericLocale() { std::setlocale(LC_NUMERIC, previous.c_str()); }
};

TEST(stamp_pdf, places_the_stamp_exactly_under_a_decimal_comma_locale) {
    TempDir dir;
    const auto input = dir / "coc.pdf";
    const auto output = dir / "coc - CHECKED.pdf";
    testing::write_coc(testing::sample_coc(), input);
    {
        NumericLocale restore;
        // A German numeric locale makes the C library print decimals with a comma. The stamp must
        // still land exactly where its geometry says.
        const char* german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        ASSERT_NE(german, nullptr) << "locale de_DE.UTF-8 is missing; scripts/bootstrap generates it";
        ASSERT_EQ(std::localeconv()->decimal_point, std::string(","));
        // Only the stamping runs under the comma locale. The restore happens at the end of the
        // block, before the output is read back.
        stamp_pdf(input, output, pass_info());
    }
    const auto pages = coc_parser::extract_pages(output);
    ASSERT_EQ(pages.size(), 1u);
    expect_stamp_on_page(pages[0], pass_info(), 595.276, 841.89, 0, 0);
}

TEST(stamp_pdf, unreadable_input_raises_and_writes_nothing) {
    TempDir dir;
    testing::write_file(dir / "note.pdf", "just some text, no PDF at all\n");
    testing::write_file(dir / "empty.pdf", "");
    // A well-formed PDF whose page tree is empty.
    testing::write_file(dir / "no_pages.pdf", minimal_pdf(0, "[0 0 595 842]"));
    testing::write_coc(testing::sample_coc(), dir / "plain.pdf");
    // An encrypted copy of a valid certificate.
    testing::encrypt_pdf(dir / "plain.pdf", dir / "locked.pdf", "secret", "owner");

    struct Case {
        const char* name;
        bool no_pages;
    };
    // missing.pdf is never created. Only the zero-page file is expected to raise invalid_argument;
    // every other case must raise PdfError.
    const Case cases[] = {
        {"note.pdf", false}, {"empty.pdf", false}, {"locked.pdf", false},
        {"missing.pdf", false}, {"no_pages.pdf", true},
    };
    for (const Case& c : cases) {
        const auto input = dir / c.name;
        const auto output = dir / "out" / "stamped.pdf";
        // One output folder serves all cases, so it must still be empty after each failed attempt.
        std::filesystem::create_directories(output.parent_path());
        try {
            stamp_pdf(input, output, pass_info());
            ADD_FAILURE() << c.name << " was stamped";
        } catch (const PdfError& e) {
            EXPECT_FALSE(c.no_pages) << c.name << ": " << e.what();
            EXPECT_STRNE(e.what(), "") << c.name;
        } catch (const std::invalid_argument& e) {
            EXPECT_TRUE(c.no_pages) << c.name << ": " << e.what();
            // The zero-page message is exact and ends with the input path.
            EXPECT_EQ(e.what(), "PDF has no pages: " + input.string());
        }
        EXPECT_TRUE(std::filesystem::is_empty(output.parent_path())) << c.name;
    }
}

TEST(stamp_pdf, replaces_an_existing_output_and_may_write_over_its_own_input) {
    TempDir dir;
    const auto input = dir / "coc.pdf";
    const auto output = dir / "out.pdf";
    testing::write_coc(testing::sample_coc(), input);
    // Placeholder bytes at the output path must be replaced by the stamped file.
    testing::write_file(output, "old contents");
    stamp_pdf(input, output, pass_info());
    expect_stamp_on_page(coc_parser::extract_pages(output).at(0), pass_info(), 595.276, 841.89, 0, 0);

    // Written under a temporary name first, so the input is read whole before it
    // is replaced.
    stamp_pdf(input, input, pass_info());
    const auto pages = coc_parser::extract_pages(input);
    ASSERT_EQ(pages.size(), 1u);
    expect_stamp_on_page(pages[0], pass_info(), 595.276, 841.89, 0, 0);
    // Only coc.pdf and out.pdf remain in the folder; no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST(stamp_pdf, write_failure_leaves_no_file) {
    TempDir dir;
    const auto input = dir / "coc.pdf";
    testing::write_coc(testing::sample_coc(), input);
    // stamp_pdf does not create a missing output folder; it throws instead.
    EXPECT_ANY_THROW(stamp_pdf(input, dir / "no_such_folder" / "out.pdf", pass_info()));
    // The failed call must not have created the folder either.
    EXPECT_FALSE(std::filesystem::exists(dir / "no_such_folder"));
}

}  // namespace
}  // namespace kestrova

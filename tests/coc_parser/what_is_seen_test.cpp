// The reader reads what a person sees on the printed page: not comments or
// form fields laid over it, not hidden or off-page text, each drawn glyph once,
// ligatures as their letters, and no file may keep it waiting for ever.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/controller/controller.hpp"
#include "core/ocr/ocr.hpp"
#include "core/pdf/pdf_error.hpp"
#include "core/stamper/stamper.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/pdf_tools.hpp"
#include "support/reading.hpp"
#include "support/temp_dir.hpp"

namespace kestrova {
namespace {

using testing::CocFixture;
using testing::FixturePage;
using testing::FixtureText;
using testing::PdfOverlay;
using testing::PdfPaint;
using testing::PdfText;
using testing::TempDir;

constexpr const char* EXPIRED_DATE = "01/01/2020";

// The sample certificate with its first batch expired: ATTENTION on any day.
CocFixture expired_sample() {
    CocFixture f = testing::sample_coc();
    f.items.at(0).materials.at(0).batches.at(0).expiry = EXPIRED_DATE;
    return f;
}

// Where the layout prints a text (the first one that equals `text`).
FixtureText find_text(const std::vector<FixturePage>& pages, const std::string& text) {
    for (const auto& t : pages.at(0).texts) {
        if (t.text == text) return t;
    }
    throw std::runtime_error("not on page 1: " + text);
}

// Reads with the given engine and requires the document the fixture prints.
void expect_read_as(const std::filesystem::path& pdf, const CocFixture& printed,
                    const std::string& name) {
    const CocDocument expected = testing::expected_document(printed);
    EXPECT_EQ(parse_coc(pdf, OcrMode::never), expected) << name;
    EXPECT_EQ(parse_coc(pdf, OcrMode::never, TextEngine::extractor), expected) << name;
    EXPECT_EQ(parse_coc(pdf, OcrMode::never, TextEngine::pdfium), expected) << name;
}

TEST(what_is_seen, comments_on_the_page_are_not_part_of_its_text) {
    TempDir dir;
    const CocFixture fix = expired_sample();
    const FixtureText date = find_text(testing::layout_coc(fix), EXPIRED_DATE);
    testing::write_coc(fix, dir / "coc.pdf");
    struct Case {
        const char* name;
        PdfOverlay overlay;
    };
    const Case cases[] = {
        // Read as the row's last word it would hide the expired date.
        {"right_of_an_expired_date", {PdfOverlay::comment, date.x + 70, date.y - 9, 45, 11, "checked"}},
        // Read as a row of its own it would be a made-up batch.
        {"between_two_batch_rows", {PdfOverlay::comment, 60, date.y + 3, 60, 8, "checked"}},
        {"form_field_without_figures",
         {PdfOverlay::form_field, date.x + 70, date.y - 9, 45, 11, "OK"}},
    };
    for (const auto& c : cases) {
        const auto pdf = dir / (std::string(c.name) + ".pdf");
        testing::add_overlays(dir / "coc.pdf", pdf, 0, {c.overlay});
        expect_read_as(pdf, fix, c.name);
    }
}

TEST(what_is_seen, figures_in_a_comment_or_field_over_the_certificate_are_refused) {
    TempDir dir;
    // The batch's date is not printed on the page: only the form field shows it.
    CocFixture fix = expired_sample();
    const FixtureText date = find_text(testing::layout_coc(fix), EXPIRED_DATE);
    fix.items[0].materials[0].batches[0].expiry = "";
    testing::write_coc(fix, dir / "coc.pdf");
    for (auto kind : {PdfOverlay::form_field, PdfOverlay::comment}) {
        const auto pdf = dir / "overlay.pdf";
        testing::add_overlays(dir / "coc.pdf", pdf, 0, {{kind, date.x, date.y - 9, 50, 11, EXPIRED_DATE}});
        EXPECT_EQ(testing::refusal_of(pdf),
                  "A comment or form field on page 1 shows '01/01/2020' over the certificate's "
                  "text. Only the certificate's own text is read, so it was NOT checked: remove "
                  "the comment or form field, or check the original certificate.");
    }
    // Figures far below the certificate's text (a signature's date) do not matter.
    const auto signed_pdf = dir / "signed.pdf";
    testing::add_overlays(dir / "coc.pdf", signed_pdf, 0,
                          {{PdfOverlay::form_field, 300, fix.page_height - 20, 200, 12,
                            "Signed 02/12/2026 10:15"}});
    EXPECT_EQ(parse_coc(signed_pdf, OcrMode::never), testing::expected_document(fix));
}

TEST(what_is_seen, every_glyph_is_read_once_however_it_is_drawn) {
    TempDir dir;
    const CocFixture fix = expired_sample();
    auto pages = testing::layout_coc(fix);
    const FixtureText date = find_text(pages, EXPIRED_DATE);
    // The date leaves the cairo layout and is drawn again by each case.
    auto& texts = pages[0].texts;
    texts.erase(std::remove_if(texts.begin(), texts.end(),
                               [](const FixtureText& t) { return t.text == EXPIRED_DATE; }),
                texts.end());
    testing::write_pages(pages, dir / "base.pdf");
    struct Case {
        const char* name;
        std::vector<PdfText> texts;
    };
    const Case cases[] = {
        {"fill", {{date.x, date.y, EXPIRED_DATE, 9, 0}}},
        {"fill_then_stroke", {{date.x, date.y, EXPIRED_DATE, 9, 2}}},
        {"fill_and_clip", {{date.x, date.y, EXPIRED_DATE, 9, 4}}},
        {"stroke_and_clip", {{date.x, date.y, EXPIRED_DATE, 9, 5}}},
        {"fill_stroke_and_clip", {{date.x, date.y, EXPIRED_DATE, 9, 6}}},
        {"drawn_twice_a_quarter_point_apart",
         {{date.x, date.y, EXPIRED_DATE, 9, 0}, {date.x + 0.25, date.y, EXPIRED_DATE, 9, 0}}},
        {"drawn_twice_diagonally_offset",
         {{date.x, date.y, EXPIRED_DATE, 9, 0}, {date.x + 0.4, date.y - 0.3, EXPIRED_DATE, 9, 0}}},
    };
    for (const auto& c : cases) {
        const auto pdf = dir / (std::string(c.name) + ".pdf");
        testing::add_page_text(dir / "base.pdf", pdf, 0, c.texts);
        expect_read_as(pdf, fix, c.name);
    }
}

TEST(what_is_seen, ligatures_read_as_their_letters) {
    TempDir dir;
    const CocFixture fix = testing::sample_coc();
    auto pages = testing::layout_coc(fix);
    int changed = 0;
    for (auto& t : pages[0].texts) {
        for (auto pos = t.text.find("fi"); pos != std::string::npos; pos = t.text.find("fi")) {
            t.text.replace(pos, 2, "\xEF\xAC\x81");  // U+FB01
            ++changed;
        }
    }
    ASSERT_GT(changed, 0);  // "Hereby is certified" at least
    testing::write_pages(pages, dir / "ligatures.pdf");
    expect_read_as(dir / "ligatures.pdf", fix, "fi");
    EXPECT_EQ(coc_parser::detail::expand_ligatures("\xEF\xAC\x80\xEF\xAC\x83x\xEF\xAC\x86"), "ffffixst");
}

TEST(what_is_seen, text_off_the_page_is_not_read) {
    TempDir dir;
    const CocFixture fix = expired_sample();
    const FixtureText date = find_text(testing::layout_coc(fix), EXPIRED_DATE);
    testing::write_coc(fix, dir / "coc.pdf");
    const double w = fix.page_width, h = fix.page_height;
    // Beside, left of, below and above the page, each a row of its own that
    // would start a made-up item.
    std::vector<PdfText> off_page;
    for (const auto& [x, y] : {std::pair{w + 20, date.y + 7}, std::pair{-150.0, date.y + 7},
                               std::pair{60.0, h + 40}, std::pair{60.0, -30.0}}) {
        off_page.push_back({x, y, "Item Code: 999999", 9});
    }
    testing::add_page_text(dir / "coc.pdf", dir / "off_page.pdf", 0, off_page);
    expect_read_as(dir / "off_page.pdf", fix, "off_page");
}

PdfPaint paint(PdfPaint::Kind kind, double x = 0, double y = 0, double w = 0, double h = 0) {
    PdfPaint p;
    p.kind = kind, p.x = x, p.y = y, p.w = w, p.h = h;
    return p;
}

// A batch row under the last batch table, drawn by each case over the
// certificate: what a person sees of it decides whether it is read.
TEST(what_is_seen, a_row_is_read_only_where_it_is_painted_and_seen) {
    TempDir dir;
    const CocFixture fix = testing::sample_coc();
    testing::write_coc(fix, dir / "coc.pdf");
    // With the row read: one batch more under the last material.
    CocFixture with_row = fix;
    const testing::FixtureBatch last = with_row.items.back().materials.back().batches.back();
    with_row.items.back().materials.back().batches.push_back({"20459999", "", "", "31/12/2099"});
    // The new row sits one row below the last one, its cells under theirs.
    FixtureText batch_cell, date_cell;
    const auto pages = testing::layout_coc(fix);
    for (const auto& t : pages[0].texts) {
        if (t.text == last.batch_no) batch_cell = t;
    }
    for (const auto& t : pages[0].texts) {
        if (t.y == batch_cell.y && t.text == last.expiry) date_cell = t;
    }
    ASSERT_FALSE(batch_cell.text.empty() || date_cell.text.empty());
    const double y = batch_cell.y + fix.row_spacing;
    const PdfPaint band = paint(PdfPaint::rect, 30, y - 10.5, fix.page_width - 60, 14.5);
    auto row = [&](double grey) {
        PdfPaint batch = paint(PdfPaint::words, batch_cell.x, y);
        PdfPaint date = paint(PdfPaint::words, date_cell.x, y);
        batch.text = "20459999", date.text = "31/12/2099";
        batch.r = batch.g = batch.b = date.r = date.g = date.b = grey;
        return std::vector<PdfPaint>{batch, date};
    };
    auto painted = [](PdfPaint p, double r, double g, double b, double alpha = 1) {
        p.r = r, p.g = g, p.b = b, p.alpha = alpha;
        return p;
    };
    auto then = [](std::vector<PdfPaint> a, const std::vector<PdfPaint>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const double BLACK = 0, WHITE = 1;
    PdfPaint highlighter = painted(band, 1, 0.93, 0.2);
    highlighter.multiply = true;
    struct Case {
        const char* name;
        std::vector<PdfPaint> paints;
        bool seen;
    };
    const Case cases[] = {
        {"black", row(BLACK), true},
        {"light_grey", row(0.8), true},
        {"pale_grey", row(0.9), true},
        {"white_on_a_blue_band", then({painted(band, 0.12, 0.32, 0.62)}, row(WHITE)), true},
        {"on_a_pale_table_tint", then({painted(band, 0.87, 0.93, 1)}, row(BLACK)), true},
        {"under_a_translucent_yellow_box", then(row(BLACK), {painted(band, 1, 1, 0, 0.35)}), true},
        {"under_a_highlighter", then(row(BLACK), {highlighter}), true},
        {"inside_a_clip_around_the_row",
         then(then({paint(PdfPaint::clip, 30, y - 10.5, fix.page_width - 60, 14.5)}, row(BLACK)),
              {paint(PdfPaint::end)}),
         true},
        {"beside_a_white_box", then(row(BLACK), {painted(paint(PdfPaint::rect, 30, y + 6, 300, 20), 1, 1, 1)}),
         true},
        {"white_on_a_blue_picture",
         then({painted(paint(PdfPaint::halves, 30, y - 10.5, fix.page_width - 60, 29), 0.12, 0.32, 0.62)},
              row(WHITE)),
         true},
        {"white_on_the_white_page", row(WHITE), false},
        {"white_on_the_white_half_of_a_picture",
         then({painted(paint(PdfPaint::halves, 30, y - 10.5, fix.page_width - 60, 29), 1, 1, 1)}, row(WHITE)),
         false},
        {"nearly_white", row(0.97), false},
        {"white_on_a_white_box_over_a_blue_band",
         then({painted(band, 0.12, 0.32, 0.62), painted(band, 1, 1, 1)}, row(WHITE)), false},
        {"under_a_white_box", then(row(BLACK), {painted(band, 1, 1, 1)}), false},
        {"under_a_picture", then(row(BLACK), {paint(PdfPaint::picture, 30, y - 10.5, fix.page_width - 60, 14.5)}),
         false},
        {"outside_a_tiny_clip",
         then(then({paint(PdfPaint::clip, 0, 0, 2, 2)}, row(BLACK)), {paint(PdfPaint::end)}), false},
        {"in_a_layer_that_is_off",
         then(then({paint(PdfPaint::layer_off)}, row(BLACK)), {paint(PdfPaint::end)}), false},
    };
    const CocDocument unseen = testing::expected_document(fix);
    const CocDocument seen = testing::expected_document(with_row);
    for (const auto& c : cases) {
        const auto pdf = dir / (std::string(c.name) + ".pdf");
        testing::add_page_paints(dir / "coc.pdf", pdf, 0, c.paints);
        const CocDocument& expected = c.seen ? seen : unseen;
        EXPECT_EQ(parse_coc(pdf, OcrMode::never), expected) << c.name;
        EXPECT_EQ(parse_coc(pdf, OcrMode::never, TextEngine::extractor), expected) << c.name;
    }
}

TEST(what_is_seen, white_headings_on_coloured_bands_are_read) {
    TempDir dir;
    const CocFixture fix = testing::sample_coc();
    auto pages = testing::layout_coc(fix);
    int white = 0;
    for (auto& page : pages) {
        for (const auto& band : page.rects) {
            if (!band.fill) continue;
            for (auto& t : page.texts) {
                if (t.y > band.y && t.y < band.y + band.h && t.x >= band.x && t.x < band.x + band.w) {
                    t.r = t.g = t.b = 1;
                    ++white;
                }
            }
        }
    }
    ASSERT_GT(white, 0);
    testing::write_pages(pages, dir / "white headings.pdf");
    expect_read_as(dir / "white headings.pdf", fix, "white headings");
}

TEST(what_is_seen, a_landscape_page_stored_turned_reads_upright) {
    TempDir dir;
    CocFixture fix = expired_sample();
    std::swap(fix.page_width, fix.page_height);
    testing::write_coc(fix, dir / "landscape.pdf");
    testing::store_pages_turned(dir / "landscape.pdf", dir / "turned.pdf");
    // The turned file shows the same page.
    ASSERT_EQ(testing::render_page_rgb(dir / "turned.pdf", 0),
              testing::render_page_rgb(dir / "landscape.pdf", 0));
    expect_read_as(dir / "turned.pdf", fix, "turned");
}

TEST(what_is_seen, a_hidden_text_layer_under_a_page_image_is_not_trusted) {
    TempDir dir;
    // The picture shows the expired date; the searchable layer under it was
    // misread as a date years ahead, which would pass.
    CocFixture shown = expired_sample();
    shown.render = testing::Render::image;
    testing::write_coc(shown, dir / "scan.pdf");
    CocFixture misread = expired_sample();
    misread.items[0].materials[0].batches[0].expiry = "01/01/2030";
    std::vector<PdfText> layer;
    const auto misread_pages = testing::layout_coc(misread);
    for (const auto& t : misread_pages[0].texts) layer.push_back({t.x, t.y, t.text, 9, 3});
    const auto pdf = dir / "searchable.pdf";
    testing::add_page_text(dir / "scan.pdf", pdf, 0, layer);

    EXPECT_EQ(testing::refusal_of(pdf).rfind("This document contains no text", 0), 0u);
    EXPECT_TRUE(coc_parser::detail::pdfium_pages_rows(pdf).size() == 1);  // the engine reads it...
    // ...but the reader does not let it bring the hidden layer back.
    if (!ocr::ocr_available()) GTEST_SKIP() << "tesseract is not installed";
    try {
        const CocDocument doc = parse_coc(pdf, OcrMode::automatic);
        EXPECT_EQ(doc.source, Source::ocr);
        EXPECT_EQ(doc.items.at(0).materials.at(0).batches.at(0).expiry_date,
                  coc_parser::detail::parse_ddmmyyyy(EXPIRED_DATE));
    } catch (const CocParseError&) {
        // A refusal is also a safe answer; a reading of the hidden layer is not.
    }
}

TEST(what_is_seen, a_stamped_short_certificate_reads_like_its_original) {
    TempDir dir;
    CocFixture fix;
    testing::FixtureItem item;
    item.item_code = "4711";
    item.exp_date = "31/12/2030";
    item.materials = {{"55", "Resin", {{"123456", "", "", "30/06/2030"}}}};
    fix.items = {item};
    fix.logo = fix.colored_borders = fix.header_bars = false;
    testing::write_coc(fix, dir / "short.pdf");
    const CocDocument original = parse_coc(dir / "short.pdf", OcrMode::never);
    ASSERT_EQ(original, testing::expected_document(fix));

    const CheckResult result =
        check_expiry(original, Date{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}}, 90);
    stamp_pdf(dir / "short.pdf", dir / "stamped.pdf", build_stamp_info(result));
    EXPECT_EQ(parse_coc(dir / "stamped.pdf", OcrMode::never), original);
    EXPECT_EQ(parse_coc(dir / "stamped.pdf", OcrMode::never, TextEngine::pdfium), original);
}

TEST(what_is_seen, a_file_that_stalls_the_text_library_is_stopped_at_the_limit) {
    TempDir dir;
    const auto pdf = dir / "shared field.pdf";
    testing::write_shared_field_tree(pdf);
    const auto before = coc_parser::detail::set_reading_time_limit(std::chrono::seconds(2));
    // Any other exception is reported by the check, so the limit is always restored.
    EXPECT_THROW_MSG(
        parse_coc(pdf, OcrMode::never), PdfError,
        "Reading 'shared field.pdf' took longer than 2 seconds, so it was stopped: the "
        "file is damaged or too complex to read.");
    coc_parser::detail::set_reading_time_limit(before);
}

}  // namespace
}  // namespace kestrova

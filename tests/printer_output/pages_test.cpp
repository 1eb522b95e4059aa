// The content box of generated pages, the print-ready copy (centred content,
// untouched pages and source), and the page rendering and geometry of the GDI
// path.

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/pdf_error.hpp"
#include "platform/printers.hpp"
#include "core/printer/printer_output.hpp"
#include "support/coc_fixture.hpp"
#include "support/pdf_tools.hpp"
#include "support/temp_dir.hpp"

// Only to give a test page a /Rotate entry, which the fixture generator cannot.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

namespace kestrova::printer {
namespace {

namespace fs = std::filesystem;
using coc_parser::Box;
using testing::FixturePage;
using testing::TempDir;

// An ASSERT inside a void helper returns only from the helper: a missing box skips the field
// checks without stopping the calling test.
void expect_box_near(const std::optional<Box>& box, const Box& expected, double tolerance) {
    ASSERT_TRUE(box.has_value());
    EXPECT_NEAR(box->x0, expected.x0, tolerance);
    EXPECT_NEAR(box->top, expected.top, tolerance);
    EXPECT_NEAR(box->x1, expected.x1, tolerance);
    EXPECT_NEAR(box->bottom, expected.bottom, tolerance);
}

coc_parser::ExtractedPage only_page(const fs::path& pdf) {
    // A count other than one is recorded but does not stop the test; at(0) then throws on an empty
    // result instead of reading past the end.
    auto pages = coc_parser::extract_pages(pdf);
    EXPECT_EQ(pages.size(), 1u);
    return pages.at(0);
}

// ---- content_bbox --------------------------------------------------------------

TEST(content_bbox, covers_each_kind_of_drawn_object) {
    struct Case {
        const char* name;
        FixturePage page;
        Box expected;
        double tolerance;
    };
    // Builds a FixturePage through a filling lambda, so each case stays one aggregate initializer.
    auto with = [](auto fill) {
        FixturePage p;
        fill(p);
        return p;
    };
    // The expected boxes are a shape's corner plus its size: the rectangle at 50,60 sized 100 by
    // 40 ends at 50+100 = 150 and 60+40 = 100.
    const Case cases[] = {
        {"filled rectangle", with([](FixturePage& p) { p.rects.push_back({50, 60, 100, 40, 0, 0, 0, true}); }),
         {50, 60, 150, 100}, 0.01},
        // Stroked paths count with the extractor's bounds, which allow for
        // the stroke's joins (up to ten times the 0.75 pt line width) on every
        // side: the box is wider but its centre stays put.
        {"outlined rectangle", with([](FixturePage& p) { p.rects.push_back({50, 60, 100, 40}); }),
         {50, 60, 150, 100}, 7.6},
        {"line", with([](FixturePage& p) { p.lines.push_back({100, 300, 400, 300}); }),
         {100, 300, 400, 300}, 7.6},
        {"image", with([](FixturePage& p) { p.images.push_back({200, 500, 72, 36}); }),
         {200, 500, 272, 536}, 0.01},
        // Glyph boxes run from the font's ascent to its descent around the baseline.
        {"text", with([](FixturePage& p) { p.texts.push_back({40, 700, "Batch 123", 10}); }),
         {40, 690, 91, 703}, 4},
        {"everything together", with([](FixturePage& p) {
             // The text at 100,300 lies inside the span of the other two, so the union runs from
             // the rectangle's corner 50,60 to the image's far corner 272,536, and nothing stroked
             // widens it beyond 0.01.
             p.rects.push_back({50, 60, 100, 40, 0, 0, 0, true});
             p.images.push_back({200, 500, 72, 36});
             p.texts.push_back({100, 300, "Exp Date", 10});
         }),
         {50, 60, 272, 536}, 0.01},
    };
    // Every case overwrites the same page.pdf inside one folder.
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pdf = dir / "page.pdf";
        testing::write_pages({c.page}, pdf);
        expect_box_near(content_bbox(only_page(pdf)), c.expected, c.tolerance);
    }
}

TEST(content_bbox, empty_page_has_no_box) {
    TempDir dir;
    testing::write_pages({FixturePage{}}, dir / "empty.pdf");
    EXPECT_EQ(content_bbox(only_page(dir / "empty.pdf")), std::nullopt);
    // A blank generated page and a default-constructed ExtractedPage both give no box at all, not
    // a zero-sized one.
    EXPECT_EQ(content_bbox(coc_parser::ExtractedPage{}), std::nullopt);
}

// ---- print_ready_copy ------------------------------------------------------------

// Three pages: content pushed to the top-left like a certificate's narrow left
// margin, content already centred, and nothing at all.
std::vector<FixturePage> three_pages() {
    FixturePage off_centre;
    // The last three numbers are the fill colour, mostly blue; the render test further down checks
    // for exactly this at a point inside the rectangle.
    off_centre.rects.push_back({10, 20, 400, 300, 0.1, 0.2, 0.8, true});
    off_centre.texts.push_back({12, 360, "Serial Number: 2045887", 11});
    off_centre.images.push_back({10, 400, 100, 50});

    FixturePage centred;
    const double w = 300, h = 200;
    // 595.276 by 841.89 points is the fixture's page size (A4), so (595.276 − 300)/2 = 147.638
    // puts the rectangle's centre on the page centre.
    centred.rects.push_back({(595.276 - w) / 2, (841.89 - h) / 2, w, h, 0, 0, 0, true});

    return {off_centre, centred, FixturePage{}};
}

TEST(print_ready_copy, centres_off_centre_pages_and_leaves_the_rest_untouched) {
    TempDir dir;
    const fs::path source = dir / "source.pdf";
    testing::write_pages(three_pages(), source);
    // The source bytes are kept to prove that making the copy never rewrites the source.
    const std::string source_bytes = testing::read_file(source);
    const auto before = coc_parser::extract_pages(source);

    const fs::path copy = dir / "copy.pdf";
    EXPECT_EQ(print_ready_copy(source, copy), copy);
    EXPECT_EQ(testing::read_file(source), source_bytes);

    const auto after = coc_parser::extract_pages(copy);
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // The page size never changes.
        EXPECT_NEAR(after[i].width, before[i].width, 1e-6);
        EXPECT_NEAR(after[i].height, before[i].height, 1e-6);
    }

    // Page 1: the content box has moved to the centre, and kept its size.
    const auto old_box = content_bbox(before[0]);
    const auto new_box = content_bbox(after[0]);
    ASSERT_TRUE(old_box && new_box);
    // The old box spans x 10 to 410, centre 210, about 88 pt left of the page centre near 297.6;
    // demanding more than 50 pt off proves the later match is a real move.
    EXPECT_GT(std::abs((old_box->x0 + old_box->x1) / 2 - before[0].width / 2), 50.0);
    EXPECT_NEAR((new_box->x0 + new_box->x1) / 2, after[0].width / 2, 1.0);
    EXPECT_NEAR((new_box->top + new_box->bottom) / 2, after[0].height / 2, 1.0);
    EXPECT_NEAR(new_box->x1 - new_box->x0, old_box->x1 - old_box->x0, 0.01);
    EXPECT_NEAR(new_box->bottom - new_box->top, old_box->bottom - old_box->top, 0.01);
    // The same glyph count shows that moving the content drops no text.
    EXPECT_EQ(after[0].chars.size(), before[0].chars.size());

    // Pages 2 and 3 draw exactly what they drew before.
    for (int i : {1, 2}) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // Pixel-identical renders show the already-centred page and the empty page, which has no
        // box, were not moved at all.
        EXPECT_EQ(testing::render_page_rgb(copy, i), testing::render_page_rgb(source, i));
    }
}

TEST(print_ready_copy, leaves_a_shift_below_one_point_alone_in_both_directions) {
    // Less than a point off in both directions is left as it is; a point and
    // a half in either direction is enough to move the content.
    struct Case {
        const char* name;
        double dx, dy;
        bool moved;
    };
    // 0.8 pt on each axis is about 1.13 pt along the diagonal, yet the page must stay as it is, so
    // the one-point rule is applied per axis and not to the distance.
    const Case cases[] = {
        {"0.8 pt off both ways", 0.8, 0.8, false},
        {"1.5 pt off vertically", 0, 1.5, true},
        {"1.5 pt off horizontally", 1.5, 0, true},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FixturePage page;
        const double w = 300, h = 200;
        page.rects.push_back(
            {(595.276 - w) / 2 - c.dx, (841.89 - h) / 2 - c.dy, w, h, 0, 0, 0, true});
        testing::write_pages({page}, dir / "in.pdf");
        print_ready_copy(dir / "in.pdf", dir / "out.pdf");
        const auto box = content_bbox(only_page(dir / "out.pdf"));
        ASSERT_TRUE(box);
        const double off_x = (box->x0 + box->x1) / 2 - 595.276 / 2;
        const double off_y = (box->top + box->bottom) / 2 - 841.89 / 2;
        // Once moved, both axes end within 0.01 pt of the centre, including the axis that was
        // never off.
        if (c.moved) {
            EXPECT_NEAR(off_x, 0, 0.01);
            EXPECT_NEAR(off_y, 0, 0.01);
        } else {
            // An untouched page is still 0.8 pt off, so it is checked by an identical render
            // rather than by offsets.
            EXPECT_EQ(testing::render_page_rgb(dir / "out.pdf", 0),
                      testing::render_page_rgb(dir / "in.pdf", 0));
        }
    }
}

// A rotated page is shown turned; its content has to move in its own
// (unturned) coordinates for the box to end up centred on the shown page.
TEST(print_ready_copy, centres_rotated_pages_as_they_are_shown) {
    TempDir dir;
    FixturePage page;
    page.rects.push_back({15, 25, 200, 120, 0, 0, 0, true});
    testing::write_pages({page}, dir / "flat.pdf");
    // -90 is included beside 270, since both describe the same turn.
    for (int rotate : {90, 180, 270, -90}) {
        SCOPED_TRACE("rotate " + std::to_string(rotate));
        {
            const std::string flat = (dir / "flat.pdf").string();
            const std::string rotated = (dir / "rotated.pdf").string();
            QPDF pdf;
            pdf.processFile(flat.c_str());
            // Sets /Rotate directly on the first page's dictionary.
            QPDFPageDocumentHelper(pdf).getAllPages().at(0).getObjectHandle().replaceKey(
                "/Rotate", QPDFObjectHandle::newInteger(rotate));
            QPDFWriter writer(pdf, rotated.c_str());
            writer.write();
        }
        print_ready_copy(dir / "rotated.pdf", dir / "out.pdf");
        const auto shown = only_page(dir / "out.pdf");
        const auto box = content_bbox(shown);
        ASSERT_TRUE(box);
        EXPECT_NEAR((box->x0 + box->x1) / 2, shown.width / 2, 1.0);
        EXPECT_NEAR((box->top + box->bottom) / 2, shown.height / 2, 1.0);
    }
}

TEST(print_ready_copy, moves_a_real_certificate_and_keeps_its_text) {
    TempDir dir;
    auto coc = testing::sample_coc();
    testing::write_coc(coc, dir / "coc.pdf");
    print_ready_copy(dir / "coc.pdf", dir / "ready.pdf");
    const auto before = coc_parser::extract_pages(dir / "coc.pdf");
    const auto after = coc_parser::extract_pages(dir / "ready.pdf");
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Every page of the sample certificate must come out horizontally centred.
        const auto box = content_bbox(after[i]);
        ASSERT_TRUE(box);
        EXPECT_NEAR((box->x0 + box->x1) / 2, after[i].width / 2, 1.0);
        std::string old_text, new_text;
        // Joining glyph texts in order shows the move kept both the characters and their order.
        for (const auto& g : before[i].chars) old_text += g.text;
        for (const auto& g : after[i].chars) new_text += g.text;
        EXPECT_EQ(new_text, old_text);
    }
}

TEST(print_ready_copy, bad_input_is_refused_with_a_message) {
    TempDir dir;
    testing::write_file(dir / "notes.pdf", "just some text, no PDF here");
    // Plain text, a missing path and a folder all raise PdfError, and none of them creates the
    // output.
    EXPECT_THROW(print_ready_copy(dir / "notes.pdf", dir / "out.pdf"), PdfError);
    EXPECT_THROW(print_ready_copy(dir / "missing.pdf", dir / "out.pdf"), PdfError);
    EXPECT_THROW(print_ready_copy(dir.path(), dir / "out.pdf"), PdfError);
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));

    testing::write_pages(three_pages(), dir / "good.pdf");
    const std::string bytes = testing::read_file(dir / "good.pdf");
    // Writing a file over itself is a different error type, std::invalid_argument, and leaves the
    // file's bytes as they were.
    EXPECT_THROW(print_ready_copy(dir / "good.pdf", dir / "good.pdf"), std::invalid_argument);
    // An output in a folder that does not exist is refused as PdfError.
    EXPECT_THROW(print_ready_copy(dir / "good.pdf", dir / "no such folder" / "out.pdf"), PdfError);
    EXPECT_EQ(testing::read_file(dir / "good.pdf"), bytes);
    // Nothing half-written is left beside the wanted output.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_EQ(e.path().string().find(".tmp-"), std::string::npos) << e.path();
}

// ---- the GDI path's rendering and geometry -------------------------------------

TEST(gdi_geometry, resolution_is_capped_at_300_and_zero_means_300) {
    struct Case {
        int x, y, dpi;
    };
    // The cases show the rule: the smaller of the two resolutions, capped at 300, with a zero read
    // as 300; 150 by 200 gives 150, 1200 by 203 gives 203, and 0 by 600 gives 300 rather than 0.
    for (const Case& c : {Case{600, 600, 300}, Case{0, 0, 300}, Case{150, 200, 150},
                          Case{1200, 203, 203}, Case{0, 600, 300}}) {
        SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
        EXPECT_EQ(platform::render_dpi(c.x, c.y), c.dpi);
    }
}

TEST(gdi_geometry, page_fills_the_printable_area_centred) {
    struct Case {
        const char* name;
        int pw, ph, bw, bh;
        platform::TargetRect expected;
    };
    // Fields are area width and height, then bitmap width and height; the rectangle is x, y,
    // width, height. In the first case 6600/3508 ≈ 1.881 scales 2480 to 4665.9, kept as 4665, and
    // (4800 − 4665)/2 = 67.5 becomes 67.
    const Case cases[] = {
        // A4 at 300 dpi on a 600 dpi printer: height fills, width centred.
        {"enlarged, height bound", 4800, 6600, 2480, 3508, {67, 0, 4665, 6600}},
        // Landscape area: the height bounds the page, it sits in the middle.
        {"landscape area", 3000, 1000, 500, 500, {1000, 0, 1000, 1000}},
        {"width bound", 1000, 3000, 500, 500, {0, 1000, 1000, 1000}},
        {"exact fit", 2480, 3508, 2480, 3508, {0, 0, 2480, 3508}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::centred_target(c.pw, c.ph, c.bw, c.bh), c.expected);
    }
}

TEST(print_page_source, renders_pages_at_the_asked_resolution) {
    TempDir dir;
    testing::write_pages(three_pages(), dir / "doc.pdf");
    auto pages = detail::open_page_source(dir / "doc.pdf");
    ASSERT_EQ(pages->page_count(), 3);
    const platform::RgbPage page = pages->render(0, 150);
    // At 150 dpi each point is 150/72 pixels: 595.276 pt gives about 1240 pixels and 841.89 pt
    // about 1754.
    EXPECT_NEAR(page.width, 595.276 * 150 / 72, 1.0);
    EXPECT_NEAR(page.height, 841.89 * 150 / 72, 1.0);
    // Three bytes per pixel with rows packed back to back, no padding.
    ASSERT_EQ(page.rgb.size(), static_cast<std::size_t>(page.width) * page.height * 3);
    // Inside the blue rectangle (10..410 x 20..320 points) and on the white paper.
    auto pixel = [&](double x_pt, double y_pt) {
        // Point coordinates are truncated to a pixel, counted from the top-left in row-major
        // order.
        const auto x = static_cast<std::size_t>(x_pt * 150 / 72);
        const auto y = static_cast<std::size_t>(y_pt * 150 / 72);
        const std::size_t at = (y * static_cast<std::size_t>(page.width) + x) * 3;
        return std::array<int, 3>{page.rgb[at], page.rgb[at + 1], page.rgb[at + 2]};
    };
    // The fill 0.1, 0.2, 0.8 gives about 26 red and 204 blue, hence blue above 150 and red below
    // 60.
    EXPECT_GT(pixel(200, 150)[2], 150);
    EXPECT_LT(pixel(200, 150)[0], 60);
    // 500,700 lies outside every shape on the first page, so it is bare paper.
    EXPECT_EQ(pixel(500, 700), (std::array<int, 3>{255, 255, 255}));
    // The pages are numbered 0 to 2, so index 3 is out of range.
    EXPECT_THROW(pages->render(3, 150), PdfError);

    EXPECT_THROW(detail::open_page_source(dir / "missing.pdf"), PdfError);
}

TEST(print_page_source, huge_page_is_rendered_smaller_not_refused) {
    TempDir dir;
    FixturePage page;
    page.width = 10000;
    page.height = 10000;
    page.rects.push_back({0, 0, 5000, 5000, 0, 0, 0, true});
    testing::write_pages({page}, dir / "huge.pdf");
    auto pages = detail::open_page_source(dir / "huge.pdf");
    // At 300 dpi a 10000-point page would be about 41667 pixels square; it must come out at most
    // MAX_RENDER_PIXELS (1% slack for rounding) and still square.
    const platform::RgbPage out = pages->render(0, 300);
    EXPECT_LE(static_cast<double>(out.width) * out.height, detail::MAX_RENDER_PIXELS * 1.01);
    EXPECT_NEAR(out.width, out.height, 1);
}

}  // namespace
}  // namespace kestrova::printer

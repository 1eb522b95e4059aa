#pragma once
// CoC PDFs for tests, generated from a structured description.
//
// A test states the certificate it needs as a CocFixture (sample_coc() is a
// realistic starting point), writes it with write_coc and compares what the
// reader returns with expected_document. The PDF can carry a real text layer,
// letters drawn as filled outlines (no text at all), or one page-sized picture
// per page, so every reading road can be driven from the same description.
//
// Coordinates are points with the origin at the page's top-left corner and y
// growing downwards; a text's y is its baseline.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/coc_parser/model.hpp"

namespace kestrova::testing {

// How the text of a page reaches the PDF.
enum class Render {
    text,      // real text (embedded font subset with a ToUnicode map)
    outlines,  // every glyph filled as a path, as a browser's print does: no text layer
    image,     // the whole page rasterised and placed as one page-sized image: no text
};

// The footer row at the bottom of every page. The built-in footers are printed
// with two blanks between their words (they read back with one), which keeps
// OCR from running "de 1" together into "del".
enum class Footer {
    normal,     // "Página N de M"
    upper,      // "PÁGINA N DE M"
    no_accent,  // "Pagina N de M"
    none,       // no footer row
    custom,     // CocFixture::custom_footer with "{n}" and "{m}" replaced
};

// One row of a batch table. An empty text leaves that cell empty. `expiry` is the
// printed text, normally "dd/mm/yyyy".
struct FixtureBatch {
    std::string batch_no;
    std::string sup_batch;
    std::string vendor;
    std::string expiry;
};

// A material row ("<code> <description>") followed by its batch table.
struct FixtureMaterial {
    std::string code;
    std::string description;
    std::vector<FixtureBatch> batches;
};

// One item section. An empty text means that row (or that half of a two-field
// row) is not printed at all, label included.
struct FixtureItem {
    std::string item_code;
    std::string qty = "1";
    std::string description;
    std::string version;
    std::string serial;
    std::string fabrication;
    std::string work_order;
    std::string exp_date;
    bool serial_with_fabrication = true;  // "Serial Number: X" and "Fabrication Date: d" on one row
    bool work_order_with_exp = true;      // "Work Order: W" and "Exp Date: d" on one row
    std::vector<FixtureMaterial> materials;
};

// Free text on a page. y is the baseline; angle_deg turns the text about its
// origin (positive = clockwise on the page, since y grows downwards).
struct FixtureText {
    double x = 0;
    double y = 0;
    std::string text;
    double size = 9;
    double angle_deg = 0;
    bool bold = false;
    double r = 0, g = 0, b = 0;  // the fill colour, black unless set
};

// A whole certificate.
struct CocFixture {
    std::string doc_no = "3029895";
    std::string customer = "100234";
    std::string po = "4500012345";
    std::string doc_date = "02/12/2026";
    std::vector<std::string> extra_header_lines;  // rows between the fields and "Hereby is certified ..."
    bool header_on_every_page = true;  // false: pages after the first start directly with body rows
    std::vector<FixtureItem> items;
    double page_width = 595.276;
    double page_height = 841.89;
    std::string font_family = "DejaVu Sans";
    double font_size = 9;
    double row_spacing = 14;
    // Body rows per page; 0 = as many as fit above the footer. A batch table that
    // does not fit goes on on the next page (after the repeated header, without
    // repeating the table's heading row); a material row is never left as the
    // last body row of a page without its table heading.
    int rows_per_page = 0;
    Footer footer = Footer::normal;
    std::string custom_footer;
    // Orange horizontal rules above, between and below batch rows. There are no
    // vertical rules: OCR reads a rule beside a number as "|" and so as a digit.
    bool colored_borders = true;
    bool header_bars = true;      // blue bar behind each batch table's heading row
    bool logo = true;             // a small raster image in the top-left corner
    std::vector<FixtureText> extra_texts;  // drawn on page 1 in addition to the layout
    Render render = Render::text;
    int image_dpi = 200;
};

// A realistic two-item certificate: two materials per item with two to four
// batches each, supplier batch numbers of one and of two words ("L 2231"), a
// vendor of several words, rows without supplier batch or without vendor, digit
// codes, 5 to 8 digit batch numbers and an exp date on every item. Checked on
// 16/12/2026 with a 90-day threshold every date is OK (a clean PASS). It fits on
// one page.
CocFixture sample_coc();

// The document the reader must return for the fixture written with
// Render::text: exactly what was printed, unprinted fields absent, runs of
// blanks read as one blank, values taken the way the certificate's labels
// define them (a serial or work order ends at the first blank), supplier batch
// numbers of several words joined with one blank, and dates read day-first.
// With Source::ocr the supplier batch words are joined without blanks and the
// source is ocr (the confidence stays absent).
// `extra_texts` are not taken into account. Throws std::invalid_argument when
// one of the four header fields cannot be found in the printed header, or when a
// printed date has the right shape but is no calendar date (the reader refuses
// such documents as well). A fixture without items gives a document without
// items, which the reader refuses.
CocDocument expected_document(const CocFixture& fixture, Source source = Source::text);

// Writes the certificate (layout_coc, then write_pages). Throws
// std::runtime_error with cairo's message when a text is not valid UTF-8 or the
// file cannot be written. A font family that is not installed is replaced by
// fontconfig's nearest match.
void write_coc(const CocFixture& fixture, const std::filesystem::path& pdf);

// --- lower level: arbitrary pages --------------------------------------------

struct FixtureRect {
    double x = 0, y = 0, w = 0, h = 0;
    double r = 0, g = 0, b = 0;
    bool fill = false;  // false: a 0.75 pt outline
};

struct FixtureLine {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double r = 0, g = 0, b = 0;
};

// A coloured raster image (a small drawn pattern, about 144 pixels per inch)
// placed in the box. The certificate's logo is one of these.
struct FixtureImage {
    double x = 0, y = 0, w = 0, h = 0;
};

// One page. Images are painted first, then rectangles, lines and texts.
struct FixturePage {
    double width = 595.276;
    double height = 841.89;
    std::vector<FixtureText> texts;
    std::vector<FixtureRect> rects;
    std::vector<FixtureLine> lines;
    std::vector<FixtureImage> images;
};

// The pages of the certificate as write_coc draws them.
std::vector<FixturePage> layout_coc(const CocFixture& fixture);

// Writes the pages as a PDF, one PDF page per entry (an empty list still gives
// one blank A4 page: cairo cannot write a PDF without pages). With Render::image each page is
// rasterised at image_dpi on white and placed as the page's only content.
// Output is byte-for-byte the same for the same input. Throws
// std::runtime_error with cairo's message on failure and std::invalid_argument
// for a dpi outside 10..1200.
void write_pages(const std::vector<FixturePage>& pages, const std::filesystem::path& pdf,
                 Render render = Render::text, int image_dpi = 200,
                 const std::string& font_family = "DejaVu Sans");

}  // namespace kestrova::testing

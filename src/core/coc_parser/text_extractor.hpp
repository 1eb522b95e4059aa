#pragma once
// The two text engines: MuPDF (the text extractor, with characters, their
// matrices and the page's drawing objects) and Poppler (the second, independent
// engine for files whose fonts MuPDF cannot decode).

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "coc_parser/model.hpp"
#include "pdf/pdf_error.hpp"

namespace kestrova::coc_parser {

// A box in points from the page's top-left corner, y down.
struct Box {
    double x0 = 0, top = 0, x1 = 0, bottom = 0;
    bool operator==(const Box&) const = default;
};

// One character: its text (one code point, or a ligature's expansion), its box
// and its text rendering matrix (a b c d e f) in page space.
struct Glyph {
    std::string text;
    Box box;
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
};

// A page as the text extractor sees it.
struct ExtractedPage {
    double width = 0;   // points
    double height = 0;
    std::vector<Glyph> chars;  // every character, in content order
    std::vector<Box> images;   // every image's box
    std::vector<Box> paths;    // every filled or stroked path's bounds
    int curves = 0;            // sub-paths with a curve
    int lines = 0;             // straight sub-paths that are no rectangle
    int rects = 0;             // closed axis-aligned four-corner sub-paths
};

// Reads every page of a PDF with MuPDF. Throws PdfError with MuPDF's message
// when the file cannot be read as a PDF.
std::vector<ExtractedPage> extract_pages(const std::filesystem::path& path);

// The same, one page at a time: `visit` sees each page in order and must not
// keep a reference to it (the record is reused for the next page), so only
// one page's characters are held at once.
void for_each_page(const std::filesystem::path& path,
                   const std::function<void(const ExtractedPage&)>& visit);

// One character of the second engine, already top-down.
struct EngineChar {
    std::string text;  // empty or white space for the generated separators
    double left = 0, top = 0, right = 0, bottom = 0;
};

namespace detail {

// Characters pass unless their matrix is rotated or skewed (|b| or |c| >= 1e-6).
bool is_unrotated(const Glyph& g);

// Words of a page from its (already filtered) characters: lines of characters
// whose tops lie within LINE_TOLERANCE, each in x order, split at blanks and at
// gaps wider than WORD_GAP. A word's box is the union of its characters' boxes.
std::vector<PageWord> form_words(const std::vector<Glyph>& chars);

// The rows of one extracted page: unrotated characters, words, rows.
PageRows page_rows(const ExtractedPage& page);

// Some image covers at least half of the page's area.
bool covered_by_image(const ExtractedPage& page);
// Covered by an image, or at least MIN_DRAWN_OBJECTS curves, lines, rectangles
// and images.
bool has_drawn_content(const ExtractedPage& page);

// The words of one page from the second engine's characters, in the order in
// which they were opened.
std::vector<PageWord> pdfium_page_words(const std::vector<EngineChar>& chars);

// The document rows read with the second engine; any failure gives no pages.
DocumentRows pdfium_pages_rows(const std::filesystem::path& path);

}  // namespace detail
}  // namespace kestrova::coc_parser

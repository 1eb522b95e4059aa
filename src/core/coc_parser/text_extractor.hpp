#pragma once
// The two text engines: MuPDF (the text extractor, with characters, their
// matrices and the page's drawing objects) and Poppler (the second, independent
// engine for files whose fonts MuPDF cannot decode).

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/coc_parser/model.hpp"
#include "core/pdf/pdf_error.hpp"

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

// A page as the text extractor sees it: the page's own content only.
// Annotations and form fields are drawn over a page but are not part of it;
// their characters are kept apart in `overlay_chars`.
struct ExtractedPage {
    double width = 0;   // points
    double height = 0;
    // Every character of the page's content that a person sees, in content
    // order, ligatures expanded. Left out are characters wholly off the page,
    // clipped away, covered by an opaque fill or picture painted later, or
    // drawn in (nearly) the colour of what lies beneath them (see the rule in
    // mupdf_extractor.cpp). Text that is drawn and stroked, used as a clip, or
    // drawn twice to look bold is here more than once: form_words and
    // page_rows read each glyph once.
    std::vector<Glyph> chars;
    // Characters the content draws but nobody sees: render mode 3 (the hidden
    // text layer of a scanned page) and those left out of `chars` as unseen.
    // They are not read, and the second engine, which cannot tell them apart,
    // is not asked for a page that has any.
    int invisible_chars = 0;
    // Visible characters of the page's annotations and form fields.
    std::vector<Glyph> overlay_chars;
    std::vector<Box> images;   // every image's box
    std::vector<Box> paths;    // every filled or stroked path's bounds
    int curves = 0;            // sub-paths with a curve
    int lines = 0;             // straight sub-paths that are no rectangle
    int rects = 0;             // closed axis-aligned four-corner sub-paths
};

// Reads every page of a PDF with MuPDF. Throws PdfError with MuPDF's message
// when the file cannot be read as a PDF, and PdfError naming the file and the
// limit when reading its pages takes longer than reading_time_limit().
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

// How long one engine may take to read one document. A file that takes longer
// is not read: the reading fails with PdfError.
inline constexpr std::chrono::milliseconds READ_TIME_LIMIT{std::chrono::seconds(30)};

namespace detail {

// The limit in force (READ_TIME_LIMIT unless a test changed it). Changing it
// returns the previous value; safe from any thread.
std::chrono::milliseconds reading_time_limit();
std::chrono::milliseconds set_reading_time_limit(std::chrono::milliseconds limit);
// "Reading “{file name}” took longer than {n} seconds; ..."
std::string reading_timeout_message(const std::filesystem::path& path,
                                    std::chrono::milliseconds limit);

// Ligatures (U+FB00 to U+FB06) written out as their letters; other text as it is.
std::string expand_ligatures(std::string_view text);

// A character's text and box, for doubled_glyphs.
struct GlyphBox {
    std::string_view text;
    Box box;
};

// Marks the copies of doubled glyphs: a character is a copy when an earlier
// character of its line with the same non-blank text overlaps its box by more
// than half of its width and half of its height (the same text drawn twice a
// fraction of a point apart to look bold, or drawn and stroked). Different
// characters, and identical ones that merely touch, are never copies.
std::vector<bool> doubled_glyphs(const std::vector<GlyphBox>& glyphs);

// One page of the second engine's helper program.
struct SecondEnginePage {
    double width = 0, height = 0;
    std::vector<EngineChar> chars;
};

// The pages in the helper's output. Throws std::runtime_error when the output
// is not complete and well formed.
std::vector<SecondEnginePage> parse_second_engine_output(std::string_view out);

// A page's characters without those wholly off the page and without doubled
// copies, ligatures expanded; the generated blanks stay where they are.
std::vector<EngineChar> clean_engine_chars(const SecondEnginePage& page);

// Characters pass unless their matrix is rotated or skewed (|b| or |c| >= 1e-6).
bool is_unrotated(const Glyph& g);

// Words of a page from its (already filtered) characters: lines of characters
// whose tops lie within LINE_TOLERANCE, each in x order, split at blanks and at
// gaps wider than WORD_GAP, each doubled glyph read once (doubled_glyphs). A
// word's box is the union of its characters' boxes.
std::vector<PageWord> form_words(const std::vector<Glyph>& chars);

// The rows of one extracted page: unrotated characters, words, rows.
PageRows page_rows(const ExtractedPage& page);

// Refuses (CocParseError) a page whose annotations or form fields show figures
// within the band of the page's own text: they are not read, and a person
// would read them as part of the certificate. `page_number` counts from 1.
void refuse_overlay_figures(const ExtractedPage& page, const PageRows& rows, int page_number);

// Some image covers at least half of the page's area.
bool covered_by_image(const ExtractedPage& page);
// Covered by an image, or at least MIN_DRAWN_OBJECTS curves, lines, rectangles
// and images.
bool has_drawn_content(const ExtractedPage& page);

// The words of one page from the second engine's characters, in the order in
// which they were opened.
std::vector<PageWord> pdfium_page_words(const std::vector<EngineChar>& chars);

// The document rows read with the second engine (its helper program, under the
// reading time limit). A file the engine cannot read gives no pages. Throws
// PdfError when the helper program is missing or cannot be started, or when
// the reading runs out of time.
DocumentRows pdfium_pages_rows(const std::filesystem::path& path);

}  // namespace detail
}  // namespace kestrova::coc_parser

#pragma once
// PDF edits for tests that need files the fixture generator cannot write.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kestrova::testing {

// Writes a copy of `in` encrypted with AES-256 and the given passwords.
void encrypt_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const std::string& user_password, const std::string& owner_password);

// Renders one page (`page_index` from 0) with MuPDF at `dpi` and returns the
// RGB samples, row after row. Rendering is deterministic, so two pages that draw
// the same render to the same bytes. Throws std::runtime_error
// when the file or the page cannot be rendered.
std::string render_page_rgb(const std::filesystem::path& pdf, int page_index, int dpi = 72);

}  // namespace kestrova::testing

namespace kestrova::testing {

// Text drawn in the standard Helvetica font (WinAnsi: ASCII here). x and y are
// points from the page's top-left corner, y the baseline, as in the fixtures.
struct PdfText {
    double x = 0;
    double y = 0;
    std::string text;
    double size = 9;
    int render_mode = 0;  // the PDF text rendering mode: 0 fill, 2 fill and stroke, 3 invisible...
};

// Writes a copy of `in` with the texts added to page `page_index` (from 0) in
// one extra content stream after the page's own. Throws std::runtime_error.
void add_page_text(const std::filesystem::path& in, const std::filesystem::path& out,
                   int page_index, const std::vector<PdfText>& texts);

// What a viewer lays over a page: a comment (a free-text annotation) or a
// filled text form field, each showing `text` in its box.
struct PdfOverlay {
    enum Kind { comment, form_field } kind = comment;
    double x = 0, y = 0, w = 0, h = 0;  // the box, top-left corner y down
    std::string text;
};

// Writes a copy of `in` with the overlays on page `page_index` (from 0), each
// with an appearance that draws its text. Throws std::runtime_error.
void add_overlays(const std::filesystem::path& in, const std::filesystem::path& out,
                  int page_index, const std::vector<PdfOverlay>& overlays);

// Something add_page_paints draws over a page. Boxes are points from the
// page's top-left corner, y down; a text's y is its baseline.
struct PdfPaint {
    enum Kind {
        words,      // `text` in Helvetica at `size`
        rect,       // a filled rectangle
        picture,    // an opaque picture (a small coloured raster) filling the box
        halves,     // an opaque picture of two rows: the upper half in the fill
                    // colour, the lower half dark blue
        clip,       // from here on only the box shows, up to the matching `end`
        layer_off,  // from here on inside an optional content layer that is
                    // switched off, up to the matching `end`
        end,
    } kind = words;
    double x = 0, y = 0, w = 0, h = 0;
    std::string text;
    double size = 9;
    double r = 0, g = 0, b = 0;  // fill colour of a text or rectangle
    double alpha = 1;            // its opacity
    bool multiply = false;       // painted with the Multiply blend mode (a highlighter)
};

// Writes a copy of `in` with the paints added to page `page_index` (from 0), in
// order, in one extra content stream after the page's own. Throws
// std::runtime_error.
void add_page_paints(const std::filesystem::path& in, const std::filesystem::path& out,
                     int page_index, const std::vector<PdfPaint>& paints);

// Writes a copy of `in` whose pages are stored turned a quarter to the left,
// with /Rotate 90 to show them as before: the way some producers store a
// landscape page. Throws std::runtime_error.
void store_pages_turned(const std::filesystem::path& in, const std::filesystem::path& out);

// How rewrite_pdf writes the copy.
struct PdfRewrite {
    bool linearize = false;       // "fast web view": first-page section and hint stream
    bool object_streams = false;  // objects packed in object streams, a cross-reference stream
    bool uncompressed = false;    // every stream's data written plain
};

// Writes `in` again with qpdf as asked. Throws std::runtime_error.
void rewrite_pdf(const std::filesystem::path& in, const std::filesystem::path& out,
                 const PdfRewrite& how);

// Writes a copy of `in` with an incremental update appended, as an editor
// saves a changed file: a new document information dictionary, a
// cross-reference section for it, and a trailer that points back to the
// previous one. Throws std::runtime_error.
void append_incremental_update(const std::filesystem::path& in, const std::filesystem::path& out);

// Where the data of the first content stream of page `page_index` lies in the
// file: the offset of its first byte and its length. Throws std::runtime_error.
std::pair<std::size_t, std::size_t> content_stream_span(const std::filesystem::path& pdf,
                                                        int page_index = 0);

// A small PDF whose form has one field shared 2^25 ways (each level of the
// field tree names its only child twice), which makes some libraries walk the
// tree for ever.
void write_shared_field_tree(const std::filesystem::path& out);

}  // namespace kestrova::testing

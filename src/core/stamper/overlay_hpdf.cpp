// The stamp drawn with libharu: text metrics of the standard fonts and the
// one-page overlay PDF.
//
// libharu reports errors through a handler. Ours never jumps out of the library
// (no longjmp across C++ frames): it records the first error, and the code below
// checks the record after each step that can fail and throws PdfError.

#include <hpdf.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <type_traits>
#include <numbers>
#include <stdexcept>
#include <string>

#include "core/expiry/expiry.hpp"
#include "core/pdf/pdf_error.hpp"
#include "core/common/c_locale.hpp"
#include "core/stamper/stamper.hpp"

namespace kestrova::stamper::detail {
namespace {

struct ErrorRecord {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
    bool reading_stream = false;  // the end of the memory stream is no error
};

void HPDF_STDCALL record_error(HPDF_STATUS error_no, HPDF_STATUS detail_no, void* user_data) {
    auto* record = static_cast<ErrorRecord*>(user_data);
    if (record->reading_stream && error_no == HPDF_STREAM_EOF) return;
    if (record->error == HPDF_OK) {
        record->error = error_no;
        record->detail = detail_no;
    }
}

// One libharu document with a single page of the given size.
class Canvas {
public:
    Canvas(double width, double height) : doc_(HPDF_New(record_error, &errors_), HPDF_Free) {
        if (!doc_) throw PdfError("libharu: cannot create a PDF document");
        page_ = HPDF_AddPage(doc());
        check("cannot add a page");
        HPDF_Page_SetWidth(page_, static_cast<HPDF_REAL>(width));
        HPDF_Page_SetHeight(page_, static_cast<HPDF_REAL>(height));
        check("cannot size the page");
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    HPDF_Doc doc() const { return doc_.get(); }
    HPDF_Page page() const { return page_; }

    // Throws PdfError when libharu has reported an error so far.
    void check(const char* what) const {
        if (errors_.error == HPDF_OK) return;
        char code[64];
        std::snprintf(code, sizeof code, " (libharu error 0x%04X, detail %u)",
                      static_cast<unsigned>(errors_.error), static_cast<unsigned>(errors_.detail));
        throw PdfError(std::string("libharu: ") + what + code);
    }

    HPDF_Font font(std::string_view name) {
        if (name != TITLE_FONT && name != DETAIL_FONT)
            throw std::invalid_argument("unsupported stamp font: " + std::string(name));
        HPDF_Font f = HPDF_GetFont(doc(), std::string(name).c_str(), "WinAnsiEncoding");
        check("cannot load the standard font");
        return f;
    }

    // Width of CP1252 text in the page's current font and size.
    double width(const std::string& cp1252) {
        const double w = HPDF_Page_TextWidth(page_, cp1252.c_str());
        check("cannot measure text");
        return w;
    }

    std::string save() {
        HPDF_SaveToStream(doc());
        check("cannot write the overlay");
        std::string bytes(HPDF_GetStreamSize(doc()), '\0');
        HPDF_ResetStream(doc());
        errors_.reading_stream = true;
        std::size_t done = 0;
        while (done < bytes.size()) {
            HPDF_UINT32 n = static_cast<HPDF_UINT32>(bytes.size() - done);
            const HPDF_STATUS status =
                HPDF_ReadFromStream(doc(), reinterpret_cast<HPDF_BYTE*>(bytes.data() + done), &n);
            done += n;
            if (status != HPDF_OK || n == 0) break;
        }
        errors_.reading_stream = false;
        check("cannot read the overlay back");
        if (done != bytes.size()) throw PdfError("libharu: the overlay stream ended early");
        return bytes;
    }

private:
    ErrorRecord errors_;  // before doc_: the handler may be called while doc_ is made
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, void (*)(HPDF_Doc)> doc_;
    HPDF_Page page_ = nullptr;
};

HPDF_REAL real(double v) { return static_cast<HPDF_REAL>(v); }

void set_fill(HPDF_Page page, const Rgb& c) { HPDF_Page_SetRGBFill(page, real(c.r), real(c.g), real(c.b)); }

// A rectangle with quarter-circle corners of radius r, as four Bézier arcs.
void rounded_rect(HPDF_Page page, double x, double y, double w, double h, double r) {
    const double k = 0.5523 * r;
    HPDF_Page_MoveTo(page, real(x + r), real(y));
    HPDF_Page_LineTo(page, real(x + w - r), real(y));
    HPDF_Page_CurveTo(page, real(x + w - r + k), real(y), real(x + w), real(y + r - k),
                      real(x + w), real(y + r));
    HPDF_Page_LineTo(page, real(x + w), real(y + h - r));
    HPDF_Page_CurveTo(page, real(x + w), real(y + h - r + k), real(x + w - r + k), real(y + h),
                      real(x + w - r), real(y + h));
    HPDF_Page_LineTo(page, real(x + r), real(y + h));
    HPDF_Page_CurveTo(page, real(x + r - k), real(y + h), real(x), real(y + h - r + k), real(x),
                      real(y + h - r));
    HPDF_Page_LineTo(page, real(x), real(y + r));
    HPDF_Page_CurveTo(page, real(x), real(y + r - k), real(x + r - k), real(y), real(x + r),
                      real(y));
    HPDF_Page_ClosePathFillStroke(page);
}

// One line of text centred on x = 0 with its baseline at y, in its own text object
// so that the position is absolute.
void centred_text(Canvas& canvas, const std::string& utf8, double y) {
    const std::string text = to_cp1252(utf8);
    const double w = canvas.width(text);
    HPDF_Page_BeginText(canvas.page());
    HPDF_Page_TextOut(canvas.page(), real(-w / 2), real(y), text.c_str());
    HPDF_Page_EndText(canvas.page());
}

}  // namespace

double text_width(std::string_view text, std::string_view font_name, double size) {
    common::CLocaleScope c_locale;
    Canvas canvas(100, 100);
    HPDF_Font font = canvas.font(font_name);
    HPDF_Page_SetFontAndSize(canvas.page(), font, real(size));
    canvas.check("cannot select the font");
    return canvas.width(to_cp1252(text));
}

std::string build_overlay(double width, double height, double x0, double y0, const StampInfo& info) {
    const StampLines lines = stamp_lines(info);
    const StampGeometry g = stamp_geometry(width, height, x0, y0, lines);
    const Rgb colour = info.verdict == Verdict::pass ? GREEN : ORANGE_RED;

    common::CLocaleScope c_locale;
    Canvas canvas(width, height);
    HPDF_Page page = canvas.page();
    HPDF_ExtGState translucent = HPDF_CreateExtGState(canvas.doc());
    HPDF_ExtGState_SetAlphaFill(translucent, real(FILL_OPACITY));
    HPDF_ExtGState opaque = HPDF_CreateExtGState(canvas.doc());
    HPDF_ExtGState_SetAlphaFill(opaque, 1.0f);
    canvas.check("cannot create the fill opacity");
    HPDF_Font title_font = canvas.font(TITLE_FONT);
    HPDF_Font detail_font = canvas.font(DETAIL_FONT);

    const double angle = ROTATION_DEG * std::numbers::pi / 180.0;
    const double cos_a = std::cos(angle);
    const double sin_a = std::sin(angle);

    HPDF_Page_GSave(page);
    HPDF_Page_Concat(page, 1, 0, 0, 1, real(g.center_x), real(g.center_y));
    HPDF_Page_Concat(page, real(cos_a), real(sin_a), real(-sin_a), real(cos_a), 0, 0);
    HPDF_Page_SetLineWidth(page, real(g.line_width));
    HPDF_Page_SetRGBStroke(page, real(colour.r), real(colour.g), real(colour.b));
    set_fill(page, WHITE);
    HPDF_Page_SetExtGState(page, translucent);
    rounded_rect(page, -g.box_width / 2, -g.box_height / 2, g.box_width, g.box_height,
                 g.corner_radius);
    canvas.check("cannot draw the stamp box");

    HPDF_Page_SetExtGState(page, opaque);
    set_fill(page, colour);
    HPDF_Page_SetFontAndSize(page, title_font, real(g.title_size));
    double baseline = g.box_height / 2 - g.margin - g.title_size;
    centred_text(canvas, lines.title, baseline);
    HPDF_Page_SetFontAndSize(page, detail_font, real(g.detail_size));
    for (const std::string& line : lines.details) {
        baseline -= g.detail_leading;
        centred_text(canvas, line, baseline);
    }
    HPDF_Page_GRestore(page);
    canvas.check("cannot draw the stamp text");
    return canvas.save();
}

}  // namespace kestrova::stamper::detail

#pragma once
// The verdict stamp: a tilted rubber-stamp box with the verdict, drawn onto
// page 1 of a copy of a PDF. The module knows nothing of certificates; its
// callers describe the stamp with a StampInfo. It also owns the wording that the
// stamp shares with the summary banner (flag_lines, threshold_text).
//
// No state of its own: every call works on its own files and in-memory pages,
// so calls may run on any thread.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/dates.hpp"
#include "core/common/verdict.hpp"

namespace kestrova {

// What the stamp shows.
struct StampInfo {
    Verdict verdict = Verdict::pass;
    Date check_date;
    std::optional<int> threshold_days;  // absent for an expired-only check
    std::size_t expired_count = 0;          // unique batches expired
    std::size_t below_threshold_count = 0;  // unique batches below the threshold
    std::size_t total_batches = 0;          // unique batches checked
    std::size_t flagged_items = 0;          // items whose own expiry date is flagged
    std::string checked_by;                 // the inspector; empty: no such line
    bool ocr = false;                       // the document was read by OCR

    bool operator==(const StampInfo&) const = default;
};

// The flag wording: "{n} expired" and "{n} below threshold" (each only when not
// 0) joined by ", " and followed by " of {total} batches" as the first line, then
// "{n} item exp date(s) flagged" when items are flagged. Empty when nothing is
// flagged.
std::vector<std::string> flag_lines(std::size_t expired, std::size_t below_threshold,
                                    std::size_t total_batches, std::size_t flagged_items = 0);

// "none (expired only)" for an absent threshold, else "{n} days" (also for 0 and 1).
std::string threshold_text(std::optional<int> threshold_days);

// Writes a copy of `input` to `output` with the stamp on page 1; every other page
// and the rest of the document are copied unchanged. An existing output file is
// replaced. The copy is written under a temporary name beside `output` and
// renamed into place, so a failure never leaves a partial output file.
//
// Throws std::invalid_argument "PDF has no pages: {input}" for a document
// without pages; PdfError with the PDF library's message
// for a file that cannot be read (not a PDF, damaged beyond repair, protected by
// a password) or written, or whose page 1 has no usable media box; and
// std::filesystem::filesystem_error when the written copy cannot be renamed into
// place.
//
// Real numbers are read and written in the "C" locale whatever the process's
// LC_NUMERIC is.
void stamp_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
               const StampInfo& info);

namespace stamper::detail {

inline constexpr const char* TITLE_FONT = "Helvetica-Bold";
inline constexpr const char* DETAIL_FONT = "Helvetica";
inline constexpr double ROTATION_DEG = 8.0;  // counter-clockwise
inline constexpr double BOX_LEFT_FRAC = 0.6;
inline constexpr double BOX_WIDTH_FRAC = 0.34;
inline constexpr double BOX_TOP_FRAC = 0.15;

struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline constexpr Rgb GREEN{0.0, 0.45, 0.15};
inline constexpr Rgb ORANGE_RED{0.8, 0.25, 0.05};
inline constexpr Rgb WHITE{1.0, 1.0, 1.0};
inline constexpr double FILL_OPACITY = 0.85;

struct StampLines {
    std::string title;
    std::vector<std::string> details;
    bool operator==(const StampLines&) const = default;
};

// The title and the detail lines of the stamp.
StampLines stamp_lines(const StampInfo& info);

// The width of a text in one of the two standard fonts (TITLE_FONT or
// DETAIL_FONT) from the font's standard metrics. The text is UTF-8; it is
// measured as drawn, after conversion to CP1252. Throws std::invalid_argument for
// another font name.
double text_width(std::string_view text, std::string_view font_name, double size);

// `size`, or smaller so that the text fits `max_width`: it only ever shrinks.
double fit_size(std::string_view text, std::string_view font_name, double size, double max_width);

// Where the stamp goes on a page whose media box is width × height with its
// lower left corner at (x0, y0); every measure in points.
struct StampGeometry {
    double box_width = 0, box_height = 0;
    double margin = 0;        // inner margin
    double title_size = 0, detail_size = 0;
    double title_leading = 0, detail_leading = 0;
    double center_x = 0, center_y = 0;  // box centre in page space
    double line_width = 0, corner_radius = 0;
};
StampGeometry stamp_geometry(double width, double height, double x0, double y0,
                             const StampLines& lines);

// The bytes of a one-page PDF of size width × height holding the stamp, drawn
// at the position stamp_geometry gives (x0 and y0 included). Throws PdfError
// when the drawing library reports an error.
std::string build_overlay(double width, double height, double x0, double y0, const StampInfo& info);

// The UTF-8 text in CP1252 (the encoding of the standard fonts' WinAnsi
// encoding); characters outside CP1252, control characters and invalid bytes
// become '?'.
std::string to_cp1252(std::string_view utf8);

}  // namespace stamper::detail
}  // namespace kestrova

// The stamp's wording, its lines and its geometry: everything that does not
// touch a PDF library.

#include "core/stamper/stamper.hpp"

#include <algorithm>

#include "core/expiry/expiry.hpp"
#include "core/text/utf8.hpp"

namespace kestrova {

// Example: (2, 0, 5, 1) gives "2 expired of 5 batches" and then "1 item exp date flagged".
std::vector<std::string> flag_lines(std::size_t expired, std::size_t below_threshold,
                                    std::size_t total_batches, std::size_t flagged_items) {
    std::vector<std::string> parts;
    if (expired != 0) parts.push_back(std::to_string(expired) + " expired");
    if (below_threshold != 0) parts.push_back(std::to_string(below_threshold) + " below threshold");
    std::vector<std::string> lines;
    if (!parts.empty()) {
        std::string line = parts[0];
        for (std::size_t i = 1; i < parts.size(); ++i) line += ", " + parts[i];
        // The batch line is produced only when at least one of the two counts is nonzero;
        // total_batches alone never yields a line.
        lines.push_back(line + " of " + std::to_string(total_batches) + " batches");
    }
    if (flagged_items != 0) {
        lines.push_back(std::to_string(flagged_items) + " item exp date" +
                        (flagged_items == 1 ? "" : "s") + " flagged");
    }
    return lines;
}

std::string threshold_text(std::optional<int> threshold_days) {
    if (!threshold_days) return "none (expired only)";
    return std::to_string(*threshold_days) + " days";
}

namespace stamper::detail {

// Any verdict other than pass takes the attention branch. On pass, date and threshold come first;
// on attention, the flag lines come first. The inspector and OCR lines always come last.
StampLines stamp_lines(const StampInfo& info) {
    StampLines lines;
    const std::string date = "Check date: " + format_date(info.check_date);
    const std::string threshold = "Expiry threshold: " + threshold_text(info.threshold_days);
    if (info.verdict == Verdict::pass) {
        lines.title = "KESTROVA PASSED";
        lines.details = {date, threshold,
                         "Batches checked: " + std::to_string(info.total_batches)};
    } else {
        lines.title = "KESTROVA - ATTENTION";
        // With every count zero, an attention stamp has only the date and threshold lines here.
        lines.details = flag_lines(info.expired_count, info.below_threshold_count,
                                   info.total_batches, info.flagged_items);
        lines.details.push_back(date);
        lines.details.push_back(threshold);
    }
    if (!info.checked_by.empty()) lines.details.push_back("Checked by: " + info.checked_by);
    if (info.ocr) lines.details.push_back("Text read by OCR (image-only print)");
    return lines;
}

double fit_size(std::string_view text, std::string_view font_name, double size, double max_width) {
    const double width = text_width(text, font_name, size);
    // Width grows in proportion to size, so scaling by max/width fits exactly: width 120 at size
    // 10 with max 100 gives 8.33.
    if (width > max_width) return size * max_width / width;
    return size;
}

StampGeometry stamp_geometry(double width, double height, double x0, double y0,
                             const StampLines& lines) {
    StampGeometry g;
    g.box_width = BOX_WIDTH_FRAC * width;
    g.margin = 0.045 * g.box_width;
    const double inner = g.box_width - 2 * g.margin;
    g.title_size = fit_size(lines.title, TITLE_FONT, 0.055 * g.box_width, inner);
    g.detail_size = 0.042 * g.box_width;
    // The size carries from line to line, so every detail line ends up drawn at the size the
    // widest line needs.
    for (const std::string& line : lines.details)
        g.detail_size = fit_size(line, DETAIL_FONT, g.detail_size, inner);
    g.title_leading = 1.4 * g.title_size;
    g.detail_leading = 1.35 * g.detail_size;
    // Example: a 600-point page gives box_width 204 and margin 9.18.
    g.box_height = 2 * g.margin + g.title_leading +
                   static_cast<double>(lines.details.size()) * g.detail_leading;
    // The box's left edge sits at 0.6 of the width and its centre at 0.77; on a 600-point page
    // with x0 0 that is 462.
    g.center_x = x0 + (BOX_LEFT_FRAC + BOX_WIDTH_FRAC / 2) * width;
    // The top edge sits 15% below the page top, so the centre lies half a box height lower.
    g.center_y = y0 + (1 - BOX_TOP_FRAC) * height - g.box_height / 2;
    // Never thinner than 1.2 points; a 204-point box gives 1.836.
    g.line_width = std::max(1.2, 0.009 * g.box_width);
    g.corner_radius = 0.04 * g.box_width;
    return g;
}

std::string to_cp1252(std::string_view utf8) {
    // Code points of CP1252's 0x80..0x9F range; 0 marks an undefined byte.
    static constexpr char16_t high[32] = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
        0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    for (const char32_t cp : text::decode_utf8(utf8)) {
        // In these ranges CP1252 bytes equal the code points. Control characters and
        // U+0080..U+009F fall through, match no table entry and become '?'.
        if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(static_cast<unsigned char>(cp)));
            continue;
        }
        char byte = '?';
        for (std::size_t i = 0; i < 32; ++i) {
            // Zero entries are skipped; otherwise a NUL code point would match an undefined slot
            // instead of becoming '?'.
            if (high[i] != 0 && high[i] == cp) {
                // Index i stands for byte 0x80 + i, so the entry at index 3 yields 0x83.
                byte = static_cast<char>(static_cast<unsigned char>(0x80 + i));
                break;
            }
        }
        out.push_back(byte);
    }
    return out;
}

}  // namespace stamper::detail
}  // namespace kestrova

// Printer queries and printing. The PDF work lives beside this
// file: print_ready_qpdf.cpp moves page content, print_render_mupdf.cpp renders
// pages for the GDI backend.
#include "core/printer/printer_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <random>
#include <stdexcept>
#include <system_error>

#include "platform/process.hpp"
#include "core/common/paths.hpp"
#include "core/common/temp_folder.hpp"
#include "core/printer/spool.hpp"

namespace kestrova::printer {

namespace fs = std::filesystem;

namespace {

// Grows acc to cover b as well; the first box is taken as it is. Example: acc (x0 10, top 20, x1
// 100, bottom 200) with b (5, 30, 80, 250) becomes (5, 20, 100, 250).
void extend(std::optional<coc_parser::Box>& acc, const coc_parser::Box& b) {
    if (!acc) {
        acc = b;
        return;
    }
    acc->x0 = std::min(acc->x0, b.x0);
    acc->top = std::min(acc->top, b.top);
    acc->x1 = std::max(acc->x1, b.x1);
    acc->bottom = std::max(acc->bottom, b.bottom);
}

}  // namespace

namespace detail {

// Any exception from the platform query, including a time-out, gives an empty list.
std::vector<std::string> list_printers(std::chrono::milliseconds time_limit) {
    try {
        return platform::installed_printers(time_limit);
    } catch (const std::exception&) {
        return {};
    }
}

std::optional<std::string> default_printer(std::chrono::milliseconds time_limit) {
    try {
        std::string name = platform::default_printer_name(time_limit);
        // An empty name from the platform means there is no default printer.
        if (name.empty()) return std::nullopt;
        return name;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Example: on a 595 × 842 page, a box from x 50 to 445 gives dx = (595 − 495) / 2 = 50, leaving
// 100 points on each side. With top 100 and bottom 600, dy = (700 − 842) / 2 = −71: the box moves
// 71 points down the page.
Shift centring_shift(const coc_parser::Box& box, double width, double height) {
    return Shift{(width - (box.x0 + box.x1)) / 2, (box.top + box.bottom - height) / 2};
}

Shift to_content_space(Shift d, int rotate) {
    // Negative angles are first brought into 0..359, so −90 becomes 270. Angles that are not a
    // multiple of 90 fall to default and are returned unchanged.
    switch (((rotate % 360) + 360) % 360) {
        case 90:  // display right is content up, display up is content left
            return Shift{-d.dy, d.dx};
        case 180:
            return Shift{-d.dx, -d.dy};
        case 270:
            return Shift{d.dy, -d.dx};
        default:
            return d;
    }
}

bool leads_to_virtual_printer(const std::string& printer, std::chrono::milliseconds time_limit) {
    if (is_virtual_printer(printer)) return true;
    try {
        const std::string uri = platform::printer_device_uri(printer, time_limit);
        // rfind from position 0 only matches at the very start, so this is a prefix test on the
        // device address.
        return uri.rfind(BACKEND_URI_SCHEME, 0) == 0;
    } catch (const std::exception&) {
        return false;  // a queue the system does not know prints nowhere
    }
}

void send_to_printer(const fs::path& pdf, const std::string& printer,
                     const std::optional<std::string>& title,
                     std::chrono::milliseconds print_time_limit) {
    // The refusal comes before the temporary folder or any copy is made.
    if (leads_to_virtual_printer(printer, QUERY_TIME_LIMIT)) throw std::invalid_argument(VIRTUAL_PRINTER_REFUSAL);
    if (pdf.filename().empty()) throw std::invalid_argument("no PDF file to print was given");
    const std::string job_title = title ? *title : path_to_utf8(pdf.filename());

    const TempFolder folder("kestrova-print-");
    // The copy keeps the original file name inside the temporary folder.
    const fs::path copy = print_ready_copy(pdf, folder.path() / pdf.filename());
#ifdef _WIN32
    (void)print_time_limit;
    print_windows(copy, printer, job_title);
#else
    platform::print_file_with_lp(copy, printer, job_title, print_time_limit);
#endif
}

void print_windows(const fs::path& pdf, const std::string& printer, const std::string& title) {
    // The page source stays alive for the whole GDI print call, which reads pages from it.
    const std::unique_ptr<platform::PageSource> pages = open_page_source(pdf);
    platform::print_pages_gdi(printer, title, *pages);
}

}  // namespace detail

std::vector<std::string> list_printers() { return detail::list_printers(detail::QUERY_TIME_LIMIT); }

std::optional<std::string> default_printer() {
    return detail::default_printer(detail::QUERY_TIME_LIMIT);
}

// Only the printer names are checked here, not device addresses, so a queue under another name
// that leads to the backend is not counted.
bool virtual_printer_installed() {
    const std::vector<std::string> printers = list_printers();
    return std::any_of(printers.begin(), printers.end(),
                       [](const std::string& name) { return is_virtual_printer(name); });
}

bool leads_to_virtual_printer(const std::string& printer) {
    return detail::leads_to_virtual_printer(printer, detail::QUERY_TIME_LIMIT);
}

// Glyphs add their own box, while paths and images are added directly as boxes; a page with none
// of the three gives no box.
std::optional<coc_parser::Box> content_bbox(const coc_parser::ExtractedPage& page) {
    std::optional<coc_parser::Box> box;
    for (const auto& glyph : page.chars) extend(box, glyph.box);
    for (const auto& path : page.paths) extend(box, path);
    for (const auto& image : page.images) extend(box, image);
    return box;
}

void send_to_printer(const fs::path& pdf, const std::string& printer,
                     const std::optional<std::string>& title) {
    detail::send_to_printer(pdf, printer, title, detail::PRINT_TIME_LIMIT);
}

}  // namespace kestrova::printer

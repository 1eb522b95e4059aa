#pragma once
// The system's printers: listing them, the default one, and handing a job to
// one. One implementation per platform: posix/printers_posix.cpp (the CUPS
// commands lpstat and lp, run through run_process) and win/printers_win.cpp
// (the spooler API and GDI). Callers in the core decide what a failure means;
// everything here reports failures as exceptions.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::platform {

// A printing command or the printing API refused the job. The message is the
// system's own text (a command's error output, for instance).
class PrintFailure : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Names of the installed printers, in the order the system gives them.
// POSIX: the first word of every non-blank line of "lpstat -a", which must end
// within `time_limit`. Windows: EnumPrinters over local printers and
// connections; the limit is not used.
// Throws std::system_error when the query cannot run (lpstat missing, an API
// failure), ProcessTimeout after the limit, PrintFailure when lpstat exits
// with an error.
std::vector<std::string> installed_printers(std::chrono::milliseconds time_limit);

// The system default printer's name; empty when there is none.
// POSIX: the text after the first ":" of "lpstat -d" with surrounding blanks
// removed (no colon, no default). Windows: GetDefaultPrinter. Fails like
// installed_printers.
std::string default_printer_name(std::chrono::milliseconds time_limit);

// The device address of a print queue (its instance, "/...", ignored), or
// empty when the system does not say. POSIX: the text after ": " of
// "lpstat -v queue". Windows: always empty (the queue's port is the
// installer's). Fails like installed_printers.
std::string printer_device_uri(const std::string& printer, std::chrono::milliseconds time_limit);

// Hands a file to a printer with "lp -d printer -t title -o fit-to-page file".
// A non-zero exit throws PrintFailure with lp's error output, else its
// standard output, else "lp failed" (blanks trimmed). Also throws
// std::system_error when lp cannot be found or started and ProcessTimeout
// after `time_limit`. On Windows it always throws std::system_error: printing
// there goes through print_pages_gdi.
void print_file_with_lp(const std::filesystem::path& file, const std::string& printer,
                        const std::string& title, std::chrono::milliseconds time_limit);

// One page rendered for printing: 24-bit RGB, rows top to bottom, each row
// exactly width * 3 bytes.
struct RgbPage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
};

// The pages of one document, rendered on demand so that only one page's pixels
// are held at a time. Implemented in the core (the PDF renderer); the printing
// code sees plain pixels only.
class PageSource {
  public:
    virtual ~PageSource() = default;
    virtual int page_count() = 0;
    // Page `index` (from 0) at `dpi` pixels per inch. Throws on failure.
    virtual RgbPage render(int index, int dpi) = 0;
};

// Prints every page on a printer through a printer device context: each page
// rendered at min(printer resolution, 300) dpi, scaled to fill the printable
// area as far as its aspect ratio allows and centred in it. A started document
// is aborted on any failure, and the device context is always released.
// Windows only; elsewhere it throws std::system_error (not supported).
void print_pages_gdi(const std::string& printer, const std::string& title, PageSource& pages);

// --- geometry of the GDI path (plain arithmetic, shared with tests) ---------

// The rendering resolution for a printer: the smaller of its horizontal and
// vertical pixels per inch, 300 when the printer reports 0, never above 300.
inline int render_dpi(int logpixels_x, int logpixels_y) {
    int dpi = std::min(logpixels_x, logpixels_y);
    if (dpi <= 0) dpi = 300;
    return std::min(dpi, 300);
}

struct TargetRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const TargetRect&) const = default;
};

// Where a bitmap goes in the printable area: scaled by the smaller of the two
// ratios (whole pixels, cut down) and centred with whole-number division.
// Bitmap sizes must be positive.
inline TargetRect centred_target(int printable_width, int printable_height, int bitmap_width,
                                 int bitmap_height) {
    const double ratio = std::min(static_cast<double>(printable_width) / bitmap_width,
                                  static_cast<double>(printable_height) / bitmap_height);
    TargetRect t;
    t.width = static_cast<int>(bitmap_width * ratio);
    t.height = static_cast<int>(bitmap_height * ratio);
    t.x = (printable_width - t.width) / 2;
    t.y = (printable_height - t.height) / 2;
    return t;
}

}  // namespace kestrova::platform

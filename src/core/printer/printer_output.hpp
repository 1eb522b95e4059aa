#pragma once
// The program's contact with the system's printers and with further processes
// of its own: the installed printers and the default one, printing a PDF on a
// real printer with even margins, and starting the window or the print agent
// detached.
//
// Printing never changes the file it is given: it prints a temporary
// print-ready copy whose page content is centred, from a folder named
// "kestrova-print-..." that is removed afterwards in every case.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/coc_parser/text_extractor.hpp"
#include "platform/printers.hpp"

namespace kestrova::printer {

// The message of the refusal to print into the virtual printer: the job would
// come back into the spool folder as a new print job.
inline constexpr const char* VIRTUAL_PRINTER_REFUSAL =
    "refusing to print back into the virtual printer";

// Pages are rendered for printing at the printer's resolution, never above this.
inline constexpr int MAX_PRINT_DPI = 300;

// The scheme of the virtual printer's device address on Linux.
inline constexpr const char* BACKEND_URI_SCHEME = "tarvik-kestrova:";

// Names of the installed printers, in the system's order (Windows: local
// printers and connections; elsewhere "lpstat -a" within 5 seconds). Never
// fails: a missing lpstat, a time-out or any other error gives an empty list.
std::vector<std::string> list_printers();

// The system default printer, or nothing (no default, or any failure).
std::optional<std::string> default_printer();

// True when a listed printer is the virtual printer under either of its names.
bool virtual_printer_installed();

// True when printing on `printer` would feed the job back into the virtual
// printer: its name is one of the virtual printer's (is_virtual_printer), or
// the system says the queue's device is the virtual printer's backend
// ("tarvik-kestrova:..."), whatever the queue is called.
bool leads_to_virtual_printer(const std::string& printer);

// The box around everything drawn on the page (characters, paths, images), in
// points from the page's top-left corner; nothing for a page with nothing drawn.
std::optional<coc_parser::Box> content_bbox(const coc_parser::ExtractedPage& page);

// Writes to `output` a copy of `pdf` in which every page whose content box is
// off the page's centre by 1 point or more (either direction) has its content
// moved so that the box is centred; the page size does not change and nothing
// is scaled. Pages without content and pages already centred are copied as they
// are. `pdf` itself is only read. Returns `output`.
// Throws PdfError when `pdf` cannot be read or the copy cannot be written
// (a half-written copy is removed), std::invalid_argument when `output` is
// `pdf` itself.
std::filesystem::path print_ready_copy(const std::filesystem::path& pdf,
                                       const std::filesystem::path& output);

// Prints `pdf` on `printer` as a job named `title` (default: the PDF's file
// name): the print-ready copy is made in a temporary folder and printed from
// there (Windows: through GDI; elsewhere "lp -d printer -t title -o fit-to-page
// copy", which must end within 60 seconds). The temporary folder is removed in
// every case.
// Throws std::invalid_argument with VIRTUAL_PRINTER_REFUSAL for the virtual
// printer under any name (leads_to_virtual_printer; nothing is written), platform::PrintFailure when lp exits with an
// error (its error output, else its output, else "lp failed"),
// platform::ProcessTimeout after the limit, std::system_error when lp is
// missing, PdfError when the PDF cannot be read. Every message is meant to be
// shown as it is.
void send_to_printer(const std::filesystem::path& pdf, const std::string& printer,
                     const std::optional<std::string>& title = std::nullopt);

namespace detail {

inline constexpr std::chrono::milliseconds QUERY_TIME_LIMIT{5000};
inline constexpr std::chrono::milliseconds PRINT_TIME_LIMIT{60000};

// list_printers, default_printer and send_to_printer with the time limits of
// the printing commands given (tests use short ones).
std::vector<std::string> list_printers(std::chrono::milliseconds time_limit);
std::optional<std::string> default_printer(std::chrono::milliseconds time_limit);
void send_to_printer(const std::filesystem::path& pdf, const std::string& printer,
                     const std::optional<std::string>& title,
                     std::chrono::milliseconds print_time_limit);
bool leads_to_virtual_printer(const std::string& printer, std::chrono::milliseconds time_limit);

// The content shift that centres `box` on a page of `width` by `height` points
// (the page as displayed, y down), in the page's upward display direction:
// dx = (width - (x0 + x1)) / 2, dy = (top + bottom - height) / 2.
struct Shift {
    double dx = 0;
    double dy = 0;
};
Shift centring_shift(const coc_parser::Box& box, double width, double height);

// The same shift in the unrotated content space of a page with /Rotate
// `rotate` (any multiple of 90, negative allowed; other values count as 0).
Shift to_content_space(Shift displayed, int rotate);

// The Windows GDI backend: renders every page with the PDF renderer at
// min(printer resolution, 300) dpi and prints it centred in the printable area.
// Elsewhere it throws std::system_error (not supported).
void print_windows(const std::filesystem::path& pdf, const std::string& printer,
                   const std::string& title);

// The pages of a PDF rendered in RGB on white, for the GDI backend. Opening
// throws PdfError for an unreadable file; render throws PdfError for a page that
// cannot be rendered. A page too large for MAX_RENDER_PIXELS at the asked
// resolution is rendered at a lower one that fits.
inline constexpr double MAX_RENDER_PIXELS = 40e6;
std::unique_ptr<platform::PageSource> open_page_source(const std::filesystem::path& pdf);

}  // namespace detail
}  // namespace kestrova::printer

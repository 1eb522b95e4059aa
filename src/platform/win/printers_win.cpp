// Printers on Windows: the spooler API for the names and GDI for printing.
#include "platform/printers.hpp"

#include "platform/win/win_util.hpp"
#include <winspool.h>

#include <cstring>
#include <system_error>

namespace kestrova::platform {
namespace {

using win::narrow;
using win::throw_last_error;
using win::widen;

// The printer device context, deleted on every way out.
class PrinterDc {
  public:
    // CreateDCW with the "WINSPOOL" driver opens a device context for the named printer. A null
    // result is kept as it is and left to the caller to check, as print_pages_gdi does.
    explicit PrinterDc(const std::wstring& printer)
        : dc_(::CreateDCW(L"WINSPOOL", printer.c_str(), nullptr, nullptr)) {}
    PrinterDc(const PrinterDc&) = delete;
    PrinterDc& operator=(const PrinterDc&) = delete;
    ~PrinterDc() {
        if (dc_ != nullptr) ::DeleteDC(dc_);
    }
    HDC get() const { return dc_; }

  private:
    HDC dc_;
};

// The page as a top-down 24-bit DIB: blue-green-red, rows padded to 4 bytes.
std::vector<unsigned char> to_dib_rows(const RgbPage& page, std::size_t& stride) {
    const auto width = static_cast<std::size_t>(page.width);
    const auto height = static_cast<std::size_t>(page.height);
    // Each row is rounded up to a multiple of 4 bytes. A width of 5 needs 15 bytes and gets a
    // stride of (15 + 3) & ~3 = 16, and the extra byte stays zero.
    stride = (width * 3 + 3) & ~static_cast<std::size_t>(3);
    std::vector<unsigned char> bits(stride * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const unsigned char* src = page.rgb.data() + y * width * 3;
        unsigned char* dst = bits.data() + y * stride;
        for (std::size_t x = 0; x < width; ++x) {
            // Red and blue change places because the DIB stores each pixel as blue, green, red.
            dst[x * 3 + 0] = src[x * 3 + 2];
            dst[x * 3 + 1] = src[x * 3 + 1];
            dst[x * 3 + 2] = src[x * 3 + 0];
        }
    }
    return bits;
}

void print_page(HDC dc, const RgbPage& page, int printable_width, int printable_height) {
    // A page with a non-positive size, or whose buffer does not hold exactly width * height * 3
    // bytes, is refused before anything reaches the printer, since to_dib_rows reads that many
    // bytes.
    if (page.width <= 0 || page.height <= 0 ||
        page.rgb.size() != static_cast<std::size_t>(page.width) *
                               static_cast<std::size_t>(page.height) * 3) {
        throw PrintFailure("a page could not be rendered for printing");
    }
    const TargetRect target =
        centred_target(printable_width, printable_height, page.width, page.height);
    std::size_t stride = 0;
    const std::vector<unsigned char> bits = to_dib_rows(page, stride);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = page.width;
    info.bmiHeader.biHeight = -page.height;  // negative: rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;

    // Each page is bracketed by StartPage and EndPage inside the document that print_pages_gdi
    // opened. The brush origin is reset right after HALFTONE stretching is chosen.
    if (::StartPage(dc) <= 0) throw_last_error("StartPage failed");
    ::SetStretchBltMode(dc, HALFTONE);
    ::SetBrushOrgEx(dc, 0, 0, nullptr);
    const int lines = ::StretchDIBits(dc, target.x, target.y, target.width, target.height, 0, 0,
                                      page.width, page.height, bits.data(), &info, DIB_RGB_COLORS,
                                      SRCCOPY);
    // StretchDIBits returns the number of scan lines drawn, so zero and GDI_ERROR both count as
    // failure.
    if (lines == 0 || lines == static_cast<int>(GDI_ERROR))
        throw_last_error("drawing a page on the printer failed");
    if (::EndPage(dc) <= 0) throw_last_error("EndPage failed");
}

}  // namespace

// EnumPrintersW is called twice. The first call, with no buffer, reports in needed how many bytes
// the entries for local and connected printers take, and zero means there are none. Names that
// narrow to empty strings are dropped.
std::vector<std::string> installed_printers(std::chrono::milliseconds) {
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    DWORD needed = 0;
    DWORD count = 0;
    ::EnumPrintersW(flags, nullptr, 1, nullptr, 0, &needed, &count);
    if (needed == 0) return {};
    std::vector<unsigned char> buffer(needed);
    if (!::EnumPrintersW(flags, nullptr, 1, buffer.data(), needed, &needed, &count))
        throw_last_error("EnumPrinters failed");
    // The buffer starts with count PRINTER_INFO_1W entries whose name strings point further into
    // the same buffer, so each name is narrowed while buffer is still alive.
    const auto* entries = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
    std::vector<std::string> names;
    for (DWORD i = 0; i < count; ++i) {
        std::string name = narrow(entries[i].pName);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::string printer_device_uri(const std::string&, std::chrono::milliseconds) { return {}; }

// GetDefaultPrinterW is first asked for the size in characters, including the final zero; a size
// of zero means no default printer. The name is narrowed up to its first zero.
std::string default_printer_name(std::chrono::milliseconds) {
    DWORD size = 0;
    ::GetDefaultPrinterW(nullptr, &size);
    if (size == 0) return {};  // ERROR_FILE_NOT_FOUND: no default printer
    std::wstring name(size, L'\0');
    if (!::GetDefaultPrinterW(name.data(), &size)) return {};
    return narrow(name.c_str());
}

void print_file_with_lp(const std::filesystem::path&, const std::string&, const std::string&,
                        std::chrono::milliseconds) {
    throw std::system_error(std::make_error_code(std::errc::not_supported),
                            "printing with lp needs CUPS");
}

// Opens the printer, reads its printable area in device pixels, and renders each page at the dpi
// from render_dpi before drawing it. Any failure after StartDocW, whether in rendering or drawing,
// calls AbortDoc so the spooler drops the partial job, and then the exception is passed on.
void print_pages_gdi(const std::string& printer, const std::string& title, PageSource& pages) {
    const std::wstring printer_w = widen(printer);
    PrinterDc dc(printer_w);
    if (dc.get() == nullptr) throw_last_error("cannot open the printer " + printer);

    const int printable_width = ::GetDeviceCaps(dc.get(), HORZRES);
    const int printable_height = ::GetDeviceCaps(dc.get(), VERTRES);
    if (printable_width <= 0 || printable_height <= 0)
        throw PrintFailure("the printer " + printer + " reports no printable area");
    const int dpi = render_dpi(::GetDeviceCaps(dc.get(), LOGPIXELSX),
                               ::GetDeviceCaps(dc.get(), LOGPIXELSY));

    // page_count is read once, and the pages are then rendered one at a time in order 0 to count -
    // 1.
    const int count = pages.page_count();

    const std::wstring title_w = widen(title);
    DOCINFOW doc{};
    doc.cbSize = sizeof doc;
    doc.lpszDocName = title_w.c_str();
    if (::StartDocW(dc.get(), &doc) <= 0) throw_last_error("StartDoc failed");
    try {
        for (int i = 0; i < count; ++i)
            print_page(dc.get(), pages.render(i, dpi), printable_width, printable_height);
        if (::EndDoc(dc.get()) <= 0) throw_last_error("EndDoc failed");
    } catch (...) {
        ::AbortDoc(dc.get());
        throw;
    }
}

}  // namespace kestrova::platform

// The print-ready copy: the text extractor measures each page's content, qpdf
// writes a copy whose off-centre pages have their content wrapped in a
// translation ("q 1 0 0 1 dx dy cm" ... "Q").
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/common/paths.hpp"
#include "core/storage/atomic_file.hpp"
#include "core/pdf/pdf_error.hpp"
#include "core/printer/printer_output.hpp"
#include "core/common/c_locale.hpp"

namespace kestrova::printer {

namespace fs = std::filesystem;

namespace {

// Below this a page counts as centred: a shift of less than a point is
// invisible on paper and not worth rewriting the page for.
constexpr double MIN_SHIFT_POINTS = 1.0;

struct PageMeasure {
    std::optional<coc_parser::Box> box;
    double width = 0;  // the page as displayed (visible box, rotation applied)
    double height = 0;
};

std::vector<PageMeasure> measure_pages(const fs::path& pdf) {
    std::vector<PageMeasure> pages;
    coc_parser::for_each_page(pdf, [&](const coc_parser::ExtractedPage& page) {
        pages.push_back(PageMeasure{content_bbox(page), page.width, page.height});
    });
    return pages;
}

// Must run with the C locale: "%.4f" would otherwise write a decimal comma.
std::string translation(double dx, double dy) {
    char text[96];
    std::snprintf(text, sizeof text, "q 1 0 0 1 %.4f %.4f cm\n", dx, dy);
    return text;
}

int page_rotation(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger()) return 0;
    const long long value = rotate.getIntValue();
    return static_cast<int>(value % 360);
}

}  // namespace

fs::path print_ready_copy(const fs::path& pdf, const fs::path& output) {
    {
        std::error_code ec;
        if (fs::equivalent(pdf, output, ec))
            throw std::invalid_argument("the print-ready copy cannot replace the PDF itself");
    }
    // The content boxes come from the same extractor that reads certificates.
    // Its page frame is the visible page as displayed, so the shift is worked
    // out there and then turned into the page's own content space.
    const std::vector<PageMeasure> measures = measure_pages(pdf);

    common::CLocaleScope c_locale;
    std::string bytes;
    try {
        QPDF doc;
        doc.setSuppressWarnings(true);
        const std::string pdf_name = path_to_utf8(pdf);
        doc.processFile(pdf_name.c_str());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(doc).getAllPages();
        const std::size_t count = std::min(pages.size(), measures.size());
        for (std::size_t i = 0; i < count; ++i) {
            const PageMeasure& m = measures[i];
            if (!m.box) continue;
            const detail::Shift shift = detail::to_content_space(
                detail::centring_shift(*m.box, m.width, m.height), page_rotation(pages[i]));
            if (!std::isfinite(shift.dx) || !std::isfinite(shift.dy)) continue;
            if (std::abs(shift.dx) < MIN_SHIFT_POINTS && std::abs(shift.dy) < MIN_SHIFT_POINTS)
                continue;
            pages[i].addPageContents(
                QPDFObjectHandle::newStream(&doc, translation(shift.dx, shift.dy)), true);
            pages[i].addPageContents(QPDFObjectHandle::newStream(&doc, "\nQ\n"), false);
        }
        QPDFWriter writer(doc);
        writer.setOutputMemory();
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        bytes.assign(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    } catch (const std::exception& e) {
        // qpdf's own errors (QPDFExc, runtime and logic errors) carry its message.
        throw PdfError(e.what());
    }
    try {
        storage::write_file_atomically(output, bytes, storage::MissingFolders::fail);
    } catch (const fs::filesystem_error& e) {
        throw PdfError("cannot write " + path_to_utf8(output) + ": " + e.code().message());
    }
    return output;
}

}  // namespace kestrova::printer

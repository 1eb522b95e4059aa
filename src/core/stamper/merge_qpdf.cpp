// Stamping a file: qpdf opens the document, the overlay page becomes a form
// XObject drawn over page 1's content, and the whole document is written.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/Buffer.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <system_error>

#include "core/common/paths.hpp"
#include "core/storage/atomic_file.hpp"
#include "core/expiry/expiry.hpp"
#include "core/pdf/pdf_error.hpp"
#include "core/common/c_locale.hpp"
#include "core/stamper/stamper.hpp"

namespace kestrova {
namespace {

struct MediaBox {
    double left = 0, bottom = 0, width = 0, height = 0;
};

MediaBox media_box(QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = page.getMediaBox();
    if (!box.isRectangle()) throw PdfError("page 1 has no valid media box");
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    // Stored corners may be in either order; the box is the area between them.
    MediaBox m{std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::abs(r.urx - r.llx),
               std::abs(r.ury - r.lly)};
    if (!(m.width > 0 && m.height > 0) || !std::isfinite(m.width) || !std::isfinite(m.height))
        throw PdfError("page 1 has an empty media box");
    return m;
}

// Adds the overlay's page to `pdf` as a form XObject and draws it over page 1.
// Page 1 gets its own copy of its resources so that pages sharing them with it
// stay exactly as they were.
void merge_onto_first_page(QPDF& pdf, QPDFPageObjectHelper& first, const std::string& overlay_bytes,
                           const MediaBox& box) {
    QPDF overlay;
    overlay.setSuppressWarnings(true);
    overlay.processMemoryFile("stamp overlay", overlay_bytes.data(), overlay_bytes.size());
    overlay.setImmediateCopyFrom(true);
    std::vector<QPDFPageObjectHelper> overlay_pages = QPDFPageDocumentHelper(overlay).getAllPages();
    if (overlay_pages.empty()) throw PdfError("the stamp overlay has no page");
    QPDFObjectHandle form = overlay_pages[0].getFormXObjectForPage();
    // The overlay is drawn in page 1's coordinates, origin included, so its
    // bounding box is page 1's media box and it is placed without any transform.
    const QPDFObjectHandle::Rectangle area(box.left, box.bottom, box.left + box.width,
                                           box.bottom + box.height);
    form.getDict().replaceKey("/BBox", QPDFObjectHandle::newFromRectangle(area));
    QPDFObjectHandle form_here = pdf.copyForeignObject(form);

    QPDFObjectHandle page_dict = first.getObjectHandle();
    QPDFObjectHandle old_resources = first.getAttribute("/Resources", false);
    QPDFObjectHandle resources = old_resources.isDictionary() ? old_resources.shallowCopy()
                                                              : QPDFObjectHandle::newDictionary();
    QPDFObjectHandle old_xobjects = resources.getKey("/XObject");
    QPDFObjectHandle xobjects = old_xobjects.isDictionary() ? old_xobjects.shallowCopy()
                                                            : QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    int min_suffix = 1;
    const std::string name = resources.getUniqueResourceName("/Fx", min_suffix);
    xobjects.replaceKey(name, form_here);
    page_dict.replaceKey("/Resources", resources);

    // The page's own rotation is deliberately not compensated: the stamp sits at
    // its place on the unrotated media box.
    const std::string place = first.placeFormXObject(form_here, name, area, false, false, false);
    first.addPageContents(QPDFObjectHandle::newStream(&pdf, "q\n"), true);
    first.addPageContents(QPDFObjectHandle::newStream(&pdf, "\nQ\n" + place), false);
}

}  // namespace

void stamp_pdf(const std::filesystem::path& input, const std::filesystem::path& output,
               const StampInfo& info) {
    common::CLocaleScope c_locale;
    std::string bytes;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(path_to_utf8(input).c_str());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
        if (pages.empty()) throw std::invalid_argument("PDF has no pages: " + path_to_utf8(input));
        const MediaBox box = media_box(pages[0]);
        const std::string overlay =
            stamper::detail::build_overlay(box.width, box.height, box.left, box.bottom, info);
        merge_onto_first_page(pdf, pages[0], overlay, box);

        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.setMinimumPDFVersion("1.4");
        writer.write();
        const std::shared_ptr<Buffer> written = writer.getBufferSharedPointer();
        bytes.assign(reinterpret_cast<const char*>(written->getBuffer()), written->getSize());
    } catch (const std::invalid_argument&) {
        throw;
    } catch (const PdfError&) {
        throw;
    } catch (const std::exception& e) {
        // qpdf's own errors (QPDFExc, runtime and logic errors) carry its message.
        throw PdfError(e.what());
    }
    // Written beside the target and renamed into place: never a partial copy.
    storage::write_file_atomically(output, bytes, storage::MissingFolders::fail);
}

}  // namespace kestrova

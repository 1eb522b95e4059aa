// Choosing how a certificate is read: its own text first (two engines), OCR
// with a confirming second reading only for documents that are pictures.

#include "core/coc_parser/reader.hpp"

#include <algorithm>

#include "core/coc_parser/completeness.hpp"
#include "core/coc_parser/layout.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/coc_parser/words.hpp"
#include "core/ocr/ocr.hpp"
#include "core/text/utf8.hpp"

namespace kestrova {
namespace coc_parser::detail {
namespace {

bool has_digit(std::string_view text) {
    return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

PageReading text_reading(DocumentRows rows) {
    PageReading reading;
    reading.rows = std::move(rows);
    return reading;
}

}  // namespace

void refuse_overlay_figures(const ExtractedPage& page, const PageRows& rows, int page_number) {
    if (page.overlay_chars.empty()) return;
    // The band of the page that the certificate's text takes up; a page
    // without text (a picture) is all certificate.
    double top = 0, bottom = page.height;
    bool any = false;
    for (const auto& row : rows) {
        for (const auto& w : row) {
            top = any ? std::min(top, w.top) : w.top;
            bottom = any ? std::max(bottom, w.bottom) : w.bottom;
            any = true;
        }
    }
    for (const auto& word : form_words(page.overlay_chars)) {
        if (!has_digit(word.text) || word.bottom < top || word.top > bottom) continue;
        throw CocParseError("A comment or form field on page " + std::to_string(page_number) +
                            " shows " + quoted_form(text::first_code_points(word.text, 60)) +
                            " over the certificate's text. Only the certificate's own text is "
                            "read, so it was NOT checked: remove the comment or form field, or "
                            "check the original certificate.");
    }
}

PageReading read_pages(const std::filesystem::path& path, OcrMode ocr, TextEngine text_engine) {
    // A damaged file would be repaired silently by every engine, down to a
    // shorter certificate. OCR reads the pictures, so their data is checked
    // to its end before they are read.
    require_complete(path, ocr == OcrMode::always);
    if (ocr == OcrMode::always) return ocr_readings(path);

    DocumentRows rows;
    bool image_only = false;
    bool invisible = false;
    if (text_engine != TextEngine::pdfium) {
        bool drawn = false;
        for_each_page(path, [&](const ExtractedPage& page) {
            rows.push_back(page_rows(page));
            refuse_overlay_figures(page, rows.back(), static_cast<int>(rows.size()));
            drawn = drawn || has_drawn_content(page);
            invisible = invisible || page.invisible_chars > 0;
        });
        if (count_words(rows) >= MIN_TEXT_WORDS) return text_reading(std::move(rows));
        image_only = drawn;
    }
    // The second engine cannot tell invisible text from visible text: it would
    // bring back the hidden layer that the first engine left out.
    if (text_engine != TextEngine::extractor && !invisible) {
        DocumentRows other = pdfium_pages_rows(path);
        if (count_words(other) > count_words(rows)) rows = std::move(other);
        if (count_words(rows) >= MIN_TEXT_WORDS) return text_reading(std::move(rows));
    }
    if (!image_only) return text_reading(std::move(rows));
    if (ocr == OcrMode::never) {
        throw CocParseError(
            "This document contains no text: the program that printed it sent the pages as "
            "pictures or drawn shapes (Chrome and Edge do this for PDFs) and OCR is switched off. "
            "Turn it on under Printer, or right-click the PDF file and choose 'Check with Tarvik "
            "Kestrova' to read the original exactly.");
    }
    if (!ocr::ocr_available()) {
        throw CocParseError(
            "This document contains no text (printed as pictures) and OCR (Tesseract) is not "
            "installed. Download the PDF and check the file itself instead.");
    }
    require_complete(path, true);
    return ocr_readings(path);
}

}  // namespace coc_parser::detail

CocDocument parse_coc(const std::filesystem::path& path, OcrMode ocr,
                      TextEngine text_engine, bool require_all_pages) {
    using namespace coc_parser::detail;
    {
        // Before any library opens it: a FIFO would never end, and a huge
        // (or sparse) file would be read and repaired without bound.
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (!ec && status.type() != std::filesystem::file_type::regular &&
            status.type() != std::filesystem::file_type::not_found &&
            status.type() != std::filesystem::file_type::directory) {
            throw CocParseError("This is not a file that can be read as a PDF document.");
        }
        const std::uintmax_t size = ec ? 0 : std::filesystem::file_size(path, ec);
        if (!ec && size > coc_parser::MAX_PDF_BYTES) {
            throw CocParseError("The file is " + std::to_string(size / (1024 * 1024)) +
                                " MB; a certificate is at most " +
                                std::to_string(coc_parser::MAX_PDF_BYTES / (1024 * 1024)) +
                                " MB, so it was not read.");
        }
    }
    PageReading first = read_pages(path, ocr, text_engine);
    CocDocument doc =
        build_document(std::move(first.rows), first.source, first.confidence, require_all_pages);
    if (first.source == Source::text) return doc;

    // An OCR reading is only trusted when an independent reading at a higher
    // resolution agrees on everything the verdict depends on. Both were made
    // side by side; a failure of the second counts after the first is judged.
    if (first.check_failure) std::rethrow_exception(first.check_failure);
    const PageReading second = first.check ? *first.check : ocr_rows(path, coc_parser::OCR_VERIFY_DPI);
    CocDocument check =
        build_document(second.rows, second.source, second.confidence, require_all_pages);
    const VerdictFields a = verdict_fields(doc);
    const VerdictFields b = verdict_fields(check);
    if (a != b) throw ocr_refused(describe_difference(a, b));
    validate_ocr_structure(doc);
    if (first.confidence && second.confidence) {
        doc.ocr_confidence = std::min(*first.confidence, *second.confidence);
    } else {
        doc.ocr_confidence = first.confidence ? first.confidence : second.confidence;
    }
    return doc;
}

}  // namespace kestrova

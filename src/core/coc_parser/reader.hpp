#pragma once
// The one entry into certificate reading: decides how the pages are read (the
// PDF's own text with two engines, OCR as the last resort) and builds the
// document.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/coc_parser/model.hpp"

namespace kestrova {

enum class TextEngine { both, extractor, pdfium };

// When OCR may read a document.
enum class OcrMode {
    automatic,  // for documents whose pages are pictures, when Tesseract is available
    never,
    always,     // skip the text and read by OCR
};

// Reads a CoC PDF with the given OCR mode. Throws CocParseError for a refused
// document (also for anything but a regular file, and for a file larger than
// coc_parser::MAX_PDF_BYTES, checked before it is opened), std::invalid_argument
// for a date of the right shape that is no calendar date, PdfError when the
// file cannot be read as a PDF or looks cut short or damaged (see
// require_complete: a repaired file is never read as a shorter certificate),
// and the OCR engine's errors.
CocDocument parse_coc(const std::filesystem::path& path, OcrMode ocr = OcrMode::automatic,
                      TextEngine text_engine = TextEngine::both, bool require_all_pages = true);

namespace coc_parser {

// The largest file that is read as a certificate. Certificates are kilobytes
// to a few megabytes; anything far larger is refused before a PDF library
// opens (and perhaps repairs) it, which would take unbounded time and memory.
inline constexpr std::uintmax_t MAX_PDF_BYTES = 64ULL * 1024 * 1024;

inline constexpr std::size_t MIN_TEXT_WORDS = 30;
inline constexpr int MIN_DRAWN_OBJECTS = 40;
inline constexpr int OCR_VERIFY_DPI = 300;

namespace detail {

struct PageReading {
    DocumentRows rows;
    Source source = Source::text;
    std::optional<double> confidence;
    // For an OCR reading made by ocr_readings: the confirming reading at
    // OCR_VERIFY_DPI, or why it failed (a refusal or the OCR engine's error),
    // which counts only once this reading has been judged.
    std::shared_ptr<const PageReading> check;
    std::exception_ptr check_failure;
};

PageReading read_pages(const std::filesystem::path& path, OcrMode ocr,
                       TextEngine text_engine);

// --- the OCR reading and its confirmation (ocr_reading.cpp) ---

// One OCR reading of every page at `dpi`: words clustered into rows and
// repaired; source "ocr" and the mean word confidence. Refuses a document in
// which no page has a word.
PageReading ocr_rows(const std::filesystem::path& path, int dpi);

// Both OCR readings of the document, at ocr::DEFAULT_DPI and OCR_VERIFY_DPI,
// made side by side (see ocr::ocr_pdf_readings): the first as ocr_rows gives
// it, with the second in its `check` or `check_failure`. Throws what the first
// reading throws.
PageReading ocr_readings(const std::filesystem::path& path);

// The values that decide the verdict and what the stamp shows.
struct VerdictFields {
    struct Header {
        std::string doc_no;
        Date doc_date;
        std::string customer;
        std::string po;
        bool operator==(const Header&) const = default;
    };
    struct Item {
        std::string item_code;
        std::optional<std::string> serial_number;
        std::optional<Date> exp_date;
        bool operator==(const Item&) const = default;
    };
    struct BatchEntry {
        std::string item_code;
        std::string material_code;
        std::string batch_no;
        std::optional<Date> expiry_date;
        bool operator==(const BatchEntry&) const = default;
    };
    Header header;
    std::vector<Item> items;
    std::vector<BatchEntry> batches;
    bool operator==(const VerdictFields&) const = default;
};

VerdictFields verdict_fields(const CocDocument& doc);

// The {what} of the OCR refusal for two readings that differ.
std::string describe_difference(const VerdictFields& first, const VerdictFields& second);

// Refuses an OCR reading that does not look cleanly read (codes and numbers of
// the wrong shape, an item without an exp date).
void validate_ocr_structure(const CocDocument& doc);

// The OCR refusal with {what} filled in.
CocParseError ocr_refused(const std::string& what);

}  // namespace detail
}  // namespace coc_parser
}  // namespace kestrova

// One OCR reading of a certificate, and what decides whether two readings agree
// well enough for the document to be judged.

#include <algorithm>
#include <memory>

#include "core/coc_parser/layout.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/words.hpp"
#include "core/ocr/ocr.hpp"

namespace kestrova::coc_parser::detail {

namespace {

bool all_ascii_digits(std::string_view text, std::size_t min_len, std::size_t max_len) {
    if (text.size() < min_len || text.size() > max_len) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool digits_only(std::string_view text) {
    return all_ascii_digits(text, 1, std::string_view::npos);
}

// How values are written inside a difference description. Texts take their
// quoted form; dates are written day-first like everywhere else and quoted the
// same way, so '02/12/2026' reads as one value; a value that was not read at
// all is the bare word absent, which no quoted value can be mistaken for.
std::string describe(const std::string& value) { return quoted_form(value); }
std::string describe(const Date& value) { return quoted_form(format_date(value)); }
template <class T>
std::string describe(const std::optional<T>& value) {
    return value ? describe(*value) : std::string("absent");
}

template <class... Fields>
std::string entry(const Fields&... fields) {
    std::string out = "(";
    bool first = true;
    ((out += (first ? "" : ", ") + describe(fields), first = false), ...);
    return out + ")";
}

std::string entry_of(const VerdictFields::Header& h) {
    return entry(h.doc_no, h.doc_date, h.customer, h.po);
}
std::string entry_of(const VerdictFields::Item& i) {
    return entry(i.item_code, i.serial_number, i.exp_date);
}
std::string entry_of(const VerdictFields::BatchEntry& b) {
    return entry(b.item_code, b.material_code, b.batch_no, b.expiry_date);
}

// "{part}: n vs m entries" for lists of different lengths, else the first pair
// that differs; empty when the lists are equal.
template <class T>
std::string list_difference(const char* part, const std::vector<T>& a, const std::vector<T>& b) {
    if (a.size() != b.size()) {
        return std::string(part) + ": " + std::to_string(a.size()) + " vs " +
               std::to_string(b.size()) + " entries";
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return std::string(part) + ": " + entry_of(a[i]) + " vs " + entry_of(b[i]);
    }
    return {};
}

}  // namespace

namespace {

// The rows of one OCR reading's pages, clustered and repaired, with the mean
// word confidence. Refuses pages without any word.
PageReading reading_of(const std::vector<std::vector<PageWord>>& pages) {
    PageReading reading;
    reading.source = Source::ocr;
    double conf_sum = 0;
    std::size_t words = 0;
    reading.rows.reserve(pages.size());
    for (const auto& page : pages) {
        PageRows rows = cluster_rows(page);
        repair_ocr_words(rows);
        for (const auto& row : rows) {
            for (const auto& word : row) {
                conf_sum += word.conf.value_or(0.0);
                ++words;
            }
        }
        reading.rows.push_back(std::move(rows));
    }
    if (words == 0)
        throw CocParseError("OCR found no text on the pages: the document looks empty.");
    reading.confidence = conf_sum / static_cast<double>(words);
    return reading;
}

}  // namespace

PageReading ocr_rows(const std::filesystem::path& path, int dpi) {
    return reading_of(ocr::ocr_pdf(path, dpi));
}

PageReading ocr_readings(const std::filesystem::path& path) {
    auto readings = ocr::ocr_pdf_readings(path, {ocr::DEFAULT_DPI, coc_parser::OCR_VERIFY_DPI});
    if (readings[0].failure) std::rethrow_exception(readings[0].failure);
    PageReading first = reading_of(readings[0].pages);
    if (readings[1].failure) {
        first.check_failure = readings[1].failure;
        return first;
    }
    try {
        first.check = std::make_shared<const PageReading>(reading_of(readings[1].pages));
    } catch (const CocParseError&) {
        first.check_failure = std::current_exception();
    }
    return first;
}

VerdictFields verdict_fields(const CocDocument& doc) {
    VerdictFields fields;
    fields.header = {doc.doc_no, doc.doc_date, doc.customer, doc.po};
    for (const auto& item : doc.items) {
        fields.items.push_back({item.item_code, item.serial_number, item.exp_date});
        for (const auto& material : item.materials) {
            for (const auto& batch : material.batches) {
                fields.batches.push_back(
                    {item.item_code, material.code, batch.batch_no, batch.expiry_date});
            }
        }
    }
    return fields;
}

std::string describe_difference(const VerdictFields& first, const VerdictFields& second) {
    if (first.header != second.header) {
        return "header: " + entry_of(first.header) + " vs " + entry_of(second.header);
    }
    if (auto d = list_difference("items", first.items, second.items); !d.empty()) return d;
    if (auto d = list_difference("batches", first.batches, second.batches); !d.empty()) return d;
    return "unknown difference";
}

void validate_ocr_structure(const CocDocument& doc) {
    if (!digits_only(doc.doc_no))
        throw ocr_refused("Document No read as " + quoted_form(doc.doc_no));
    if (!digits_only(doc.customer)) {
        throw ocr_refused("Customer No read as " + quoted_form(doc.customer));
    }
    for (const auto& item : doc.items) {
        if (!digits_only(item.item_code)) {
            throw ocr_refused("item code read as " + quoted_form(item.item_code));
        }
        if (!item.exp_date) throw ocr_refused("no Exp Date read for item " + item.item_code);
        for (const auto& material : item.materials) {
            for (const auto& batch : material.batches) {
                if (!all_ascii_digits(batch.batch_no, 5, 8)) {
                    throw ocr_refused("batch number read as " + quoted_form(batch.batch_no));
                }
            }
        }
    }
}

CocParseError ocr_refused(const std::string& what) {
    return CocParseError(
        "The document had no text and was read with OCR, but the two independent readings do "
        "not agree (" +
        what +
        "), so it was NOT checked. Right-click the original PDF file and choose 'Check with "
        "Tarvik Kestrova', or open it in the app, to read it exactly.");
}

}  // namespace kestrova::coc_parser::detail

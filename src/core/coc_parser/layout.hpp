#pragma once
// The layout parser: turns the rows of a certificate, read from its text or by
// OCR, into a CocDocument, or refuses it with a CocParseError.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/coc_parser/model.hpp"
#include "core/text/regex.hpp"

namespace kestrova::coc_parser {

inline constexpr double SUP_VENDOR_BOUNDARY = 300.0;
inline constexpr const char* NOT_A_COC = "Not a Tarvik Certificate of Conformity";
inline constexpr const char* LAYOUT_HINT = "Only Tarvik CoC PDFs are supported.";

namespace detail {

// A row together with its row text.
struct BodyRow {
    Row row;
    std::string text;
};

struct ExtractedRows {
    std::string header;          // first page's header rows joined with '\n'
    std::vector<BodyRow> body;   // body rows of all pages, footers dropped
};

// Splits header and body; with require_all_pages runs the page check on the
// footers ("Página N de M") found.
ExtractedRows extract_rows(DocumentRows pages, bool require_all_pages = true);

// Refuses a document whose footers name pages that did not arrive.
void require_all_pages(const std::vector<std::pair<int, int>>& footers, std::size_t page_count);

// Builds the document read from `source` or refuses it.
CocDocument build_document(DocumentRows pages, Source source,
                           std::optional<double> confidence, bool require_all_pages = true);

bool is_batch_table_header(std::string_view row_text);
double sup_vendor_boundary(const Row& header_row);
Batch parse_batch_row(const Row& row, double boundary, bool ocr);

// OCR digit repair of one token: O,o->0  I,l,|->1  S->5  B->8  Z->2.
std::string fix_digits(std::string_view token);

// Repairs OCR words in place: date-like words with a digit, and a first word of
// 5+ characters that is number-like with at most two non-digits.
void repair_ocr_words(PageRows& rows);

// The first match of a one-group date pattern anywhere in text, its group
// parsed day-first; absent when nothing matches.
std::optional<Date> search_date(const text::Regex& pattern, std::string_view text);

}  // namespace detail
}  // namespace kestrova::coc_parser

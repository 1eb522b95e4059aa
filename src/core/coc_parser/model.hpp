#pragma once
// The records a read certificate is turned into, the refusal error, and the
// records in which page text travels between the readers and the layout parser.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/dates.hpp"
#include "core/common/page_words.hpp"

namespace kestrova {

// One row of a material's batch table.
struct Batch {
    std::string batch_no;                    // leftmost word of the row, never empty
    std::optional<std::string> sup_batch_no;  // supplier's batch number
    std::optional<std::string> vendor;
    std::optional<Date> expiry_date;

    bool operator==(const Batch&) const = default;
};

// One raw material used in an item.
struct Material {
    std::string code;
    std::string description;  // may be empty
    std::vector<Batch> batches;

    bool operator==(const Material&) const = default;
};

// One certified item (one serial number).
struct CocItem {
    std::string item_code;
    std::optional<std::string> description;
    std::optional<std::string> version;
    std::optional<std::string> serial_number;
    std::optional<std::string> work_order;
    std::optional<Date> fabrication_date;
    std::optional<Date> exp_date;
    std::vector<Material> materials;

    bool operator==(const CocItem&) const = default;
};

// How a certificate's text was read: from the PDF's own text (exact) or by OCR
// (confirmed by a second reading).
enum class Source { text, ocr };

// "text" or "ocr".
std::string_view source_word(Source source);

// One read certificate. A document returned by parse_coc always has items.
struct CocDocument {
    std::string doc_no;
    Date doc_date;
    std::string customer;  // key into the customer book
    std::string po;
    std::vector<CocItem> items;
    Source source = Source::text;
    std::optional<double> ocr_confidence;  // mean word confidence 0..100, OCR only

    bool operator==(const CocDocument&) const = default;
};

// Refuses a document. The message is written for the inspector: it says what
// was expected and what was found and never names a file path. Being an
// invalid_argument, a handler for general invalid values also takes it.
class CocParseError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The quoted form of a text, used by messages to show what was read: single
// quotes (double quotes when the text holds a single quote and no double quote),
// with backslash escapes for backslashes, control characters and other
// non-printable characters. Invalid UTF-8 bytes are shown as \x escapes.
std::string quoted_form(std::string_view text);

namespace coc_parser::detail {

// Parses "dd/mm/yyyy". A text of another shape, or of that shape but no
// calendar date (31/04/2025, month 13), throws std::invalid_argument - never
// CocParseError: the check pipeline reports such a file as unreadable.
Date parse_ddmmyyyy(std::string_view text);

}  // namespace coc_parser::detail
}  // namespace kestrova

// This file is UTF-8: the footer patterns hold the accented "á" of "Página".
#include "core/coc_parser/layout.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>

#include "core/coc_parser/words.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::coc_parser {
namespace {

// The footer tests ignore letter case so that "PÁGINA" and "pagina" are footers
// too; with Unicode case folding "[aá]" also takes "Á".
const text::Regex& footer_re() {
    static const text::Regex re(R"(^P[aá]gina\b)", text::Regex::caseless);
    return re;
}

// Both footer patterns begin with a P of either case: a row that does not
// cannot be a footer, and the patterns are not run on it (they would be, on
// every row of the document).
bool may_be_footer(std::string_view row_text) {
    return !row_text.empty() && (row_text[0] == 'P' || row_text[0] == 'p');
}

const text::Regex& footer_pages_re() {
    static const text::Regex re(R"(^P[aá]gina\s+(\d+)\s+de\s+(\d+))", text::Regex::caseless);
    return re;
}

const text::Regex& serial_re() {
    static const text::Regex re(R"(Serial\s*Number\s*:\s*(\S+))");
    return re;
}

const text::Regex& fabrication_re() {
    static const text::Regex re(R"(Fabrication\s*Date:\s*(\d{2}/\d{2}/\d{4}))");
    return re;
}

// The value stops at white space or at a vertical bar: the work-order cell is
// followed by a bar-separated column on the same row.
const text::Regex& work_order_re() {
    static const text::Regex re(R"(Work\s*Order\s*:\s*([^\s|]+))");
    return re;
}

const text::Regex& exp_date_re() {
    static const text::Regex re(R"(Exp\s*Date:\s*(\d{2}/\d{2}/\d{4}))");
    return re;
}

const text::Regex& date_re() {
    static const text::Regex re(R"(\b(\d{2}/\d{2}/\d{4})\b)");
    return re;
}

const text::Regex& date_like_re() {
    static const text::Regex re(R"(^[\dOoIlS|BZ]{2}/[\dOoIlS|BZ]{2}/[\dOoIlS|BZ]{4}$)");
    return re;
}

const text::Regex& number_like_re() {
    static const text::Regex re(R"(^[\dOoIlS|BZ]+$)");
    return re;
}

struct HeaderField {
    std::string_view name;
    const text::Regex& pattern;  // one group: the value
};

// The header fields in the order in which a refusal names the missing ones.
const std::array<HeaderField, 4>& header_fields() {
    static const text::Regex doc_no(R"(Document\s*No:\s*(\S+))");
    static const text::Regex customer(R"(Customer\s*No:\s*(\S+))");
    static const text::Regex po(R"(PO:\s*(\S+))");
    static const text::Regex doc_date(R"(Document\s*Date:\s*(\d{2}/\d{2}/\d{4}))");
    static const std::array<HeaderField, 4> fields{{{"Document No", doc_no},
                                                    {"Customer No", customer},
                                                    {"PO", po},
                                                    {"Document Date", doc_date}}};
    return fields;
}

std::string hinted(std::string message) {
    return message + " " + LAYOUT_HINT;
}

// True when the whole of `s` matches. The anchored patterns end in "$", which
// would also accept a text that ends in a line feed; words never hold one, but
// the check does not rely on that.
bool full_match(const text::Regex& re, std::string_view s) {
    auto m = re.search(s);
    return m && m->begin == 0 && m->end == s.size();
}

bool is_confusable(char c) {
    switch (c) {
        case 'O': case 'o': case 'I': case 'l': case '|': case 'S': case 'B': case 'Z':
            return true;
        default:
            return false;
    }
}

// For a text of the date-like or number-like shape: its length in characters
// and how many of them are digits. Every character of such a text is a digit, a
// slash or one of the (ASCII) confusable letters, so the digits are the rest;
// this also counts the non-ASCII decimal digits that the shape's \d admits.
struct ShapeCounts {
    std::size_t length = 0;
    std::size_t digits = 0;
};

ShapeCounts shape_counts(std::string_view shaped) {
    ShapeCounts counts;
    counts.length = text::decode_utf8(shaped).size();
    const auto others = static_cast<std::size_t>(std::count_if(
        shaped.begin(), shaped.end(), [](char c) { return c == '/' || is_confusable(c); }));
    counts.digits = counts.length - others;
    return counts;
}

// A footer's page number. Numbers whose digits are not plain ASCII give no
// number (the pattern's \d also takes other scripts' digits). A number too large
// for an int is no real page count; it is clamped to the largest int so that
// the page check still refuses the document instead of trusting the footer.
std::optional<int> page_number(std::string_view digits) {
    int value = 0;
    const char* end = digits.data() + digits.size();
    auto [ptr, ec] = std::from_chars(digits.data(), end, value);
    if (ptr != end) return std::nullopt;
    if (ec == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
    if (ec != std::errc{}) return std::nullopt;
    return value;
}

// The text after the first ':' with white space trimmed at both ends; absent
// when the text has no colon.
std::optional<std::string> after_first_colon(std::string_view s) {
    const auto colon = s.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    return text::trim(s.substr(colon + 1));
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::vector<std::string> split(std::string_view s, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = s.find(separator, start);
        if (at == std::string_view::npos) {
            parts.emplace_back(s.substr(start));
            return parts;
        }
        parts.emplace_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// OCR reads letters in place of digits inside dates; the header's date-like
// tokens are repaired before the fields are searched. Lines and blanks stay.
std::string repair_header_dates(std::string_view header) {
    std::vector<std::string> lines = split(header, '\n');
    for (auto& line : lines) {
        std::vector<std::string> tokens = split(line, ' ');
        for (auto& token : tokens) {
            if (full_match(date_like_re(), token)) token = detail::fix_digits(token);
        }
        line = join(tokens, " ");
    }
    return join(lines, "\n");
}

std::string row_excerpt(std::string_view row_text) {
    return quoted_form(text::first_code_points(row_text, 60));
}

}  // namespace

namespace detail {

std::optional<Date> search_date(const text::Regex& pattern, std::string_view text) {
    auto m = pattern.search(text);
    if (!m) return std::nullopt;
    return parse_ddmmyyyy(m->group(1));
}

void require_all_pages(const std::vector<std::pair<int, int>>& footers, std::size_t page_count) {
    if (footers.empty()) return;
    int total = 0;
    std::set<int> seen;
    for (const auto& [n, m] : footers) {
        total = std::max(total, m);
        seen.insert(n);
    }

    // The total may be huge (a clamped or misread footer), so the missing pages
    // are never enumerated: they are counted, and only the first seven are
    // looked up, which takes at most |seen| + 7 steps.
    std::int64_t missing_count = total;
    for (int n : seen) {
        if (n >= 1 && n <= total) --missing_count;
    }
    std::vector<std::int64_t> listed;
    for (std::int64_t page = 1; page <= total && listed.size() < 7; ++page) {
        if (!seen.contains(static_cast<int>(page))) listed.push_back(page);
    }

    const std::string total_text = std::to_string(total);
    if (missing_count > 0) {
        std::string list;
        for (std::size_t i = 0; i < listed.size() && i < 6; ++i) {
            if (i > 0) list += ", ";
            list += std::to_string(listed[i]);
        }
        if (missing_count > 6) list += "\u2026";
        throw CocParseError("Only " + std::to_string(seen.size()) + " of " + total_text +
                            " pages were received (missing page" +
                            (missing_count == 1 ? "" : "s") + " " + list +
                            "); the certificate was NOT checked. Print or open all " +
                            total_text + " pages.");
    }
    // Every page number occurs in some footer, yet the file is shorter: several
    // footers sat on one page. There is no missing number to list, so the
    // message names the pages that the file actually has.
    if (page_count < static_cast<std::size_t>(total)) {
        throw CocParseError("Only " + std::to_string(page_count) + " of " + total_text +
                            " pages were received; the certificate was NOT checked. Print or "
                            "open all " +
                            total_text + " pages.");
    }
}

ExtractedRows extract_rows(DocumentRows pages, bool check_pages) {
    ExtractedRows out;
    std::vector<std::pair<int, int>> footers;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        // A row without words is no visual line; leaving it out keeps the
        // material row's look-ahead and the batch rows from meeting an empty row.
        std::vector<BodyRow> rows;
        rows.reserve(pages[p].size());
        for (Row& row : pages[p]) {
            if (row.empty()) continue;
            std::string text = row_text(row);
            rows.push_back({std::move(row), std::move(text)});
        }

        for (const BodyRow& r : rows) {
            if (!may_be_footer(r.text)) continue;
            auto m = footer_pages_re().search(r.text);
            if (!m) continue;
            auto n = page_number(m->group(1));
            auto total = page_number(m->group(2));
            if (n && total) footers.emplace_back(*n, *total);
        }

        std::size_t body_start = 0;
        auto header_end = std::find_if(rows.begin(), rows.end(), [](const BodyRow& r) {
            return starts_with_label(r.text, "Hereby is certified");
        });
        if (header_end != rows.end()) {
            body_start = static_cast<std::size_t>(header_end - rows.begin()) + 1;
            if (p == 0) {
                std::vector<std::string> lines;
                for (std::size_t i = 0; i < body_start; ++i) lines.push_back(rows[i].text);
                out.header = join(lines, "\n");
            }
        }

        for (std::size_t i = body_start; i < rows.size(); ++i) {
            if (!may_be_footer(rows[i].text) || !footer_re().matches_anywhere(rows[i].text)) {
                out.body.push_back(std::move(rows[i]));
            }
        }
    }
    if (check_pages) require_all_pages(footers, pages.size());
    return out;
}

bool is_batch_table_header(std::string_view row_text) {
    return starts_with_label(row_text, "Batch No.") &&
           row_text.find("Vendor") != std::string_view::npos;
}

double sup_vendor_boundary(const Row& header_row) {
    std::optional<double> sup;
    std::optional<double> vendor;
    for (const PageWord& w : header_row) {
        if (!sup && w.text.starts_with("Sup")) sup = w.x0;
        if (!vendor && w.text == "Vendor") vendor = w.x0;
    }
    if (!sup || !vendor || *vendor <= *sup) return SUP_VENDOR_BOUNDARY;
    return (*sup + *vendor) / 2;
}

Batch parse_batch_row(const Row& row, double boundary, bool ocr) {
    if (row.empty()) throw std::invalid_argument("a batch row needs at least one word");
    Batch batch;
    batch.batch_no = row.front().text;

    auto first = row.begin() + 1;
    auto last = row.end();
    if (first != last && full_match(date_re(), (last - 1)->text)) {
        batch.expiry_date = parse_ddmmyyyy((last - 1)->text);
        --last;
    }

    // OCR splits a supplier batch number that the certificate prints as one
    // word at its narrow gaps, so OCR pieces are joined back without blanks.
    // Each column's words are joined as they come (a document has thousands
    // of batch rows).
    std::optional<std::string> sup, vendor;
    for (auto it = first; it != last; ++it) {
        const bool is_sup = it->x0 < boundary;
        std::optional<std::string>& column = is_sup ? sup : vendor;
        if (!column) {
            column = it->text;
            continue;
        }
        if (!is_sup || !ocr) *column += ' ';
        *column += it->text;
    }
    batch.sup_batch_no = std::move(sup);
    batch.vendor = std::move(vendor);
    return batch;
}

std::string fix_digits(std::string_view token) {
    std::string out(token);
    for (char& c : out) {
        switch (c) {
            case 'O': case 'o': c = '0'; break;
            case 'I': case 'l': case '|': c = '1'; break;
            case 'S': c = '5'; break;
            case 'B': c = '8'; break;
            case 'Z': c = '2'; break;
            default: break;
        }
    }
    return out;
}

void repair_ocr_words(PageRows& rows) {
    for (Row& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            std::string& word = row[i].text;
            if (full_match(date_like_re(), word) && shape_counts(word).digits >= 1) {
                word = fix_digits(word);
                continue;
            }
            // Batch numbers open their row; a long, mostly numeric first word is
            // taken as a number read with a few confusable letters. Words that
            // mix letters and digits on purpose (serials, supplier batches) fail
            // the shape or the digit share and stay as read.
            if (i == 0 && full_match(number_like_re(), word)) {
                const ShapeCounts counts = shape_counts(word);
                if (counts.length >= 5 && counts.digits + 2 >= counts.length) {
                    word = fix_digits(word);
                }
            }
        }
    }
}

namespace {

void require_some_text(const ExtractedRows& extracted) {
    if (extracted.header.empty() && extracted.body.empty()) {
        throw CocParseError(
            hinted("No text could be read from the PDF: it looks like a scanned image or an "
                   "empty document."));
    }
}

// One value per header field, in the order of header_fields(); absent when the
// field was not found.
using HeaderValues = std::array<std::optional<std::string>, 4>;

HeaderValues find_header_values(const std::string& header_text, bool ocr) {
    // OCR reads letters in place of digits: date-like tokens are repaired before
    // the search so that the date pattern finds them, and every value found has
    // its confusable letters read as digits.
    const std::string header = ocr ? repair_header_dates(header_text) : header_text;
    HeaderValues values;
    for (std::size_t i = 0; i < header_fields().size(); ++i) {
        if (auto m = header_fields()[i].pattern.search(header)) {
            std::string value(m->group(1));
            values[i] = ocr ? fix_digits(value) : value;
        }
    }
    return values;
}

// A header with none of the fields is no certificate at all; one with some of
// them is a certificate whose header was not read in full, and the refusal
// names the fields that are missing.
void require_header_fields(const HeaderValues& values) {
    std::vector<std::string> missing;
    std::vector<std::string> all_names;
    for (std::size_t i = 0; i < header_fields().size(); ++i) {
        all_names.emplace_back(header_fields()[i].name);
        if (!values[i]) missing.emplace_back(header_fields()[i].name);
    }
    if (missing.size() == values.size()) {
        throw CocParseError(hinted(std::string(NOT_A_COC) + ": none of the header fields (" +
                                   join(all_names, ", ") + ") were found."));
    }
    if (!missing.empty()) {
        throw CocParseError(hinted("CoC header is incomplete: missing " + join(missing, ", ") +
                                   "."));
    }
}

// A document holding the header's fields and how it was read; no items yet.
CocDocument parse_header(const std::string& header_text, Source source,
                         std::optional<double> confidence) {
    const HeaderValues values = find_header_values(header_text, source == Source::ocr);
    require_header_fields(values);
    CocDocument doc;
    doc.doc_no = *values[0];
    doc.customer = *values[1];
    doc.po = *values[2];
    doc.doc_date = parse_ddmmyyyy(*values[3]);
    doc.source = source;
    doc.ocr_confidence = confidence;
    return doc;
}

// Reads the body rows of all pages, in one pass, into the document's items.
// A row is told apart by its label; a row without one is a material (when a
// batch table header follows it) or a batch of the current material. The
// boundary between supplier-batch and vendor words survives items and page
// breaks; only the next table header changes it.
class BodyReader {
public:
    BodyReader(CocDocument& doc, const std::vector<BodyRow>& body, bool ocr)
        : doc_(doc), body_(body), ocr_(ocr) {}

    void read() {
        for (std::size_t i = 0; i < body_.size(); ++i) read_row(i);
    }

private:
    void read_row(std::size_t i) {
        const std::string& line = body_[i].text;
        if (starts_with_label(line, "Item Code:")) {
            start_item(line);
            return;
        }
        if (!item_) {
            throw CocParseError(hinted(std::string(NOT_A_COC) +
                                       ": text found before the first 'Item Code:' section (" +
                                       row_excerpt(line) + ")."));
        }
        if (line.starts_with("Qty:")) return;
        if (read_item_field(line)) return;
        if (is_batch_table_header(line)) {
            boundary_ = sup_vendor_boundary(body_[i].row);
        } else if (i + 1 < body_.size() && is_batch_table_header(body_[i + 1].text)) {
            start_material(line);
        } else if (!material_) {
            throw CocParseError(hinted("Unexpected layout: a row outside any batch table (" +
                                       row_excerpt(line) + ")."));
        } else {
            material_->batches.push_back(parse_batch_row(body_[i].row, boundary_, ocr_));
        }
    }

    void start_item(const std::string& line) {
        // Everything after the colon is the code, other text on the line
        // included; an empty code is left for the OCR structure check.
        item_ = &doc_.items.emplace_back();
        item_->item_code = after_first_colon(line).value_or("");
        material_ = nullptr;
    }

    // Takes the row when it is one of the current item's labelled fields; false
    // when it is not.
    bool read_item_field(const std::string& line) {
        if (starts_with_label(line, "Item Description:")) {
            item_->description = after_first_colon(line);
        } else if (starts_with_label(line, "Item Version:")) {
            item_->version = after_first_colon(line);
        } else if (starts_with_label(line, "Serial Number")) {
            read_serial_row(line);
        } else if (starts_with_label(line, "Fabrication Date:")) {
            item_->fabrication_date = search_date(fabrication_re(), line);
        } else if (starts_with_label(line, "Work Order")) {
            read_work_order_row(line);
        } else if (starts_with_label(line, "Exp Date:")) {
            item_->exp_date = search_date(exp_date_re(), line);
        } else {
            return false;
        }
        return true;
    }

    // The serial row may also carry the fabrication date.
    void read_serial_row(const std::string& line) {
        // A serial row without any colon has no value to take: the serial
        // stays absent rather than refusing a document over a field that
        // the verdict does not rest on.
        if (auto m = serial_re().search(line)) {
            item_->serial_number = std::string(m->group(1));
        } else {
            item_->serial_number = after_first_colon(line);
        }
        if (auto date = search_date(fabrication_re(), line)) item_->fabrication_date = date;
    }

    // The work-order row may also carry the item's expiry date.
    void read_work_order_row(const std::string& line) {
        if (auto m = work_order_re().search(line)) {
            item_->work_order = std::string(m->group(1));
        } else {
            item_->work_order.reset();
        }
        if (auto date = search_date(exp_date_re(), line)) item_->exp_date = date;
    }

    void start_material(const std::string& line) {
        const auto blank = line.find(' ');
        Material next;
        next.code = line.substr(0, blank);
        if (blank != std::string::npos) next.description = text::trim(line.substr(blank + 1));
        item_->materials.push_back(std::move(next));
        material_ = &item_->materials.back();
    }

    CocDocument& doc_;
    const std::vector<BodyRow>& body_;
    const bool ocr_;
    CocItem* item_ = nullptr;       // the item whose rows are being read
    Material* material_ = nullptr;  // the current item's material, if any yet
    double boundary_ = SUP_VENDOR_BOUNDARY;
};

void require_items(const CocDocument& doc) {
    if (doc.items.empty()) {
        throw CocParseError("The CoC header was found but no 'Item Code:' sections follow it.");
    }
}

}  // namespace

// The refusals come in a fixed order (pages, no text, header, body, items): a
// document with several faults is always refused for the same one.
CocDocument build_document(DocumentRows pages, Source source,
                           std::optional<double> confidence, bool check_pages) {
    const ExtractedRows extracted = extract_rows(std::move(pages), check_pages);
    require_some_text(extracted);
    CocDocument doc = parse_header(extracted.header, source, confidence);
    BodyReader(doc, extracted.body, source == Source::ocr).read();
    require_items(doc);
    return doc;
}

}  // namespace detail
}  // namespace kestrova::coc_parser

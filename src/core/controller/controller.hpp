#pragma once
// The one road from PDF files to verdicts: reads each file, looks the customer
// up, evaluates expiry and builds the display rows; turns every per-file
// failure into that file's error text. Also parses typed check dates,
// summarises many files and writes stamped copies. No user-interface code.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/controller/result_columns.hpp"
#include "core/common/temp_folder.hpp"
#include "core/coc_parser/model.hpp"
#include "core/customers/customers.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/expiry/expiry.hpp"
#include "core/stamper/stamper.hpp"

namespace kestrova {

// The ending of a stamped copy's file name before its extension.
inline constexpr const char* CHECKED_SUFFIX = " - CHECKED";

// One line of the results table. Read-only once made.
struct ResultRow {
    std::string item;
    std::string serial;    // empty when the item has none
    std::string material;  // "code description", or "(item exp date)" on the item's own row
    std::string batch;     // empty on the item's own row
    std::string vendor;    // empty when unknown and on the item's own row
    std::optional<Date> expiry_date;
    std::optional<int> days_left;  // negative when expired; absent without a date
    Status status = Status::ok;

    bool operator==(const ResultRow&) const = default;
};

// The outcome for one file: a result with rows, or an error text.
struct FileCheck {
    std::filesystem::path path;
    std::optional<CheckResult> result;
    std::vector<ResultRow> rows;
    std::optional<std::string> error;
    std::optional<std::string> customer_no;  // as read from the header
    std::optional<Customer> customer;        // the book's entry, when there is one
    std::optional<int> threshold_override;
    // The bytes that were read, as the SHA-256 of their one private copy and
    // their size; empty when the file could not be copied. Stamping and the
    // check log stand on these bytes, not on whatever lies at `path` later.
    std::string sha256;
    std::optional<std::uintmax_t> size;
    // The document as read, for the check history (its traceability fields
    // are not in the rows); shared, as a FileCheck is copied freely.
    std::shared_ptr<const CocDocument> document;

    bool ok() const { return !error.has_value(); }
    // The override, else the customer's threshold, else absent (expired only).
    std::optional<int> threshold_days() const {
        if (threshold_override) return threshold_override;
        if (customer) return customer->threshold_days;
        return std::nullopt;
    }
    bool ocr() const { return result && result->source == Source::ocr; }
    // The customer and the threshold applied, in one line; empty when no
    // customer number was read.
    std::string customer_text() const;
};

// A row's display texts, indexed by ResultColumn: item, serial, material,
// batch, vendor, expiry ("%d/%m/%Y", empty without a date), days left (a whole
// number, negative once expired; empty when missing) and the status word.
// Every view of results (the window, reports) shows these.
std::array<std::string, RESULT_COLUMN_COUNT> row_cells(const ResultRow& row);

// The readable files of one run together. Read-only once made.
struct Summary {
    Verdict verdict = Verdict::pass;
    std::size_t expired = 0;
    std::size_t below_threshold = 0;
    std::size_t total = 0;
    std::size_t flagged_items = 0;

    // The banner: "PASS - all 14 batches ok" or "ATTENTION - " and the flag lines.
    std::string text() const;
};

// Reads a typed check date: day and month of one or two digits, a four-digit
// year, slashes between, blanks around allowed. Throws std::invalid_argument
// "Invalid check date {quoted} — expected DD/MM/YYYY".
Date parse_check_date(std::string_view typed);

// One FileCheck per path, in order, each read with the given OCR mode (the
// window and print jobs pass never or automatic, from the user's OCR setting).
// Each file is read once: its bytes are copied into a private temporary folder
// (at most coc_parser::MAX_PDF_BYTES), hashed, and only that copy is read, so
// the verdict, its hash and a later stamp all stand on the same bytes even if
// someone replaces the file meanwhile. Never throws for a file; throws
// std::invalid_argument "threshold_override must be >= 0" before reading any.
std::vector<FileCheck> run_checks(const std::vector<std::filesystem::path>& paths,
                                  const Date& check_date, const CustomerBook& customers,
                                  std::optional<int> threshold_override, OcrMode ocr,
                                  bool require_all_pages = true);

Summary summarize(const std::vector<FileCheck>& checks);

StampInfo build_stamp_info(const CheckResult& result, const std::string& checked_by = "");

// The file name without its last extension ends with " - CHECKED" (case counts).
bool is_checked_copy(const std::filesystem::path& path);

// "{folder}/{name without extension} - CHECKED.pdf".
std::filesystem::path stamp_output_path(const std::filesystem::path& input);

// Writes the stamped copy of a readable check and returns its path, or absent
// when the target exists and `confirm_overwrite` answers no. The file is read
// once more, into a private copy, and stamped only when those bytes are the
// ones the check read (check.sha256): a file changed since its check is never
// stamped with that check's verdict. Throws std::invalid_argument for a check
// of a stamped copy, for a target that is the original file and for a file
// changed since its check (CHANGED_SINCE_CHECK); the stamp's own errors pass
// through.
inline constexpr const char* CHANGED_SINCE_CHECK =
    "The file has changed since it was checked; check it again before stamping it.";

std::optional<std::filesystem::path> stamp_checked_copy(
    const FileCheck& check, const std::string& checked_by = "",
    const std::function<bool(const std::filesystem::path&)>& confirm_overwrite = {},
    const std::optional<std::filesystem::path>& out_path = std::nullopt);

namespace controller::detail {

std::optional<int> days_left(const std::optional<Date>& expiry, const Date& check_date);
std::vector<ResultRow> build_rows(const CocDocument& doc, const CheckResult& result);

// The file's bytes copied once into a new private temporary folder (made in
// `folder`, which owns it), keeping the file's name; nothing when the file
// cannot be copied (missing, not a regular file, larger than the reader takes).
// Throws std::filesystem::filesystem_error when no private folder can be made.
std::optional<std::filesystem::path> private_copy(const std::filesystem::path& path,
                                                   std::optional<TempFolder>& folder);

}  // namespace controller::detail
}  // namespace kestrova

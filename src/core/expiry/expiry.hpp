#pragma once
// Judges one read certificate against a check date and a shelf-life threshold:
// a status word for every unique batch and every item's own expiry date, the
// batch counts per status and the document's verdict. This is the only place
// where a date is judged; tables, banners, stamps, notifications and exit codes
// all take their statuses and verdict from here.
//
// Pure computation: no files, no clock (the check date is always passed in), no
// state of its own, so it may be called from any thread.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/coc_parser/model.hpp"
#include "core/common/verdict.hpp"

namespace kestrova {

// One unique batch, identified by (batch number, material code); every listing
// of that pair in the document, under any item and on any row, belongs to it.
// Read-only once made: check_expiry builds it whole and nothing changes it after.
struct BatchStatus {
    std::vector<std::string> item_codes;  // consuming items, each once, in order of first listing
    std::string material_code;
    std::string material_description;  // from the batch's first listing
    std::string batch_no;
    std::optional<Date> expiry_date;  // earliest date among the listings; absent if none has one
    Status status = Status::ok;

    bool operator==(const BatchStatus&) const = default;
};

// One item's own expiry date. Read-only once made, like BatchStatus.
struct ItemStatus {
    std::string item_code;
    std::optional<std::string> serial_number;
    std::optional<Date> exp_date;
    Status status = Status::ok;

    bool operator==(const ItemStatus&) const = default;
};

// Batch count per status; after check_expiry it holds every status as a key, so
// `counts.at(Status::expired)` never throws.
using StatusCounts = std::map<Status, std::size_t>;

// The outcome for a whole document.
struct CheckResult {
    std::string doc_no;
    Date check_date;
    std::optional<int> threshold_days;        // absent: only expired dates are flagged
    std::vector<BatchStatus> batch_statuses;  // unique batches, in order of first listing
    std::vector<ItemStatus> item_statuses;    // one per item, in document order
    // Copies of the entries of the two lists above whose status is not OK, in the
    // same order. The entries are read-only, so a copy always equals its original.
    std::vector<BatchStatus> flagged_batches;
    std::vector<ItemStatus> flagged_items;
    // Unique batches only: item dates are never counted, and the three counts sum
    // to batch_statuses.size().
    StatusCounts counts;
    Verdict verdict = Verdict::pass;
    Source source = Source::text;  // copied from the document
    std::optional<double> ocr_confidence;

    bool operator==(const CheckResult&) const = default;
};

// Evaluates `doc` on `check_date`. `threshold_days` is the customer's required
// remaining shelf life in days, or absent for a customer without one (then only
// dates strictly before the check date are flagged); the default, 90, equals the
// customers' default threshold.
//
// Batches are merged by the exact texts of (batch number, material code); a
// merged batch takes the earliest date among its listings (a listing without a
// date never replaces one with a date), the description of its first listing,
// and is evaluated and counted once. The verdict is attention exactly when a
// batch or an item's own date is flagged.
//
// Throws std::invalid_argument("threshold_days must be >= 0") for a negative
// threshold, before anything is evaluated; nothing else fails.
CheckResult check_expiry(const CocDocument& doc, const Date& check_date,
                         std::optional<int> threshold_days = 90);

namespace expiry::detail {

// The status of one date: ok when absent; expired when before `check_date`;
// below_threshold when a threshold is given and the date is no later than the
// check date plus that many days (so the check date itself is below_threshold
// under any threshold, 0 included); otherwise ok. Expects a non-negative
// threshold (check_expiry has refused a negative one).
Status status_for(const std::optional<Date>& expiry_date, const Date& check_date,
                       std::optional<int> threshold_days);

}  // namespace expiry::detail
}  // namespace kestrova

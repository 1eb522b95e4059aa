#pragma once
// The check history: every check of every mode, with each batch and item date
// row it judged, in a database that answers the questions asked the week
// after: which deliveries carried a recalled batch, who checked them, where
// the stamped copy is, which vendors send ATTENTION certificates.
//
// The JSON-lines check log stays the audit record; the history is its
// searchable companion, written at the same moments, and can be rebuilt from
// it (rebuild_history). Two back ends share one schema and the same queries:
// SQLite, one file per user in the per-user data folder (the default), and
// PostgreSQL for a site, chosen by a postgresql:// address. Every value reaches
// the database as a bound parameter, never as SQL text.
//
// A history that cannot be written never stops a check: record_check_history
// returns the failure's text for its caller to report once, as the log does.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/check_log/check_log.hpp"
#include "core/common/dates.hpp"
#include "core/common/verdict.hpp"
#include "core/controller/controller.hpp"
#include "core/settings/settings.hpp"

namespace kestrova {

inline constexpr const char* HISTORY_FILE = "history.sqlite";
// Names the history's location, overriding the setting "history_database".
inline constexpr const char* HISTORY_ENV = "KESTROVA_HISTORY";
// The schema this build writes; stores of an older version are migrated when
// opened, stores of a newer one are refused untouched.
inline constexpr int HISTORY_SCHEMA_VERSION = 2;

// Any failure of the history: opening, migrating, writing or searching. The
// message says which store (never with a password) and what went wrong.
class HistoryError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// One batch row or item date row of a checked document, as the results table
// shows it, with the parts of the certificate that trace it.
struct HistoryBatchRow {
    std::string item_code;
    std::string serial;
    std::string work_order;
    std::string material_code;         // empty on the item's own date row
    std::string material_description;  // "(item exp date)" on the item's own date row
    std::string batch_no;              // empty on the item's own date row
    std::string supplier_batch_no;
    std::string vendor;
    std::optional<Date> expiry;
    std::optional<int> days_left;
    Status status = Status::ok;

    bool operator==(const HistoryBatchRow&) const = default;
};

// One check as the history keeps it.
struct CheckRecord {
    std::string key;   // unique per check; a record whose key is stored is not added again
    std::string time;  // local time with its offset, "2026-12-16T09:41:07+01:00"
    Date day{};        // the local calendar date of `time`
    std::string user;
    std::string host;
    std::string mode;             // "window", "print-job", "agent", "submit"
    std::string event = "check";  // "check", or "stamp" for a copy saved later
    std::string file;
    std::optional<std::string> sha256;
    std::optional<std::int64_t> size;
    std::optional<std::string> document_no;
    std::optional<Date> document_date;
    std::optional<std::string> customer_no;
    std::optional<std::string> customer_name;
    std::optional<std::string> po;
    std::optional<Date> check_date;
    std::optional<int> threshold_days;
    std::string threshold_source = "none";  // "customer list", "override", "none"
    std::optional<Verdict> verdict;
    std::optional<std::string> source;  // "text" or "ocr"
    std::optional<double> ocr_confidence;
    std::optional<std::string> stamped_copy;
    std::optional<std::string> stamped_sha256;
    std::optional<std::string> error;
    std::vector<HistoryBatchRow> rows;
};

// A search. Every given field must match; absent fields match everything.
// Texts match whole values (batch numbers, codes and document numbers as
// written; vendors without regard to ASCII case).
struct HistoryQuery {
    std::optional<std::string> batch;     // batch no or supplier batch no
    std::optional<std::string> material;  // material code
    std::optional<std::string> vendor;
    std::optional<std::string> document;  // document no
    // One text over batch, supplier batch, material, vendor and document.
    std::optional<std::string> any;
    std::optional<Date> from;  // first day of checks, inclusive
    std::optional<Date> to;    // last day of checks, inclusive
    std::optional<std::size_t> limit;  // most rows returned, newest first
};

// One row of a search: a batch or item date row with its check.
struct HistoryRow {
    std::string time;
    std::string user;
    std::string host;
    std::string mode;
    std::string file;
    std::optional<std::string> document_no;
    std::optional<std::string> customer_no;
    std::optional<std::string> customer_name;
    std::optional<Verdict> verdict;
    std::optional<std::string> stamped_copy;
    HistoryBatchRow row;

    // "Quorin (100063)", the number alone without a name, "" without either.
    std::string customer_text() const;
};

// Per vendor, over the checks of a date range.
struct VendorSummary {
    std::string vendor;
    std::size_t certificates = 0;  // checks that list a batch of the vendor
    std::size_t batches = 0;       // batch rows of the vendor
    std::size_t expired = 0;
    std::size_t below_threshold = 0;
    std::size_t attention_certificates = 0;
    std::optional<double> median_days_left;  // of the batch rows with a date

    bool operator==(const VendorSummary&) const = default;
};

struct HistoryOptions {
    // How long a write waits for another writer before it gives up.
    std::chrono::milliseconds busy_timeout{10000};
};

namespace history::detail {
class Database;
}

class HistoryStore {
  public:
    // Opens the store at `location`: an address starting with "postgresql://"
    // or "postgres://" for PostgreSQL (the password comes from ~/.pgpass or the
    // service file), else the path of an SQLite file. A missing SQLite file is
    // created (0600, in a folder of mode 0700); a store of an older schema is
    // migrated. A file that is not an SQLite database, or is damaged, is moved
    // aside (renamed "{name}.damaged-{time}") and a new store started in its
    // place; notice() then says so. Throws HistoryError when the store cannot be
    // opened or is of a newer schema.
    static HistoryStore open(const std::string& location, const HistoryOptions& options = {});
    // For the tests: a store on an SQLite file migrated only up to `version`.
    static HistoryStore open_at_version(const std::string& location, int version);

    HistoryStore(HistoryStore&&) noexcept;
    HistoryStore& operator=(HistoryStore&&) noexcept;
    ~HistoryStore();

    // The location with any password left out, for messages.
    const std::string& description() const;
    // What opening had to do that the user should hear about, once.
    const std::optional<std::string>& notice() const;
    int schema_version() const;

    // Adds one check and its rows in one transaction. A "stamp" record names
    // its stamped copy on the latest check of the same user, host and file
    // content that has none yet, and is added as a check of its own when there
    // is no such check. Returns false when a record with the same key is
    // stored already. Throws HistoryError.
    bool record(const CheckRecord& check);

    // Rows matching the query, newest check first, then in the certificate's
    // order. Throws HistoryError.
    std::vector<HistoryRow> search(const HistoryQuery& query) const;
    // One summary per vendor of the checks matching the query's dates (its
    // other fields are ignored), by vendor name. Throws HistoryError.
    std::vector<VendorSummary> vendors(const HistoryQuery& query) const;

    // Replaces every check of `user` at `host` with `checks`, in one
    // transaction: what a rebuild from that user's log leaves. Returns the
    // number of checks stored. Throws HistoryError.
    std::size_t replace_checks_of(const std::string& user, const std::string& host,
                                  const std::vector<CheckRecord>& checks);

  private:
    struct Impl;
    explicit HistoryStore(std::unique_ptr<Impl> impl);
    static std::unique_ptr<Impl> connect(const std::string& location, const HistoryOptions& options);
    std::unique_ptr<Impl> impl_;
};

// Where this user's history is: KESTROVA_HISTORY when set, else the setting
// "history_database" when not empty, else history.sqlite in the per-user data
// folder. Throws HistoryError for a setting that holds a password.
std::string history_location(const Settings& settings);
// The same with the user's settings file.
std::string history_location();
// The SQLite default: "Tarvik Kestrova/history.sqlite" in the per-user data folder.
std::filesystem::path default_history_path();
bool is_postgres_location(const std::string& location);
// The location with any password of an address left out, for messages.
std::string without_password(const std::string& location);

// The record of one check, with the same time, user, file and hashes that its
// log line carries.
CheckRecord history_record(const FileCheck& check, const CheckLogContext& context);

// Writes one check to the history at `location` (default: history_location()).
// Returns nothing on success, else the failure's text (also a notice from
// opening, such as a damaged file set aside); never throws.
std::optional<std::string> record_check_history(
    const FileCheck& check, const CheckLogContext& context,
    const std::optional<std::string>& location = std::nullopt) noexcept;

// What a rebuild did.
struct RebuildOutcome {
    std::size_t checks = 0;        // checks stored
    std::size_t without_rows = 0;  // checks whose file is gone or changed: stored without rows
    std::size_t damaged_lines = 0; // log lines that are not a check's JSON: skipped
};

// Reads the check log (default: check_log_path()) and replaces this user's
// checks on this computer in the store with what it records, reading each
// file again (when it still has the logged SHA-256) against the logged check
// date and threshold to recover its rows. Throws HistoryError when the store
// cannot be written and std::runtime_error when the log cannot be read.
RebuildOutcome rebuild_history(HistoryStore& store, const CustomerBook& customers, OcrMode ocr,
                               const std::optional<std::filesystem::path>& log = std::nullopt);

namespace history::detail {

// A check record read back from one log line (without rows); absent for a
// line that is not a check's JSON object.
std::optional<CheckRecord> record_from_log_line(const std::string& line, const std::string& host);
// The rows of a read document as the history keeps them.
std::vector<HistoryBatchRow> history_rows(const CocDocument& doc, const CheckResult& result);

}  // namespace history::detail
}  // namespace kestrova

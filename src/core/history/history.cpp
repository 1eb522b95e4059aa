#include "core/history/history.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/common/paths.hpp"
#include "core/history/database.hpp"
#include "core/version.hpp"
#include "platform/append_file.hpp"
#include "platform/private_files.hpp"

namespace kestrova {

using history::detail::Database;
using history::detail::Dialect;
using history::detail::ResultRow;
using history::detail::Value;

namespace {

// ---- the schema ----------------------------------------------------------

// Written once for both back ends; "{ID}" is the one difference: SQLite's
// rowid alias against PostgreSQL's identity column.
const std::vector<std::vector<const char*>> MIGRATIONS = {
    // 1: checks and their rows.
    {R"(CREATE TABLE checks (
          id {ID},
          check_key TEXT NOT NULL UNIQUE,
          checked_at TEXT NOT NULL,
          checked_utc BIGINT NOT NULL,
          checked_day TEXT NOT NULL,
          user_name TEXT NOT NULL,
          host TEXT NOT NULL,
          mode TEXT NOT NULL,
          event TEXT NOT NULL,
          file TEXT NOT NULL,
          sha256 TEXT,
          size BIGINT,
          document_no TEXT,
          document_date TEXT,
          customer_no TEXT,
          customer_name TEXT,
          po TEXT,
          check_date TEXT,
          threshold_days INTEGER,
          threshold_source TEXT NOT NULL,
          verdict TEXT,
          source TEXT,
          ocr_confidence DOUBLE PRECISION,
          stamped_copy TEXT,
          stamped_sha256 TEXT,
          error TEXT))",
     R"(CREATE TABLE batch_rows (
          check_id BIGINT NOT NULL REFERENCES checks (id) ON DELETE CASCADE,
          position INTEGER NOT NULL,
          item_code TEXT NOT NULL,
          serial TEXT NOT NULL,
          work_order TEXT NOT NULL,
          material_code TEXT NOT NULL,
          material_description TEXT NOT NULL,
          batch_no TEXT NOT NULL,
          supplier_batch_no TEXT NOT NULL,
          vendor TEXT NOT NULL,
          expiry TEXT,
          days_left INTEGER,
          status TEXT NOT NULL,
          PRIMARY KEY (check_id, position)))"},
    // 2: vendors found whatever their case, and the indexes every search uses.
    {"ALTER TABLE batch_rows ADD COLUMN vendor_fold TEXT NOT NULL DEFAULT ''",
     "UPDATE batch_rows SET vendor_fold = lower(vendor)",
     "CREATE INDEX batch_rows_batch ON batch_rows (batch_no)",
     "CREATE INDEX batch_rows_supplier_batch ON batch_rows (supplier_batch_no)",
     "CREATE INDEX batch_rows_material ON batch_rows (material_code)",
     "CREATE INDEX batch_rows_vendor ON batch_rows (vendor_fold)",
     "CREATE INDEX checks_document ON checks (document_no)",
     "CREATE INDEX checks_day ON checks (checked_day)",
     "CREATE INDEX checks_time ON checks (checked_utc)",
     "CREATE INDEX checks_owner_file ON checks (user_name, host, file)"},
};

std::string schema_sql(const char* statement, Dialect dialect) {
    std::string sql = statement;
    const std::string id = dialect == Dialect::sqlite ? "INTEGER PRIMARY KEY"
                                                      : "BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    if (const auto at = sql.find("{ID}"); at != std::string::npos) sql.replace(at, 4, id);
    return sql;
}

std::optional<int> stored_version(Database& db) {
    try {
        const auto rows = db.query("SELECT version FROM kestrova_schema");
        if (rows.empty() || rows.front().empty() || !rows.front()[0]) return 0;
        return std::atoi(rows.front()[0]->c_str());
    } catch (const HistoryError&) {
        return std::nullopt;  // no schema table yet
    }
}

// Brings the schema to `target` in one transaction, so that a migration that
// fails leaves the store as it was. Returns the version now in the store.
int migrate(Database& db, int target, const std::string& description) {
    if (const auto version = stored_version(db); version && *version == target) return target;
    db.begin_exclusive();
    try {
        db.query("CREATE TABLE IF NOT EXISTS kestrova_schema (version INTEGER NOT NULL)");
        const auto rows = db.query("SELECT version FROM kestrova_schema");
        const int version = rows.empty() || !rows.front()[0] ? 0 : std::atoi(rows.front()[0]->c_str());
        if (version > HISTORY_SCHEMA_VERSION) {
            throw HistoryError("the check history " + description + " was written by a newer " + APP_NAME +
                               " (schema " + std::to_string(version) + ", this one knows up to " +
                               std::to_string(HISTORY_SCHEMA_VERSION) + "); it is left as it is");
        }
        for (int step = version + 1; step <= target; ++step) {
            for (const char* statement : MIGRATIONS[static_cast<std::size_t>(step - 1)]) {
                db.query(schema_sql(statement, db.dialect()));
            }
        }
        if (rows.empty()) {
            db.query("INSERT INTO kestrova_schema (version) VALUES (?)", {std::int64_t{std::max(version, target)}});
        } else if (target > version) {
            db.query("UPDATE kestrova_schema SET version = ?", {std::int64_t{target}});
        }
        db.commit();
        return std::max(version, target);
    } catch (...) {
        db.rollback();
        throw;
    }
}

// ---- values in and out ---------------------------------------------------

std::string iso_date(const Date& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return text;
}

std::optional<Date> parse_iso_date(const std::optional<std::string>& text) {
    if (!text || text->size() != 10) return std::nullopt;
    const int y = std::atoi(text->substr(0, 4).c_str());
    const unsigned m = static_cast<unsigned>(std::atoi(text->substr(5, 2).c_str()));
    const unsigned d = static_cast<unsigned>(std::atoi(text->substr(8, 2).c_str()));
    const Date date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
    if (!date.ok()) return std::nullopt;
    return date;
}

Value text_or_null(const std::optional<std::string>& text) {
    return text ? Value(*text) : Value(nullptr);
}
Value date_or_null(const std::optional<Date>& date) { return date ? Value(iso_date(*date)) : Value(nullptr); }
Value int_or_null(const std::optional<std::int64_t>& n) { return n ? Value(*n) : Value(nullptr); }

std::optional<int> int_of(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::atoi(text->c_str());
}
std::string text_of(const std::optional<std::string>& text) { return text.value_or(""); }

// Vendors are compared without regard to ASCII case, as SQLite's lower()
// folds, so the migration's fold and this one agree.
std::string fold(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::optional<Verdict> verdict_of(const std::optional<std::string>& word) {
    if (!word) return std::nullopt;
    if (*word == verdict_word(Verdict::pass)) return Verdict::pass;
    if (*word == verdict_word(Verdict::attention)) return Verdict::attention;
    return std::nullopt;
}

Status status_of(const std::optional<std::string>& word) {
    for (Status s : {Status::expired, Status::below_threshold, Status::ok}) {
        if (word && *word == status_word(s)) return s;
    }
    return Status::ok;
}

// Checks the time back as seconds since the epoch, from "...T09:41:07+01:00".
std::int64_t utc_seconds(const std::string& iso) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, oh = 0, om = 0;
    char sign = '+';
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%2d:%2d", &y, &mo, &d, &h, &mi, &s, &sign, &oh, &om) < 6) {
        return 0;
    }
    const auto days = std::chrono::sys_days{std::chrono::year{y} / mo / d}.time_since_epoch().count();
    std::int64_t seconds = static_cast<std::int64_t>(days) * 86400 + h * 3600 + mi * 60 + s;
    const std::int64_t offset = oh * 3600 + om * 60;
    return sign == '-' ? seconds + offset : seconds - offset;
}

constexpr const char* INSERT_CHECK =
    "INSERT INTO checks (check_key, checked_at, checked_utc, checked_day, user_name, host, mode, event, file, "
    "sha256, size, document_no, document_date, customer_no, customer_name, po, check_date, threshold_days, "
    "threshold_source, verdict, source, ocr_confidence, stamped_copy, stamped_sha256, error) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT (check_key) DO NOTHING RETURNING id";

constexpr const char* ATTACH_STAMP =
    "UPDATE checks SET stamped_copy = ?, stamped_sha256 = ? WHERE id = ("
    "SELECT id FROM checks WHERE user_name = ? AND host = ? AND file = ? AND sha256 IS NOT DISTINCT FROM ? "
    "AND event = ? AND stamped_copy IS NULL ORDER BY checked_utc DESC, id DESC LIMIT 1) RETURNING id";

constexpr std::size_t ROW_COLUMNS = 15;
constexpr std::size_t ROWS_PER_INSERT = 40;

std::string insert_rows_sql(std::size_t rows) {
    std::string sql =
        "INSERT INTO batch_rows (check_id, position, item_code, serial, work_order, material_code, "
        "material_description, batch_no, supplier_batch_no, vendor, vendor_fold, expiry, days_left, status) VALUES ";
    for (std::size_t r = 0; r < rows; ++r) {
        sql += r == 0 ? "(" : ", (";
        for (std::size_t c = 0; c + 1 < ROW_COLUMNS; ++c) sql += c == 0 ? "?" : ", ?";
        sql += ")";
    }
    return sql;
}

// Adds one record inside the caller's transaction.
bool insert_record(Database& db, const CheckRecord& r) {
    if (r.event == "stamp" && r.stamped_copy) {
        const auto attached = db.query(ATTACH_STAMP, {*r.stamped_copy, text_or_null(r.stamped_sha256), r.user, r.host,
                                                      r.file, text_or_null(r.sha256), std::string("check")});
        if (!attached.empty()) return true;
    }
    const std::vector<Value> values = {
        r.key, r.time, utc_seconds(r.time), iso_date(r.day), r.user, r.host, r.mode, r.event, r.file,
        text_or_null(r.sha256), int_or_null(r.size), text_or_null(r.document_no), date_or_null(r.document_date),
        text_or_null(r.customer_no), text_or_null(r.customer_name), text_or_null(r.po), date_or_null(r.check_date),
        r.threshold_days ? Value(std::int64_t{*r.threshold_days}) : Value(nullptr), r.threshold_source,
        r.verdict ? Value(std::string(verdict_word(*r.verdict))) : Value(nullptr), text_or_null(r.source),
        r.ocr_confidence ? Value(*r.ocr_confidence) : Value(nullptr), text_or_null(r.stamped_copy),
        text_or_null(r.stamped_sha256), text_or_null(r.error)};
    const auto inserted = db.query(INSERT_CHECK, values);
    if (inserted.empty() || !inserted.front()[0]) return false;
    const std::int64_t id = std::strtoll(inserted.front()[0]->c_str(), nullptr, 10);
    for (std::size_t first = 0; first < r.rows.size(); first += ROWS_PER_INSERT) {
        const std::size_t n = std::min(ROWS_PER_INSERT, r.rows.size() - first);
        std::vector<Value> params;
        params.reserve(n * (ROW_COLUMNS - 1));
        for (std::size_t i = first; i < first + n; ++i) {
            const HistoryBatchRow& row = r.rows[i];
            params.insert(params.end(),
                          {id, static_cast<std::int64_t>(i), row.item_code, row.serial, row.work_order,
                           row.material_code, row.material_description, row.batch_no, row.supplier_batch_no,
                           row.vendor, fold(row.vendor), date_or_null(row.expiry),
                           row.days_left ? Value(std::int64_t{*row.days_left}) : Value(nullptr),
                           std::string(status_word(row.status))});
        }
        db.query(insert_rows_sql(n), params);
    }
    return true;
}

// The conditions on the check's day that searches and summaries share.
// Without `by_day_index` the day is compared as an expression ("|| ''"),
// which no planner looks up through the day's index.
void add_day_range(const HistoryQuery& q, std::string& where, std::vector<Value>& values,
                   bool by_day_index = true) {
    const std::string day = by_day_index ? "c.checked_day" : "c.checked_day || ''";
    if (q.from) {
        where += " AND " + day + " >= ?";
        values.emplace_back(iso_date(*q.from));
    }
    if (q.to) {
        where += " AND " + day + " <= ?";
        values.emplace_back(iso_date(*q.to));
    }
}

std::string random_key() {
    std::random_device device;
    std::ostringstream key;
    key << std::hex;
    for (int i = 0; i < 4; ++i) key << device();
    return key.str();
}

// "2026-12-16T18:49:20+01:00": local time with its offset from UTC, as the
// check log writes it.
std::string iso_local_time(std::chrono::system_clock::time_point when) {
    std::string text = format_local_time(when, "%Y-%m-%dT%H:%M:%S%z");
    if (text.size() >= 5) text.insert(text.size() - 2, ":");
    return text;
}

std::string absolute_text(const std::filesystem::path& path) {
    std::error_code ec;
    const auto absolute = std::filesystem::absolute(path, ec);
    return path_to_utf8(ec ? path : absolute);
}

}  // namespace

// ---- the store -------------------------------------------------------------

struct HistoryStore::Impl {
    std::unique_ptr<Database> db;
    std::string description;
    std::optional<std::string> notice;
    int version = 0;
};

HistoryStore::HistoryStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HistoryStore::HistoryStore(HistoryStore&&) noexcept = default;
HistoryStore& HistoryStore::operator=(HistoryStore&&) noexcept = default;
HistoryStore::~HistoryStore() = default;

std::unique_ptr<HistoryStore::Impl> HistoryStore::connect(const std::string& location, const HistoryOptions& options) {
    auto impl = std::make_unique<HistoryStore::Impl>();
    impl->description = without_password(location);
    if (is_postgres_location(location)) {
        impl->db = history::detail::open_postgres(location, impl->description);
    } else {
        impl->db = history::detail::open_sqlite(location, options.busy_timeout, impl->notice);
    }
    return impl;
}

HistoryStore HistoryStore::open(const std::string& location, const HistoryOptions& options) {
    auto impl = connect(location, options);
    impl->version = migrate(*impl->db, HISTORY_SCHEMA_VERSION, impl->description);
    return HistoryStore(std::move(impl));
}

HistoryStore HistoryStore::open_at_version(const std::string& location, int version) {
    auto impl = connect(location, {});
    impl->version = migrate(*impl->db, version, impl->description);
    return HistoryStore(std::move(impl));
}

const std::string& HistoryStore::description() const { return impl_->description; }
const std::optional<std::string>& HistoryStore::notice() const { return impl_->notice; }
int HistoryStore::schema_version() const { return impl_->version; }

bool HistoryStore::record(const CheckRecord& check) {
    Database& db = *impl_->db;
    db.begin();
    try {
        const bool added = insert_record(db, check);
        db.commit();
        return added;
    } catch (...) {
        db.rollback();
        throw;
    }
}

std::size_t HistoryStore::replace_checks_of(const std::string& user, const std::string& host,
                                            const std::vector<CheckRecord>& checks) {
    Database& db = *impl_->db;
    db.begin();
    try {
        db.query("DELETE FROM batch_rows WHERE check_id IN (SELECT id FROM checks WHERE user_name = ? AND host = ?)",
                 {user, host});
        db.query("DELETE FROM checks WHERE user_name = ? AND host = ?", {user, host});
        std::size_t stored = 0;
        for (const CheckRecord& check : checks) stored += insert_record(db, check) ? 1 : 0;
        db.commit();
        // Many rows at once: the planners' statistics are made anew (from a
        // sample), so that searches keep choosing the indexes.
        if (db.dialect() == Dialect::sqlite) db.query("PRAGMA analysis_limit=1000");
        db.query("ANALYZE");
        return stored;
    } catch (...) {
        db.rollback();
        throw;
    }
}

std::vector<HistoryRow> HistoryStore::search(const HistoryQuery& q) const {
    // Each text is looked up through its own index, and the hits joined: an
    // OR across columns (and across the two tables for the document) would
    // make both databases read every row.
    std::vector<Value> values;
    std::string with;
    std::string joins;
    auto add_hits = [&](const std::string& name, const std::vector<std::string>& branches, const std::string& text) {
        with += with.empty() ? "WITH " : ", ";
        with += name + " AS (";
        for (std::size_t i = 0; i < branches.size(); ++i) {
            if (i > 0) with += " UNION ";
            with += branches[i];
            values.emplace_back(branches[i].find("vendor_fold") != std::string::npos ? fold(text) : text);
        }
        with += ")";
        joins += " JOIN " + name + " ON " + name + ".check_id = r.check_id AND " + name + ".position = r.position";
    };
    const std::string rows_where = "SELECT check_id, position FROM batch_rows WHERE ";
    const std::string by_document =
        "SELECT b.check_id, b.position FROM checks d JOIN batch_rows b ON b.check_id = d.id WHERE d.document_no = ?";
    if (q.batch) add_hits("batch_hits", {rows_where + "batch_no = ?", rows_where + "supplier_batch_no = ?"}, *q.batch);
    if (q.any) {
        add_hits("any_hits",
                 {rows_where + "batch_no = ?", rows_where + "supplier_batch_no = ?", rows_where + "material_code = ?",
                  rows_where + "vendor_fold = ?", by_document},
                 *q.any);
    }
    std::string where = " WHERE 1 = 1";
    if (q.material) {
        where += " AND r.material_code = ?";
        values.emplace_back(*q.material);
    }
    if (q.vendor) {
        where += " AND r.vendor_fold = ?";
        values.emplace_back(fold(*q.vendor));
    }
    if (q.document) {
        where += " AND c.document_no = ?";
        values.emplace_back(*q.document);
    }
    // Only days to go by, and many of them (the History dialog opens on a
    // year): the newest rows are found by walking the time index backwards
    // and stopping at the limit. Through the day index instead, SQLite sorted
    // a busy site's whole year first: 4.9 s against 24 ms. A few days are
    // found faster through the day index (17 ms against 130 ms for one day).
    // PostgreSQL's planner makes that choice well by itself (37 ms), and badly
    // when the day's index is hidden from it (980 ms): the hint is SQLite's.
    const bool looked_up = q.batch || q.material || q.vendor || q.document || q.any;
    const bool many_days =
        !q.from || !q.to || (std::chrono::sys_days{*q.to} - std::chrono::sys_days{*q.from}).count() > 31;
    add_day_range(q, where, values,
                  looked_up || !many_days || impl_->db->dialect() == Dialect::postgres);
    std::string sql = with +
                      " SELECT c.checked_at, c.user_name, c.host, c.mode, c.file, c.document_no, c.customer_no, "
                      "c.customer_name, c.verdict, c.stamped_copy, r.item_code, r.serial, r.work_order, "
                      "r.material_code, r.material_description, r.batch_no, r.supplier_batch_no, r.vendor, r.expiry, "
                      "r.days_left, r.status FROM batch_rows r JOIN checks c ON c.id = r.check_id" +
                      joins + where;
    // Newest first. Without a text to look up, walking the time index
    // backwards finds the newest rows at once. With one, the text's index
    // finds few rows, and a planner that walks the time index instead (to
    // save the sort) reads a whole year of checks to find them: "+ 0" keeps
    // the time index out of that choice on both back ends.
    sql += looked_up ? " ORDER BY c.checked_utc + 0 DESC, c.id DESC, r.position"
                     : " ORDER BY c.checked_utc DESC, c.id DESC, r.position";
    if (q.limit) {
        sql += " LIMIT ?";
        values.emplace_back(static_cast<std::int64_t>(*q.limit));
    }
    std::vector<HistoryRow> out;
    for (const ResultRow& f : impl_->db->query(sql, values)) {
        HistoryRow h;
        h.time = text_of(f[0]);
        h.user = text_of(f[1]);
        h.host = text_of(f[2]);
        h.mode = text_of(f[3]);
        h.file = text_of(f[4]);
        h.document_no = f[5];
        h.customer_no = f[6];
        h.customer_name = f[7];
        h.verdict = verdict_of(f[8]);
        h.stamped_copy = f[9];
        h.row = HistoryBatchRow{text_of(f[10]), text_of(f[11]), text_of(f[12]), text_of(f[13]), text_of(f[14]),
                                text_of(f[15]), text_of(f[16]), text_of(f[17]), parse_iso_date(f[18]),
                                int_of(f[19]), status_of(f[20])};
        out.push_back(std::move(h));
    }
    return out;
}

std::vector<VendorSummary> HistoryStore::vendors(const HistoryQuery& q) const {
    // One pass over the rows of the days, summed up here. Measured on a busy
    // site's year (1.35 million batch rows), the same sums in SQL (GROUP BY
    // with COUNT(DISTINCT), the median by ROW_NUMBER) took 5 s on SQLite and
    // 4 s on PostgreSQL, as both sort every row; reading the rows takes a
    // fraction of that, and hash tables need no sort.
    std::vector<Value> values;
    std::string where = " WHERE r.batch_no <> ? AND r.vendor <> ?";
    values.emplace_back(std::string());
    values.emplace_back(std::string());
    add_day_range(q, where, values);
    const std::string sql = "SELECT r.vendor, r.check_id, r.days_left, r.status, c.verdict FROM batch_rows r "
                            "JOIN checks c ON c.id = r.check_id" + where;
    struct Sums {
        std::unordered_set<std::int64_t> checks;
        std::unordered_set<std::int64_t> attention;
        std::size_t batches = 0, expired = 0, below = 0;
        std::vector<int> days;
    };
    std::unordered_map<std::string, Sums> by_vendor;
    const std::string expired(status_word(Status::expired));
    const std::string below(status_word(Status::below_threshold));
    const std::string attention(verdict_word(Verdict::attention));
    impl_->db->each_row(sql, values, [&](const ResultRow& f) {
        if (!f[0] || !f[1]) return;
        Sums& sums = by_vendor[*f[0]];
        const std::int64_t check = std::strtoll(f[1]->c_str(), nullptr, 10);
        sums.checks.insert(check);
        if (f[4] && *f[4] == attention) sums.attention.insert(check);
        ++sums.batches;
        if (f[3] && *f[3] == expired) ++sums.expired;
        if (f[3] && *f[3] == below) ++sums.below;
        if (f[2]) sums.days.push_back(std::atoi(f[2]->c_str()));
    });
    std::vector<VendorSummary> out;
    out.reserve(by_vendor.size());
    for (auto& [vendor, sums] : by_vendor) {
        VendorSummary v{vendor, sums.checks.size(), sums.batches, sums.expired, sums.below, sums.attention.size(),
                        std::nullopt};
        if (!sums.days.empty()) {
            // The middle value, or the mean of the middle two.
            auto& d = sums.days;
            const std::size_t mid = d.size() / 2;
            std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mid), d.end());
            double median = d[mid];
            if (d.size() % 2 == 0) {
                const int lower = *std::max_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mid));
                median = (median + lower) / 2.0;
            }
            v.median_days_left = median;
        }
        out.push_back(std::move(v));
    }
    // By name as the bytes compare, whichever back end answered.
    std::sort(out.begin(), out.end(), [](const VendorSummary& a, const VendorSummary& b) { return a.vendor < b.vendor; });
    return out;
}

std::string HistoryRow::customer_text() const {
    if (!customer_no) return {};
    if (!customer_name || customer_name->empty()) return *customer_no;
    return *customer_name + " (" + *customer_no + ")";
}

// ---- where the history is ---------------------------------------------------

bool is_postgres_location(const std::string& location) {
    return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

std::filesystem::path default_history_path() {
    return platform::local_data_folder() / APP_DIR_NAME / HISTORY_FILE;
}

std::string history_location(const Settings& settings) {
    if (const char* env = std::getenv(HISTORY_ENV); env != nullptr && *env != '\0') return env;
    if (!settings.history_database.empty()) {
        const std::string& address = settings.history_database;
        if (without_password(address) != address) {
            throw HistoryError(
                "the setting history_database holds a password; keep it in ~/.pgpass or the service file instead");
        }
        return address;
    }
    return path_to_utf8(default_history_path());
}

std::string history_location() { return history_location(load_settings(default_settings_path())); }

// ---- records -------------------------------------------------------------------

namespace history::detail {

std::vector<HistoryBatchRow> history_rows(const CocDocument& doc, const CheckResult& result) {
    // The supplier batch and vendor of each batch's first listing, as the
    // results table takes its vendor.
    std::map<std::pair<std::string, std::string>, const Batch*> first_listing;
    for (const auto& item : doc.items) {
        for (const auto& material : item.materials) {
            for (const auto& batch : material.batches) first_listing.try_emplace({batch.batch_no, material.code}, &batch);
        }
    }
    std::vector<HistoryBatchRow> rows;
    for (std::size_t i = 0; i < doc.items.size(); ++i) {
        const CocItem& item = doc.items[i];
        const std::string serial = item.serial_number.value_or("");
        const std::string work_order = item.work_order.value_or("");
        for (const BatchStatus& b : result.batch_statuses) {
            if (std::find(b.item_codes.begin(), b.item_codes.end(), item.item_code) == b.item_codes.end()) continue;
            const Batch* listing = first_listing[{b.batch_no, b.material_code}];
            rows.push_back(HistoryBatchRow{item.item_code, serial, work_order, b.material_code, b.material_description,
                                           b.batch_no, listing ? listing->sup_batch_no.value_or("") : "",
                                           listing ? listing->vendor.value_or("") : "", b.expiry_date,
                                           controller::detail::days_left(b.expiry_date, result.check_date),
                                           b.status});
        }
        const ItemStatus* own = i < result.item_statuses.size() ? &result.item_statuses[i] : nullptr;
        rows.push_back(HistoryBatchRow{item.item_code, serial, work_order, "", "(item exp date)", "", "", "",
                                       item.exp_date,
                                       controller::detail::days_left(item.exp_date, result.check_date),
                                       own ? own->status : Status::ok});
    }
    return rows;
}

}  // namespace history::detail

CheckRecord history_record(const FileCheck& check, const CheckLogContext& context) {
    CheckRecord r;
    r.key = random_key();
    r.time = iso_local_time(context.when);
    r.day = local_date(context.when);
    r.user = platform::user_name();
    r.host = platform::host_name();
    r.mode = context.mode;
    r.event = context.event;
    const std::filesystem::path input = context.input ? *context.input : check.path;
    r.file = absolute_text(input);
    try {
        // The bytes the check read, when it kept them, as the log line says.
        if (!check.sha256.empty() && check.size) {
            r.sha256 = check.sha256;
            r.size = static_cast<std::int64_t>(*check.size);
        } else {
            r.sha256 = file_sha256(input);
            r.size = static_cast<std::int64_t>(std::filesystem::file_size(input));
        }
    } catch (const std::exception&) {
        r.sha256.reset();
        r.size.reset();
    }
    if (check.document) {
        r.document_no = check.document->doc_no;
        r.document_date = check.document->doc_date;
        r.po = check.document->po;
    } else if (check.result) {
        r.document_no = check.result->doc_no;
    }
    r.customer_no = check.customer_no;
    if (check.customer) r.customer_name = check.customer->name;
    r.check_date = check.result ? std::optional<Date>(check.result->check_date) : context.check_date;
    r.threshold_days = check.threshold_days();
    r.threshold_source = check.threshold_override ? "override" : (check.customer ? "customer list" : "none");
    if (check.result) {
        r.verdict = check.result->verdict;
        r.source = std::string(source_word(check.result->source));
        r.ocr_confidence = check.result->ocr_confidence;
        if (check.document) r.rows = history::detail::history_rows(*check.document, *check.result);
    }
    if (context.stamped) {
        r.stamped_copy = absolute_text(*context.stamped);
        try {
            r.stamped_sha256 = file_sha256(*context.stamped);
        } catch (const std::exception&) {
            r.stamped_sha256.reset();
        }
    }
    r.error = check.error;
    return r;
}

std::optional<std::string> record_check_history(const FileCheck& check, const CheckLogContext& context,
                                                const std::optional<std::string>& location) noexcept {
    try {
        HistoryStore store = HistoryStore::open(location ? *location : history_location());
        store.record(history_record(check, context));
        return store.notice();
    } catch (const HistoryError& e) {
        return std::string(e.what());
    } catch (const std::exception& e) {
        return std::string("the check history cannot be written: ") + e.what();
    } catch (...) {
        return std::string("the check history cannot be written");
    }
}

namespace history::detail {

std::string numbered_parameters(std::string_view sql) {
    std::string out;
    out.reserve(sql.size() + 16);
    int n = 0;
    for (char c : sql) {
        if (c == '?') {
            out += '$';
            out += std::to_string(++n);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace history::detail

std::string without_password(const std::string& location) {
    if (!is_postgres_location(location)) return location;
    std::string out = location;
    // postgresql://user:password@host/...: the password sits between the
    // first ':' after the scheme and the '@' that ends the user part.
    const auto start = out.find("://") + 3;
    const auto at = out.find('@', start);
    const auto slash = out.find('/', start);
    if (at != std::string::npos && (slash == std::string::npos || at < slash)) {
        const auto colon = out.find(':', start);
        if (colon != std::string::npos && colon < at) out.erase(colon, at - colon);
    }
    // ...?password=secret&...
    for (std::size_t p = out.find("password=", start); p != std::string::npos; p = out.find("password=", p)) {
        const bool parameter = p > 0 && (out[p - 1] == '?' || out[p - 1] == '&');
        const auto end = out.find('&', p);
        if (parameter) {
            out.erase(p - 1, (end == std::string::npos ? out.size() : end) - (p - 1));
        } else {
            p += 9;
        }
    }
    return out;
}

}  // namespace kestrova

// The history on SQLite: one file per user, in WAL mode so that searches never
// wait for a writer, with a busy timeout so that the agent and a window of the
// same user take turns instead of failing. SQLite's header stays in this file.

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <system_error>

#include "core/common/dates.hpp"
#include "core/common/paths.hpp"
#include "core/history/database.hpp"
#include "core/history/history.hpp"
#include "platform/private_files.hpp"

namespace kestrova::history::detail {
namespace {

namespace fs = std::filesystem;

bool is_damage(int code) {
    const int primary = code & 0xff;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Thrown inside this file when the file turns out not to be a sound database,
// so that opening can set it aside.
struct Damaged {
    std::string what;
};

class SqliteDatabase final : public Database {
  public:
    SqliteDatabase(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
    ~SqliteDatabase() override {
        for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
        sqlite3_close_v2(db_);
    }

    Dialect dialect() const override { return Dialect::sqlite; }

    std::vector<ResultRow> query(std::string_view sql, const std::vector<Value>& values) override {
        std::vector<ResultRow> rows;
        each_row(sql, values, [&rows](const ResultRow& row) { rows.push_back(row); });
        return rows;
    }

    void each_row(std::string_view sql, const std::vector<Value>& values,
                  const std::function<void(const ResultRow&)>& handle) override {
        sqlite3_stmt* statement = prepare(sql);
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() {
                sqlite3_reset(s);
                sqlite3_clear_bindings(s);
            }
        } reset{statement};
        for (std::size_t i = 0; i < values.size(); ++i) {
            const int at = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (std::holds_alternative<std::nullptr_t>(values[i])) {
                rc = sqlite3_bind_null(statement, at);
            } else if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
                rc = sqlite3_bind_int64(statement, at, *n);
            } else if (const auto* d = std::get_if<double>(&values[i])) {
                rc = sqlite3_bind_double(statement, at, *d);
            } else {
                const std::string& text = std::get<std::string>(values[i]);
                rc = sqlite3_bind_text64(statement, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            if (rc != SQLITE_OK) fail(rc);
        }
        const int columns = sqlite3_column_count(statement);
        ResultRow row(static_cast<std::size_t>(columns));
        for (;;) {
            const int rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE) break;
            if (rc != SQLITE_ROW) fail(rc);
            for (int c = 0; c < columns; ++c) {
                auto& cell = row[static_cast<std::size_t>(c)];
                if (sqlite3_column_type(statement, c) == SQLITE_NULL) {
                    cell.reset();
                    continue;
                }
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
                const auto size = static_cast<std::size_t>(sqlite3_column_bytes(statement, c));
                if (cell) {
                    cell->assign(text, size);
                } else {
                    cell.emplace(text, size);
                }
            }
            handle(row);
        }
    }

    void begin() override { query("BEGIN IMMEDIATE", {}); }
    void begin_exclusive() override { query("BEGIN IMMEDIATE", {}); }
    void commit() override { query("COMMIT", {}); }
    void rollback() noexcept override {
        if (sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }

    // Runs the first statement that reads the file: a file that is not a
    // database, or whose schema cannot be read, shows here.
    void probe() {
        probing_ = true;
        query("SELECT count(*) FROM sqlite_master", {});
        query("PRAGMA journal_mode=WAL", {});
        query("PRAGMA synchronous=NORMAL", {});
        query("PRAGMA foreign_keys=ON", {});
        // A year of a busy desk is hundreds of megabytes: a larger page cache,
        // sorts in memory and reads through the mapped file keep a summary
        // over many rows from waiting on the disk.
        query("PRAGMA cache_size=-32768", {});
        query("PRAGMA temp_store=MEMORY", {});
        query("PRAGMA mmap_size=268435456", {});
        probing_ = false;
    }

  private:
    sqlite3_stmt* prepare(std::string_view sql) {
        const std::string key(sql);
        if (const auto it = statements_.find(key); it != statements_.end()) return it->second;
        sqlite3_stmt* statement = nullptr;
        const int rc = sqlite3_prepare_v3(db_, key.c_str(), static_cast<int>(key.size() + 1),
                                          SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        if (rc != SQLITE_OK) fail(rc);
        statements_.emplace(key, statement);
        return statement;
    }

    [[noreturn]] void fail(int rc) {
        const std::string message = sqlite3_errmsg(db_);
        if (is_damage(rc) && probing_) throw Damaged{message};
        if (is_damage(rc)) {
            throw HistoryError("the check history " + path_ + " is damaged (" + message +
                               "); move it aside and run kestrova --history --rebuild");
        }
        const int primary = rc & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
            throw HistoryError("the check history " + path_ + " is locked by another program (" + message + ")");
        }
        throw HistoryError("the check history " + path_ + " cannot be used: " + message);
    }

    sqlite3* db_;
    std::string path_;
    bool probing_ = false;
    std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
};

std::unique_ptr<SqliteDatabase> connect(const fs::path& file, const std::string& shown,
                                        std::chrono::milliseconds busy_timeout) {
    sqlite3* db = nullptr;
    // SQLITE_OPEN_NOFOLLOW: a symbolic link in place of the file is refused.
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX;
    const int rc = sqlite3_open_v2(path_to_utf8(file).c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw HistoryError("the check history " + shown + " cannot be opened: " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(busy_timeout.count()));
    return std::make_unique<SqliteDatabase>(db, shown);
}

// Moves the file and its journal files aside under one free name.
fs::path set_aside(const fs::path& file) {
    const std::string stamp = format_local_time(std::chrono::system_clock::now(), "%Y%m%d-%H%M%S");
    fs::path target;
    for (int n = 1;; ++n) {
        target = file;
        target += ".damaged-" + stamp + (n > 1 ? "-" + std::to_string(n) : "");
        if (!fs::exists(fs::symlink_status(target))) break;
    }
    fs::rename(file, target);
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path journal = file;
        journal += suffix;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(journal))) {
            fs::path moved = target;
            moved += suffix;
            fs::rename(journal, moved, ec);
        }
    }
    return target;
}

}  // namespace

std::unique_ptr<Database> open_sqlite(const std::string& path, std::chrono::milliseconds busy_timeout,
                                      std::optional<std::string>& damaged_aside) {
    const fs::path file = path_from_utf8(path);
    try {
        if (!file.parent_path().empty()) platform::make_private_folder(file.parent_path());
        platform::create_private_file(file);
    } catch (const std::exception& e) {
        throw HistoryError("the check history " + path + " cannot be created: " + e.what());
    }
    try {
        auto db = connect(file, path, busy_timeout);
        db->probe();
        return db;
    } catch (const Damaged& damage) {
        // Never emptied: the damaged file keeps its content under another name
        // for whoever wants to look at it, and the history starts anew.
        fs::path aside;
        try {
            aside = set_aside(file);
            platform::create_private_file(file);
        } catch (const std::exception& e) {
            throw HistoryError("the check history " + path + " is damaged (" + damage.what +
                               ") and cannot be set aside: " + e.what());
        }
        damaged_aside = "the check history " + path + " was damaged (" + damage.what + "); it was set aside as " +
                        path_to_utf8(aside) +
                        " and a new one started (kestrova --history --rebuild fills it from the check log)";
        try {
            auto db = connect(file, path, busy_timeout);
            db->probe();
            return db;
        } catch (const Damaged& again) {
            throw HistoryError("the check history " + path + " cannot be used: " + again.what);
        }
    }
}

}  // namespace kestrova::history::detail

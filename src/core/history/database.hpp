#pragma once
// The small interface each back end of the history implements. The SQL is
// written once, in history.cpp, with "?" for every value; a back end binds the
// values as parameters (PostgreSQL's adapter numbers the marks $1, $2, ...).
// Results come back as text, as PostgreSQL gives them; NULL is absent.
// Internal to the history module; the tests may include it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kestrova::history::detail {

using Value = std::variant<std::nullptr_t, std::int64_t, double, std::string>;
using ResultRow = std::vector<std::optional<std::string>>;

enum class Dialect { sqlite, postgres };

class Database {
  public:
    virtual ~Database() = default;
    virtual Dialect dialect() const = 0;
    // Runs one statement with its values bound and returns its rows. Throws
    // HistoryError with the library's message.
    virtual std::vector<ResultRow> query(std::string_view sql, const std::vector<Value>& values = {}) = 0;
    // The same, handing each row to `row` as it comes instead of keeping them
    // all: for reading many rows in little memory. The row is reused between
    // calls.
    virtual void each_row(std::string_view sql, const std::vector<Value>& values,
                          const std::function<void(const ResultRow&)>& row) = 0;
    // Starts a transaction that writes: SQLite takes its write lock at once
    // (BEGIN IMMEDIATE), so two writers never deadlock on an upgrade.
    virtual void begin() = 0;
    // Starts a transaction that no other migrate_exclusive can run beside
    // (PostgreSQL: an advisory lock), for creating and migrating the schema.
    virtual void begin_exclusive() = 0;
    virtual void commit() = 0;
    // Never throws: it runs while a failure is being handled.
    virtual void rollback() noexcept = 0;
};

// SQLite on a file, created when missing. `damaged_aside` receives the name a
// damaged file was moved to. Throws HistoryError.
std::unique_ptr<Database> open_sqlite(const std::string& path, std::chrono::milliseconds busy_timeout,
                                      std::optional<std::string>& damaged_aside);
// PostgreSQL at a libpq address. Throws HistoryError.
std::unique_ptr<Database> open_postgres(const std::string& address, const std::string& description);

// "?" marks numbered "$1", "$2", ... for PostgreSQL. The history's SQL holds
// no "?" inside a literal.
std::string numbered_parameters(std::string_view sql);

}  // namespace kestrova::history::detail

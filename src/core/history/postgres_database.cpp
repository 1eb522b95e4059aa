// The history on PostgreSQL through libpq, for a site whose inspectors share
// one store. Values travel as text parameters of PQexecParams, never inside the
// SQL. The password is libpq's business: ~/.pgpass or the service file.
// libpq's header stays in this file.

#include <libpq-fe.h>

#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>

#include "core/history/database.hpp"
#include "core/history/history.hpp"

namespace kestrova::history::detail {
namespace {

// Any number that fits the advisory lock's bigint: the lock taken while the
// schema is created or migrated.
constexpr const char* SCHEMA_LOCK = "SELECT pg_advisory_xact_lock(7405316221)";

std::string trimmed_message(const char* text) {
    std::string message = text != nullptr ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return message;
}

class PostgresDatabase final : public Database {
  public:
    PostgresDatabase(PGconn* conn, std::string description) : conn_(conn), description_(std::move(description)) {}
    ~PostgresDatabase() override { PQfinish(conn_); }

    Dialect dialect() const override { return Dialect::postgres; }

    // The values as libpq takes them: text, or null pointers for NULL.
    struct Parameters {
        std::vector<std::string> storage;
        std::vector<const char*> pointers;
    };
    static Parameters parameters(const std::vector<Value>& values) {
        Parameters p{std::vector<std::string>(values.size()), std::vector<const char*>(values.size(), nullptr)};
        for (std::size_t i = 0; i < values.size(); ++i) {
            if (std::holds_alternative<std::nullptr_t>(values[i])) continue;
            if (const auto* n = std::get_if<std::int64_t>(&values[i])) {
                p.storage[i] = std::to_string(*n);
            } else if (const auto* d = std::get_if<double>(&values[i])) {
                char buffer[32];
                const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
                p.storage[i].assign(buffer, ec == std::errc{} ? end : buffer);
            } else {
                p.storage[i] = std::get<std::string>(values[i]);
            }
            p.pointers[i] = p.storage[i].c_str();
        }
        return p;
    }

    [[noreturn]] void fail(const std::string& message) {
        throw HistoryError("the check history " + description_ + " cannot be used: " + message);
    }

    void each_row(std::string_view sql, const std::vector<Value>& values,
                  const std::function<void(const ResultRow&)>& handle) override {
        const std::string text = numbered_parameters(sql);
        const Parameters p = parameters(values);
        if (PQsendQueryParams(conn_, text.c_str(), static_cast<int>(p.pointers.size()), nullptr, p.pointers.data(),
                              nullptr, nullptr, 0) != 1) {
            fail(trimmed_message(PQerrorMessage(conn_)));
        }
        // One row at a time, so that a year of rows never sits in memory whole.
        PQsetSingleRowMode(conn_);
        std::optional<std::string> error;
        ResultRow row;
        // Every result is read, also after a failure, so that the connection
        // is ready for the next statement.
        while (PGresult* raw = PQgetResult(conn_)) {
            std::unique_ptr<PGresult, decltype(&PQclear)> result(raw, PQclear);
            const ExecStatusType status = PQresultStatus(raw);
            if (status == PGRES_SINGLE_TUPLE && !error) {
                const int columns = PQnfields(raw);
                row.resize(static_cast<std::size_t>(columns));
                for (int c = 0; c < columns; ++c) {
                    auto& cell = row[static_cast<std::size_t>(c)];
                    if (PQgetisnull(raw, 0, c)) {
                        cell.reset();
                    } else {
                        cell.emplace(PQgetvalue(raw, 0, c), static_cast<std::size_t>(PQgetlength(raw, 0, c)));
                    }
                }
                try {
                    handle(row);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK && status != PGRES_SINGLE_TUPLE &&
                       !error) {
                error = trimmed_message(PQresultErrorMessage(raw));
            }
        }
        if (error) fail(*error);
    }

    std::vector<ResultRow> query(std::string_view sql, const std::vector<Value>& values) override {
        const std::string text = numbered_parameters(sql);
        const Parameters p = parameters(values);
        std::vector<const char*> params = p.pointers;
        std::unique_ptr<PGresult, decltype(&PQclear)> result(
            PQexecParams(conn_, text.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                         nullptr, 0),
            PQclear);
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message =
                trimmed_message(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(conn_));
            throw HistoryError("the check history " + description_ + " cannot be used: " + message);
        }
        std::vector<ResultRow> rows;
        const int n = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        rows.reserve(static_cast<std::size_t>(n));
        for (int r = 0; r < n; ++r) {
            ResultRow row(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(result.get(), r, c)) continue;
                row[static_cast<std::size_t>(c)] =
                    std::string(PQgetvalue(result.get(), r, c), static_cast<std::size_t>(PQgetlength(result.get(), r, c)));
            }
            rows.push_back(std::move(row));
        }
        return rows;
    }

    void begin() override { query("BEGIN", {}); }
    void begin_exclusive() override {
        query("BEGIN", {});
        query(SCHEMA_LOCK, {});
    }
    void commit() override { query("COMMIT", {}); }
    void rollback() noexcept override {
        if (PQtransactionStatus(conn_) != PQTRANS_IDLE) {
            PGresult* result = PQexec(conn_, "ROLLBACK");
            PQclear(result);
        }
    }

  private:
    PGconn* conn_;
    std::string description_;
};

}  // namespace

std::unique_ptr<Database> open_postgres(const std::string& address, const std::string& description) {
    // A server that does not answer must not hold a check up: libpq waits
    // forever by default. The address may set its own connect_timeout, which
    // then wins, as later keywords do.
    const char* keywords[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {"10", address.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keywords, values, 1);
    if (conn == nullptr || PQstatus(conn) != CONNECTION_OK) {
        const std::string message = trimmed_message(conn != nullptr ? PQerrorMessage(conn) : "out of memory");
        PQfinish(conn);
        throw HistoryError("the check history " + description + " cannot be reached: " + message);
    }
    // "already exists, skipping" notices of the schema's IF NOT EXISTS are of
    // no interest to anyone.
    auto db = std::make_unique<PostgresDatabase>(conn, description);
    db->query("SET client_min_messages = warning", {});
    // A search over many days sorts its rows by time; the default 4 MB would
    // sort them on disk.
    db->query("SET work_mem = '64MB'", {});
    return db;
}

}  // namespace kestrova::history::detail

// The check history on a private PostgreSQL server, with the same checks as
// on SQLite, and both back ends written by four processes at once.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "core/history/database.hpp"
#include "core/history/history.hpp"
#include "history_records.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/postgres_server.hpp"
#include "support/temp_dir.hpp"

// g++ 12 warns about every field a designated initializer leaves at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::PostgresServer;
using testing::TempDir;

// A fixed check date keeps the sample certificate's expiry verdicts the same on whatever day the
// test runs.
const Date CHECK_DATE{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};

// Skips the current test with the server helper's reason when no PostgreSQL server can be started.
// The bare if lets the macro stand as one statement followed by a semicolon.
#define SKIP_WITHOUT_POSTGRES()                                                       \
    if (const auto reason = PostgresServer::unavailable_reason()) GTEST_SKIP() << *reason

// Writes one check and then its stamp event to both an SQLite file and a PostgreSQL database.
// Every query must then give the same rows, in the same order, from both.
TEST(postgres_history, a_check_is_found_summarised_and_stamped_as_on_sqlite) {
    SKIP_WITHOUT_POSTGRES();
    TempDir dir;
    testing::CocFixture coc = testing::sample_coc();
    coc.customer = "100063";
    // This batch and its neighbour hold single quotes, a double quote and SQL punctuation. Both
    // back ends must store them as values and find them again by exact match.
    coc.items[1].materials[1].batches[1] = {"7700711');DROP--", "R\"1", "Sealtech Components",
                                            "01/01/2027"};
    // The apostrophe in the file name goes into the stored file path, so quoting must hold there
    // too.
    testing::write_coc(coc, dir / "it's.pdf");
    // OcrMode::never reads the text layer only; front() is the result for the one file given.
    const FileCheck check =
        run_checks({dir / "it's.pdf"}, CHECK_DATE, CustomerBook::defaults(), std::nullopt, OcrMode::never).front();
    // The error text is dereferenced only when the check did not pass.
    ASSERT_TRUE(check.ok()) << *check.error;

    const PostgresServer server;
    const std::string sqlite = (dir / "store" / "history.sqlite").string();
    // new_database gives an address string that serves as the history location; the description
    // check below expects that same string back.
    const std::string postgres = server.new_database("site");
    CheckLogContext context;
    context.mode = "agent";
    // A real file at the stamped path; the search below expects its absolute path as the stamped
    // copy.
    testing::write_file(dir / "it's - CHECKED.pdf", "stamped");
    for (const std::string& location : {sqlite, postgres}) {
        // A returned nullopt means the write succeeded; otherwise the value is a failure text,
        // printed with the location.
        ASSERT_EQ(record_check_history(check, context, location), std::nullopt) << location;
        // The stamp event uses a copy, so the next location's check event is written with the
        // plain context.
        CheckLogContext stamp = context;
        stamp.event = "stamp";
        stamp.stamped = dir / "it's - CHECKED.pdf";
        ASSERT_EQ(record_check_history(check, stamp, location), std::nullopt) << location;
    }
    const HistoryStore lite = HistoryStore::open(sqlite);
    const HistoryStore site = HistoryStore::open(postgres);
    // Opening brings the database to the current schema version.
    EXPECT_EQ(site.schema_version(), HISTORY_SCHEMA_VERSION);
    EXPECT_EQ(site.description(), postgres);

    // Covers an empty filter, both quoted batch numbers, a vendor given in other letter case, an
    // any-field search with a row limit, and date bounds on either side of the time of writing.
    const HistoryQuery queries[] = {
        {},
        {.batch = "7700711');DROP--"},
        {.batch = "R\"1"},
        {.material = "1004410", .vendor = "SEALTECH components"},
        {.any = "3029895", .limit = 3},
        {.any = "sealtech components"},
        {.batch = "5527104", .from = local_date(std::chrono::system_clock::now())},
        {.document = "3029895", .to = Date{std::chrono::year{2001}, std::chrono::month{1}, std::chrono::day{1}}},
    };
    // Compares row by row, so both back ends must also sort their results the same way.
    for (std::size_t i = 0; i < std::size(queries); ++i) {
        const auto a = lite.search(queries[i]);
        const auto b = site.search(queries[i]);
        ASSERT_EQ(a.size(), b.size()) << "query " << i;
        for (std::size_t r = 0; r < a.size(); ++r) {
            EXPECT_EQ(a[r].row, b[r].row) << "query " << i << " row " << r;
            EXPECT_EQ(a[r].time, b[r].time);
            EXPECT_EQ(a[r].file, b[r].file);
            EXPECT_EQ(a[r].stamped_copy, b[r].stamped_copy);
            EXPECT_EQ(a[r].customer_text(), b[r].customer_text());
        }
    }
    EXPECT_EQ(site.search({.batch = "7700711');DROP--"}).at(0).stamped_copy,
              fs::absolute(dir / "it's - CHECKED.pdf").string());
    // The sample certificate names three vendors; the summaries must match across the two back
    // ends.
    EXPECT_EQ(lite.vendors({}), site.vendors({}));
    EXPECT_EQ(site.vendors({}).size(), 3u);
}

TEST(postgres_history, an_older_schema_is_migrated_a_newer_refused_and_a_missing_server_reported) {
    SKIP_WITHOUT_POSTGRES();
    const PostgresServer server;
    const std::string address = server.new_database("old");
    // open_at_version builds a store at schema 1 so that the next plain open has a migration to
    // run.
    ASSERT_EQ(HistoryStore::open_at_version(address, 1).schema_version(), 1);
    HistoryStore store = HistoryStore::open(address);
    EXPECT_EQ(store.schema_version(), HISTORY_SCHEMA_VERSION);
    // record returns true once the check is stored, and the vendor search finds it with the name
    // given in upper case.
    EXPECT_TRUE(store.record(testing::history_record_with({{"Acme", "1", Status::ok, 10}})));
    EXPECT_EQ(store.search({.vendor = "ACME"}).size(), 1u);

    const std::string newer = server.new_database("newer");
    {
        HistoryStore::open(newer);
        // A raw connection sets a schema version this build cannot know.
        auto db = history::detail::open_postgres(newer, newer);
        db->query("UPDATE kestrova_schema SET version = 99");
    }
    // The refusal names the address, the stored version and the highest known version, and says
    // the data is left untouched.
    EXPECT_THROW_MSG(HistoryStore::open(newer), HistoryError,
                     "the check history " + newer +
                         " was written by a newer Tarvik Kestrova (schema 99, this one knows up to 2); it is left as it is");

    // The host is a socket folder that does not exist, so no server can answer.
    const std::string gone = "postgresql:///none?host=" + (server.root() / "no-such-folder").string() + "&user=kestrova";
    // Not being able to reach the server comes back as a returned failure text, not as an
    // exception.
    const auto failure = record_check_history(FileCheck{}, CheckLogContext{.mode = "agent"}, gone);
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("the check history " + gone + " cannot be reached: ")) << *failure;
}

// Four processes record 200 checks each, every one in its own connection and
// transaction as a live check does: 800 checks, every batch row once.
void write_from_four_processes(const std::string& location) {
    { HistoryStore::open(location); }
    // The parent waits on each of these children.
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        // Each child forks after the schema was created above and writes through its own
        // connections.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // Child exit codes are 0 for all written, 1 for a thrown error and 2 for a false from
        // record. The loop stops at the first failure, and _exit skips the parent's test teardown.
        if (pid == 0) {
            int code = 0;
            for (int i = 0; i < 200 && code == 0; ++i) {
                // Names like "2-17" are unique across children. The -a and -b suffixes give two
                // batch rows per check.
                const std::string batch = std::to_string(p) + "-" + std::to_string(i);
                try {
                    // A fresh store for each check, so the children contend for the database on
                    // every write.
                    HistoryStore store = HistoryStore::open(location);
                    CheckRecord r = testing::history_record_with(
                        {{"Acme", batch + "-a", Status::ok, 100}, {"Zeta", batch + "-b", Status::expired, -1}},
                        Verdict::attention, "p" + std::to_string(p));
                    if (!store.record(r)) code = 2;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "writer %d, check %d: %s\n", p, i, e.what());
                    code = 1;
                }
            }
            ::_exit(code);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        // Only a clean exit with code 0 counts as a writer that lost nothing.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a writer failed on " << location;
    }
    const HistoryStore store = HistoryStore::open(location);
    const auto rows = store.search({});
    // Four processes times 200 checks gives 800 checks; at two batches each, that is 1600 rows.
    EXPECT_EQ(rows.size(), 1600u);
    std::set<std::string> batches;
    for (const auto& r : rows) batches.insert(r.row.batch_no);
    // As many distinct batch numbers as rows, so no check was written twice.
    EXPECT_EQ(batches.size(), 1600u);
    const auto vendors = store.vendors({});
    // Acme and Zeta. The checks take the first as the vendor with 800 certificates and the second
    // as the one with 800 expired batches.
    ASSERT_EQ(vendors.size(), 2u);
    EXPECT_EQ(vendors[0].certificates, 800u);
    EXPECT_EQ(vendors[1].expired, 800u);
}

TEST(history_concurrency, four_processes_lose_and_double_nothing_on_sqlite) {
    TempDir dir;
    write_from_four_processes((dir / "store" / "history.sqlite").string());
}

TEST(history_concurrency, four_processes_lose_and_double_nothing_on_postgresql) {
    SKIP_WITHOUT_POSTGRES();
    const PostgresServer server;
    write_from_four_processes(server.new_database("busy"));
}

}  // namespace
}  // namespace kestrova

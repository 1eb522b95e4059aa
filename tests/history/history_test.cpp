// The check history on SQLite, in this process: what a check leaves, every
// search, the vendor summary, stamps, migrations, a locked and a damaged store,
// and the rebuild from the check log.

#include "core/history/history.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/history/database.hpp"
#include "support/coc_fixture.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "history_records.hpp"

// Queries are written with designated initializers; g++ 12 warns about every
// field they leave at its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kestrova {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

const Date CHECK_DATE{std::chrono::year{2026}, std::chrono::month{12}, std::chrono::day{16}};

std::vector<std::string> batches_of(const std::vector<HistoryRow>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.row.batch_no);
    return out;
}

class History : public ::testing::Test {
  protected:
    void SetUp() override {
        testing::CocFixture coc = testing::sample_coc();
        coc.customer = "100063";
        testing::write_coc(coc, dir_ / "pass.pdf");
        location_ = (dir_ / "store" / "history.sqlite").string();
    }
    FileCheck check_of(const fs::path& file) {
        return run_checks({file}, CHECK_DATE, CustomerBook::defaults(), std::nullopt, OcrMode::never).front();
    }
    TempDir dir_;
    std::string location_;
};

TEST_F(History, a_check_is_found_by_each_of_its_traces) {
    const FileCheck check = check_of(dir_ / "pass.pdf");
    CheckLogContext context;
    context.mode = "window";
    ASSERT_EQ(record_check_history(check, context, location_), std::nullopt);

    const HistoryStore store = HistoryStore::open(location_);
    const auto all = store.search({});
    ASSERT_EQ(all.size(), 14u);  // 12 batch rows over two items and the items' own dates
    const HistoryRow& first = all.front();
    EXPECT_EQ(first.document_no, "3029895");
    EXPECT_EQ(first.customer_text(), "Quorin (100063)");
    EXPECT_EQ(first.verdict, Verdict::pass);
    EXPECT_EQ(first.mode, "window");
    EXPECT_EQ(first.file, fs::absolute(dir_ / "pass.pdf").string());
    EXPECT_EQ(first.row, (HistoryBatchRow{"4410021", "SN-2611-0042", "WO-58213", "1002345",
                                          "Aluminium alloy bar 6082-T6", "20451871", "L 2231",
                                          "Aluminios del Norte S.L.", Date{std::chrono::year{2028}, std::chrono::month{6},
                                                                          std::chrono::day{30}},
                                          562, Status::ok}));

    struct Case {
        const char* name;
        HistoryQuery query;
        std::vector<std::string> batches;
    };
    const Case cases[] = {
        {"batch listed under both items", {.batch = "5527104"}, {"5527104", "5527104"}},
        {"supplier batch", {.batch = "NB-88342"}, {"61200457"}},
        {"material", {.material = "1002346"}, {"71002233", "71002234", "71002235", "71002236"}},
        {"vendor in another case", {.vendor = "SEALTECH COMPONENTS"}, {"5527104", "5527105", "5527104"}},
        {"vendor and material", {.material = "1004410", .vendor = "sealtech components"}, {"5527104", "5527105", "5527104"}},
        {"document", {.document = "3029895"}, batches_of(all)},
        {"any: supplier batch", {.any = "P 4472"}, {"71002234"}},
        {"any: document", {.any = "3029895", .limit = 2}, {"20451871", "20451872"}},
        {"any: vendor", {.any = "fijaciones levante s.a."}, {"71002233", "71002234", "71002235"}},
        {"part of a number is no match", {.batch = "552710"}, {}},
        {"days before the check", {.to = Date{std::chrono::year{2000}, std::chrono::month{1}, std::chrono::day{1}}}, {}},
        {"the day of the check", {.batch = "88812", .from = local_date(std::chrono::system_clock::now()),
                                  .to = local_date(std::chrono::system_clock::now())}, {"88812"}},
    };
    for (const Case& c : cases) EXPECT_EQ(batches_of(store.search(c.query)), c.batches) << c.name;
}

TEST_F(History, quotes_and_sql_in_names_are_stored_and_found_as_text) {
    const std::string batch = "7700711'); DROP TABLE checks; --";
    CheckRecord r = testing::history_record_with({{"Vendor \"Q\" O'Neil", batch, Status::ok, 30}});
    r.file = "/tmp/it's \"a\" file; DELETE FROM batch_rows.pdf";
    r.document_no = "' OR '1'='1";
    HistoryStore store = HistoryStore::open(location_);
    ASSERT_TRUE(store.record(r));
    ASSERT_TRUE(store.record(testing::history_record_with({{"Other", "1", Status::ok, 30}})));

    const auto found = store.search({.batch = batch});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, r.file);
    EXPECT_EQ(found[0].row.vendor, "Vendor \"Q\" O'Neil");
    EXPECT_EQ(store.search({.document = "' OR '1'='1"}).size(), 1u);
    EXPECT_EQ(store.search({.any = "vendor \"q\" o'neil"}).size(), 1u);
    EXPECT_EQ(store.search({}).size(), 2u);
}

TEST_F(History, a_record_is_kept_once_by_its_key) {
    HistoryStore store = HistoryStore::open(location_);
    const CheckRecord r = testing::history_record_with({{"V", "1", Status::ok, 30}});
    EXPECT_TRUE(store.record(r));
    EXPECT_FALSE(store.record(r));
    EXPECT_EQ(store.search({}).size(), 1u);
}

TEST_F(History, vendor_summary_counts_certificates_batches_and_the_median_on_arrival) {
    HistoryStore store = HistoryStore::open(location_);
    store.record(testing::history_record_with(
        {{"Acme", "1", Status::expired, -3}, {"Acme", "2", Status::below_threshold, 20}, {"Zeta", "3", Status::ok, 400}},
        Verdict::attention));
    store.record(testing::history_record_with({{"Acme", "4", Status::ok, 100}, {"Acme", "5", Status::ok, 200}}));
    store.record(testing::history_record_with({{"Acme", "6", Status::ok, std::nullopt}}));

    const auto vendors = store.vendors({});
    ASSERT_EQ(vendors.size(), 2u);
    // Acme: days -3, 20, 100, 200 (the row without a date has no days): median 60.
    EXPECT_EQ(vendors[0], (VendorSummary{"Acme", 3, 5, 1, 1, 1, 60.0}));
    EXPECT_EQ(vendors[1], (VendorSummary{"Zeta", 1, 1, 0, 0, 1, 400.0}));
    EXPECT_TRUE(store.vendors({.from = Date{std::chrono::year{2999}, std::chrono::month{1}, std::chrono::day{1}}})
                    .empty());
}

TEST_F(History, a_stamp_names_its_copy_on_the_check_it_came_from) {
    const FileCheck check = check_of(dir_ / "pass.pdf");
    CheckLogContext context;
    context.mode = "window";
    ASSERT_EQ(record_check_history(check, context, location_), std::nullopt);
    testing::write_file(dir_ / "pass - CHECKED.pdf", "stamped");
    context.event = "stamp";
    context.stamped = dir_ / "pass - CHECKED.pdf";
    ASSERT_EQ(record_check_history(check, context, location_), std::nullopt);

    const auto rows = HistoryStore::open(location_).search({.batch = "88812"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].stamped_copy, fs::absolute(dir_ / "pass - CHECKED.pdf").string());
}

TEST_F(History, an_older_store_is_migrated_with_its_checks) {
    ASSERT_EQ(HistoryStore::open_at_version(location_, 1).schema_version(), 1);
    {
        // A check as the first schema held it: no folded vendor yet.
        std::optional<std::string> aside;
        auto db = history::detail::open_sqlite(location_, std::chrono::milliseconds(1000), aside);
        db->query("INSERT INTO checks (id, check_key, checked_at, checked_utc, checked_day, user_name, host, mode, "
                  "event, file, threshold_source) VALUES (7, 'k', '2026-12-16T09:41:07+01:00', 0, '2026-12-16', "
                  "'amoreno', 'desk', 'agent', 'check', '/spool/a.pdf', 'none')");
        db->query("INSERT INTO batch_rows (check_id, position, item_code, serial, work_order, material_code, "
                  "material_description, batch_no, supplier_batch_no, vendor, status) VALUES (7, 0, '4410021', '', "
                  "'', '1004410', 'O-ring', '5527104', 'NB-88341', 'Sealtech Components', 'OK')");
    }
    const HistoryStore store = HistoryStore::open(location_);
    EXPECT_EQ(store.schema_version(), HISTORY_SCHEMA_VERSION);
    // The vendor fold that version 2 added was filled for the old rows.
    const auto rows = store.search({.vendor = "SEALTECH components"});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].row.supplier_batch_no, "NB-88341");
    EXPECT_EQ(rows[0].user, "amoreno");
}

TEST_F(History, a_store_of_a_newer_version_is_refused_and_left_alone) {
    { HistoryStore::open(location_); }
    {
        std::optional<std::string> aside;
        auto db = history::detail::open_sqlite(location_, std::chrono::milliseconds(1000), aside);
        db->query("UPDATE kestrova_schema SET version = 99");
    }
    EXPECT_THROW_MSG(HistoryStore::open(location_), HistoryError,
                     "the check history " + location_ +
                         " was written by a newer Tarvik Kestrova (schema 99, this one knows up to 2); it is left as it is");
}

TEST_F(History, a_damaged_file_is_set_aside_and_reported_never_emptied) {
    fs::create_directories(dir_ / "store");
    const std::string garbage(5000, 'x');
    testing::write_file(location_, garbage);
    const FileCheck check = check_of(dir_ / "pass.pdf");
    const auto failure = record_check_history(check, CheckLogContext{.mode = "agent"}, location_);
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("the check history " + location_ + " was damaged (file is not a database); it was set aside as " +
                            location_ + ".damaged-"),
              std::string::npos)
        << *failure;
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(dir_ / "store")) {
        if (entry.path().filename().string().starts_with("history.sqlite.damaged-")) aside.push_back(entry.path());
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(testing::read_file(aside[0]), garbage);
    // The check itself went into the new store.
    EXPECT_EQ(HistoryStore::open(location_).search({}).size(), 14u);
}

TEST_F(History, a_locked_store_gives_up_with_a_clear_message_and_never_stops_the_check) {
    { HistoryStore::open(location_); }
    std::optional<std::string> aside;
    auto holder = history::detail::open_sqlite(location_, std::chrono::milliseconds(100), aside);
    holder->begin();
    HistoryStore store = HistoryStore::open(location_, {.busy_timeout = std::chrono::milliseconds(200)});
    try {
        store.record(testing::history_record_with({{"V", "1", Status::ok, 1}}));
        FAIL() << "a locked store took a record";
    } catch (const HistoryError& e) {
        EXPECT_NE(std::string(e.what()).find("the check history " + location_ + " is locked by another program"),
                  std::string::npos)
            << e.what();
    }
    holder->rollback();
    EXPECT_TRUE(store.record(testing::history_record_with({{"V", "1", Status::ok, 1}})));
}

TEST_F(History, a_store_that_cannot_be_made_is_a_message_not_an_exception) {
    testing::write_file(dir_ / "file", "in the way");
    const auto failure =
        record_check_history(check_of(dir_ / "pass.pdf"), CheckLogContext{.mode = "agent"}, (dir_ / "file" / "h.sqlite").string());
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->starts_with("the check history " + (dir_ / "file" / "h.sqlite").string() + " cannot be created"))
        << *failure;
}

TEST_F(History, the_store_is_private_to_its_user) {
    HistoryStore::open(location_);
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(location_.c_str(), &file), 0);
    ASSERT_EQ(::stat((dir_ / "store").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // A link in place of the file is never followed, nor a folder that every
    // user can write to used.
    fs::remove(location_);
    fs::create_symlink(dir_ / "pass.pdf", location_);
    EXPECT_THROW(HistoryStore::open(location_), HistoryError);
    fs::create_directories(dir_ / "open");
    fs::permissions(dir_ / "open", fs::perms::all);
    EXPECT_THROW_MSG(HistoryStore::open((dir_ / "open" / "h.sqlite").string()), HistoryError,
                     "the check history " + (dir_ / "open" / "h.sqlite").string() + " cannot be created: " +
                         "the folder " + (dir_ / "open").string() + " is not private: every user may write into it");
}

TEST(history_location, follows_the_environment_then_the_setting_and_keeps_passwords_out) {
    Settings settings;
    {
        testing::ScopedEnv env(HISTORY_ENV, std::nullopt);
        EXPECT_EQ(history_location(settings), default_history_path().string());
        settings.history_database = "postgresql://qa@db.site/kestrova";
        EXPECT_EQ(history_location(settings), "postgresql://qa@db.site/kestrova");
        settings.history_database = "postgresql://qa:secret@db.site/kestrova";
        EXPECT_THROW(history_location(settings), HistoryError);
        settings.history_database = "postgresql://db.site/kestrova?user=qa&password=secret";
        EXPECT_THROW(history_location(settings), HistoryError);
    }
    testing::ScopedEnv env(HISTORY_ENV, "/elsewhere/h.sqlite");
    EXPECT_EQ(history_location(settings), "/elsewhere/h.sqlite");
    EXPECT_EQ(without_password("postgresql://qa:secret@db.site/k?sslmode=require&password=x"),
              "postgresql://qa@db.site/k?sslmode=require");
}

TEST_F(History, a_rebuild_from_the_log_gives_the_same_answers_and_replaces_rather_than_doubles) {
    const fs::path log = dir_ / "checks.jsonl";
    testing::write_file(dir_ / "broken.pdf", "not a PDF\n");
    for (const char* name : {"pass.pdf", "broken.pdf"}) {
        const FileCheck check = check_of(dir_ / name);
        CheckLogContext context;
        context.mode = "print-job";
        context.check_date = CHECK_DATE;
        ASSERT_EQ(append_check_log(check, context, log), std::nullopt);
        ASSERT_EQ(record_check_history(check, context, location_), std::nullopt);
    }
    {
        std::ofstream(log, std::ios::app) << "{\"time\": cut short\n";
    }
    const auto before = HistoryStore::open(location_).search({});

    HistoryStore store = HistoryStore::open(location_);
    for (int round = 0; round < 2; ++round) {
        const RebuildOutcome outcome = rebuild_history(store, CustomerBook::defaults(), OcrMode::never, log);
        EXPECT_EQ(outcome.checks, 2u);
        EXPECT_EQ(outcome.without_rows, 0u);
        EXPECT_EQ(outcome.damaged_lines, 1u);
    }
    const auto after = store.search({});
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].row, before[i].row);
        EXPECT_EQ(after[i].time, before[i].time);
        EXPECT_EQ(after[i].file, before[i].file);
        EXPECT_EQ(after[i].customer_text(), before[i].customer_text());
    }
    // A file changed since its check keeps its check, without rows.
    testing::write_file(dir_ / "pass.pdf", "changed");
    const RebuildOutcome changed = rebuild_history(store, CustomerBook::defaults(), OcrMode::never, log);
    EXPECT_EQ(changed.without_rows, 1u);
    EXPECT_TRUE(store.search({}).empty());
}

}  // namespace
}  // namespace kestrova

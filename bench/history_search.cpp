// The check history of a busy site's year: 50,000 checks with 30 batch and
// item date rows each (1.5 million rows), written by 50 inspectors, 400
// vendors and 6,000 materials, then searched the ways inspectors search. The
// same searches on SQLite (a file in a temporary folder) and on PostgreSQL (a
// private server started here, or the address in KESTROVA_BENCH_POSTGRES).
// Target: every search within 100 ms on both.
//
//   build/bench/history_search                               both back ends
//   build/bench/history_search --benchmark_filter=sqlite     one of them
// Filling takes a few minutes per back end; KESTROVA_BENCH_CHECKS makes the
// store smaller for a quick look, and a store named by KESTROVA_BENCH_SQLITE
// or KESTROVA_BENCH_POSTGRES is filled only when it is empty, so that it can
// be measured again without filling it again.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <random>

#include "core/history/history.hpp"
#include "support/postgres_server.hpp"
#include "smoke.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono;
using kestrova::CheckRecord;
using kestrova::Date;
using kestrova::HistoryBatchRow;
using kestrova::HistoryQuery;
using kestrova::HistoryStore;

// In make_check every tenth row (k % 10 == 9) is an item date row, so each check holds three items
// of nine material rows and one date row.
constexpr int ROWS_PER_CHECK = 30;
constexpr int INSPECTORS = 50;
constexpr int VENDORS = 400;
constexpr int MATERIALS = 6000;
// The batch a supplier recalls: delivered in 25 checks spread over the year.
constexpr const char* RECALLED = "7700711";
// Check i carries the recalled batch in its first row when i % 2000 == 7: with 50,000 checks these
// are checks 7, 2007, ..., 48007.
constexpr int RECALLED_EVERY = 2000;

const Date FIRST_DAY = year{2026} / January / day{1};

std::size_t checks_wanted() {
    // The variable wins over the smoke run; atol gives 0 for text that is not a number, and then
    // fill writes no checks.
    if (const char* n = std::getenv("KESTROVA_BENCH_CHECKS")) return static_cast<std::size_t>(std::atol(n));
    return kestrova::bench::smoke_run() ? 500 : 50000;
}

// Names are written in mixed case; query_named looks for vendor 17 in lower and in upper case.
std::string vendor_name(int v) { return "Vendor " + std::to_string(v) + " S.L."; }

// Check `i` of the year, in time order.
CheckRecord make_check(std::size_t i, std::size_t total, std::mt19937& random) {
    CheckRecord r;
    // Spreads the checks evenly over the year: with 50,000 checks, check 25,000 falls on day
    // 25,000 * 365 / 50,000 = 182, and i < total keeps the day below 365.
    const int day = static_cast<int>(i * 365 / total);
    // The time of day starts at 07:00 and adds up to 35,999 seconds, so it stays between 07:00:00
    // and 16:59:59 of that day.
    const auto when = sys_days{FIRST_DAY} + days{day} + hours{7} + seconds{static_cast<int>(i % 36000)};
    r.key = "bench-" + std::to_string(i);
    r.day = Date{floor<days>(when)};
    // Seconds since midnight of the check's day, split below into hours, minutes and seconds.
    const auto secs = duration_cast<seconds>(when - floor<days>(when)).count();
    char time[64];
    std::snprintf(time, sizeof time, "%04d-%02u-%02uT%02lld:%02lld:%02lld+00:00", static_cast<int>(r.day.year()),
                  static_cast<unsigned>(r.day.month()), static_cast<unsigned>(r.day.day()),
                  static_cast<long long>(secs / 3600), static_cast<long long>(secs / 60 % 60),
                  static_cast<long long>(secs % 60));
    r.time = time;
    // User and host both come from i % 50, so each inspector always works at the same desk; fill
    // relies on this when it hands one user and desk pair all of that inspector's checks.
    r.user = "inspector" + std::to_string(i % INSPECTORS);
    r.host = "desk" + std::to_string(i % INSPECTORS);
    r.mode = i % 3 == 0 ? "window" : "agent";
    r.file = "/home/" + r.user + "/CoC/CoC " + std::to_string(3000000 + i) + ".pdf";
    r.sha256 = std::string(64, 'a');
    r.document_no = std::to_string(3000000 + i);
    r.document_date = r.day;
    r.customer_no = "100063";
    r.customer_name = "Quorin";
    r.check_date = r.day;
    r.threshold_days = 90;
    r.threshold_source = "customer list";
    r.source = "text";
    r.stamped_copy = "/home/" + r.user + "/Documents/CoC " + *r.document_no + " - CHECKED.pdf";
    // The distributions are made per call but draw from the shared generator, so the data depends
    // on the order of the calls; fill makes the checks in order from i = 0.
    std::uniform_int_distribution<int> vendor(0, VENDORS - 1), material(0, MATERIALS - 1), days_left(-20, 900);
    std::uniform_int_distribution<long> batch(10000000, 99999999);
    bool attention = false;
    for (int k = 0; k < ROWS_PER_CHECK; ++k) {
        HistoryBatchRow row;
        // Item code and serial change every ten rows (k / 10 is 0, 1 or 2), once per item.
        row.item_code = std::to_string(4410000 + k / 10);
        row.serial = "SN-" + std::to_string(i) + "-" + std::to_string(k / 10);
        row.work_order = "WO-" + std::to_string(58000 + i % 1000);
        // Date rows carry no material, batch or vendor.
        if (k % 10 == 9) {
            row.material_description = "(item exp date)";
        } else {
            const int m = material(random);
            row.material_code = std::to_string(1000000 + m);
            row.material_description = "Material " + std::to_string(m);
            // Random batch numbers have eight digits, the recalled one seven, so no random batch
            // equals it.
            row.batch_no = (k == 0 && i % RECALLED_EVERY == 7) ? RECALLED : std::to_string(batch(random));
            // No zero padding: "L 123456", searched in query_named, matches only rows whose draw
            // gave exactly that remainder.
            row.supplier_batch_no = "L " + std::to_string(batch(random) % 1000000);
            row.vendor = vendor_name(vendor(random));
        }
        row.days_left = days_left(random);
        row.expiry = Date{sys_days{r.day} + days{*row.days_left}};
        // Fewer than 0 days left is expired, 0 to 90 is below the 90-day threshold set above, more
        // is ok.
        row.status = *row.days_left < 0    ? kestrova::Status::expired
                     : *row.days_left <= 90 ? kestrova::Status::below_threshold
                                            : kestrova::Status::ok;
        // Any row that is not ok, date rows included, makes the whole check need attention.
        attention = attention || row.status != kestrova::Status::ok;
        r.rows.push_back(std::move(row));
    }
    r.verdict = attention ? kestrova::Verdict::attention : kestrova::Verdict::pass;
    return r;
}

// Fills the store one inspector's checks at a time, each inspector in one
// transaction (replace_checks_of), so that the filling does not wait for a
// disk flush per check.
void fill(HistoryStore& store) {
    const std::size_t total = checks_wanted();
    // A fixed seed gives the same data in every run and on both back ends.
    std::mt19937 random(20261216);
    std::vector<std::vector<CheckRecord>> by_inspector(INSPECTORS);
    // All checks are built in memory before the clock starts, so the seconds reported cover only
    // the writes to the store.
    for (std::size_t i = 0; i < total; ++i) by_inspector[i % INSPECTORS].push_back(make_check(i, total, random));
    const auto start = steady_clock::now();
    for (int u = 0; u < INSPECTORS; ++u) {
        store.replace_checks_of("inspector" + std::to_string(u), "desk" + std::to_string(u), by_inspector[static_cast<std::size_t>(u)]);
    }
    std::cerr << store.description() << ": " << total << " checks, " << total * ROWS_PER_CHECK << " rows written in "
              << duration_cast<seconds>(steady_clock::now() - start).count() << " s\n";
}

// Members are destroyed in reverse order, so the store is closed before its folder or server goes
// away.
struct Backend {
    std::unique_ptr<kestrova::testing::TempDir> dir;
    std::unique_ptr<kestrova::testing::PostgresServer> server;
    std::unique_ptr<HistoryStore> store;
};

HistoryStore& store_for(const std::string& name) {
    // The static map keeps each back end open and filled across all benchmarks of the run, so a
    // store is filled at most once per name in a process.
    static std::map<std::string, Backend> backends;
    Backend& b = backends[name];
    if (!b.store) {
        std::string location;
        // A file named by KESTROVA_BENCH_SQLITE outlives the run; without it the database lives in
        // a temporary folder.
        if (name == "sqlite" && std::getenv("KESTROVA_BENCH_SQLITE") != nullptr) {
            location = std::getenv("KESTROVA_BENCH_SQLITE");
        } else if (name == "sqlite") {
            b.dir = std::make_unique<kestrova::testing::TempDir>();
            location = (b.dir->path() / "history.sqlite").string();
        } else if (const char* address = std::getenv("KESTROVA_BENCH_POSTGRES")) {
            location = address;
        } else {
            b.server = std::make_unique<kestrova::testing::PostgresServer>();
            location = b.server->new_database("bench");
        }
        b.store = std::make_unique<HistoryStore>(HistoryStore::open(location));
        // A one-row search with nothing set shows whether the store holds anything; only an empty
        // store is filled, so a store filled earlier is measured as it is.
        HistoryQuery any;
        any.limit = 1;
        if (b.store->search(any).empty()) fill(*b.store);
    }
    return *b.store;
}

HistoryQuery query_named(const std::string& what) {
    HistoryQuery q;
    const Date june = year{2026} / June / day{1};
    // Each name sets only the fields it tests; a name not listed gives a query with nothing set.
    if (what == "recalled_batch") q.batch = RECALLED;
    if (what == "supplier_batch") q.batch = "L 123456";
    if (what == "material") q.material = "1004410";
    if (what == "document") q.document = "3024680";
    if (what == "vendor_one_month") {
        // Differs in case from "Vendor 17 S.L." as vendor_name writes it.
        q.vendor = "vendor 17 s.l.";
        q.from = june;
        // June 1 plus 29 days is June 30.
        q.to = Date{sys_days{june} + days{29}};
    }
    if (what == "vendor_year_first_500") {
        q.vendor = "VENDOR 17 S.L.";
        q.limit = 500;
    }
    if (what == "window_field_batch") {
        q.any = RECALLED;
        q.limit = 5000;
    }
    if (what == "window_default_year") {  // the History dialog as it opens
        // FIRST_DAY plus 364 days is the last day of 2026; the range reaches back one year from
        // it.
        q.from = Date{sys_days{FIRST_DAY} + days{364}} - years{1};
        q.to = Date{sys_days{FIRST_DAY} + days{364}};
        q.limit = 5000;
    }
    if (what == "one_day") {
        q.from = june;
        q.to = june;
    }
    return q;
}

void BM_search(benchmark::State& state, const std::string& backend, const std::string& what) {
    HistoryStore& store = store_for(backend);
    const HistoryQuery q = query_named(what);
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = store.search(q).size();
        // Only the row count of the last iteration is kept, for the counter below.
        benchmark::DoNotOptimize(rows);
    }
    state.counters["rows"] = static_cast<double>(rows);
}

void BM_vendors(benchmark::State& state, const std::string& backend, int days_covered) {
    HistoryStore& store = store_for(backend);
    HistoryQuery q;
    q.from = year{2026} / June / day{1};
    // days_covered - 1 because both ends are days of the range: 7 gives June 1 to June 7.
    q.to = Date{sys_days{*q.from} + days{days_covered - 1}};
    std::size_t vendors = 0;
    for (auto _ : state) {
        vendors = store.vendors(q).size();
        benchmark::DoNotOptimize(vendors);
    }
    state.counters["vendors"] = static_cast<double>(vendors);
}

void register_all() {
    // Registered at run time because each name joins back end and search: 2 back ends times 9
    // searches and 3 vendor ranges, 24 benchmarks.
    for (const std::string backend : {"sqlite", "postgres"}) {
        for (const std::string what : {"recalled_batch", "supplier_batch", "material", "document", "vendor_one_month",
                                       "vendor_year_first_500", "window_field_batch", "window_default_year", "one_day"}) {
            benchmark::RegisterBenchmark(("BM_search/" + backend + "/" + what).c_str(), BM_search, backend, what)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
        for (const int covered : {7, 30, 365}) {
            benchmark::RegisterBenchmark(("BM_vendors/" + backend + "/" + std::to_string(covered) + "_days").c_str(),
                                         BM_vendors, backend, covered)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Registration comes before Initialize so that --benchmark_filter can select these benchmarks.
    register_all();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// run_checks plus stamp_checked_copy of a generated 3-page certificate: the
// whole road from a PDF file to its stamped copy.

#include <benchmark/benchmark.h>

#include "core/controller/controller.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace std::chrono;

void BM_check_and_stamp_3_pages(benchmark::State& state) {
    kestrova::testing::TempDir dir;
    auto fix = kestrova::testing::sample_coc();
    fix.rows_per_page = 12;  // three pages
    const auto pdf = dir / "coc.pdf";
    kestrova::testing::write_coc(fix, pdf);
    const kestrova::CustomerBook book = kestrova::CustomerBook::defaults();
    // The check date is fixed so that the days left, and with them the status of each row and the
    // verdict, come out the same in every run.
    const kestrova::Date date = year{2026} / December / day{16};
    for (auto _ : state) {
        // The call gets one file, so front() is its only result; OcrMode::never keeps the
        // recogniser out of the timing for this text certificate.
        auto checks = kestrova::run_checks({pdf}, date, book, std::nullopt, kestrova::OcrMode::never);
        // Every iteration writes over the same out.pdf in the temporary folder.
        auto written = kestrova::stamp_checked_copy(checks.front(), "Inspector", {}, dir / "out.pdf");
        benchmark::DoNotOptimize(written);
    }
    // The page count comes from laying out the same fixture, not from reading the written file.
    state.counters["pages"] = static_cast<double>(kestrova::testing::layout_coc(fix).size());
}

// Same file as above, but run_checks runs once before the loop and only stamp_checked_copy is
// timed, so the gap between the two benchmarks is the cost of the checks.
void BM_stamp_only_3_pages(benchmark::State& state) {
    kestrova::testing::TempDir dir;
    auto fix = kestrova::testing::sample_coc();
    fix.rows_per_page = 12;
    const auto pdf = dir / "coc.pdf";
    kestrova::testing::write_coc(fix, pdf);
    const auto check =
        kestrova::run_checks({pdf}, year{2026} / December / day{16}, kestrova::CustomerBook::defaults(),
                             std::nullopt, kestrova::OcrMode::never)
            .front();
    for (auto _ : state) {
        auto written = kestrova::stamp_checked_copy(check, "Inspector", {}, dir / "out.pdf");
        benchmark::DoNotOptimize(written);
    }
}

}  // namespace

BENCHMARK(BM_check_and_stamp_3_pages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_stamp_only_3_pages)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

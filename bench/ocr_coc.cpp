// The OCR double reading of a 2-page picture certificate against the bare
// time of the recogniser on the same four page images (two pages drawn at 200
// and at 300 dpi) run one after another. The two are measured in turn within
// each iteration, so that a busy machine weighs on both alike, and the ratio
// is reported: the double reading should take no longer than 1.15 x the bare
// time divided by the cores the machine has.
//
//   ratio      the double reading / (bare time / cores), the mean over iterations
//   bare_s     the bare time of the four images, seconds
//   cpu_ratio  the processor time of the double reading (this process and the
//              recognisers) / that of the bare runs: the work the reading adds
//              to the recognition, which no other load on the machine changes
//
// On a machine that others keep busy, the scheduler gives this process and
// its children one share among the others' however many recognisers run, so
// the double reading gains little from the cores and `ratio` says more about
// the others than about us; `cpu_ratio` still holds.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "core/coc_parser/reader.hpp"
#include "core/ocr/ocr.hpp"
#include "platform/process.hpp"
#include "smoke.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Processor seconds used so far by this process and its waited-for children.
double cpu_seconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                 static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

struct Files {
    kestrova::testing::TempDir dir;
    std::filesystem::path pdf = dir / "coc.pdf";
    std::vector<std::pair<std::filesystem::path, int>> images;  // image, dpi
    Files() {
        auto fix = kestrova::testing::sample_coc();
        fix.rows_per_page = 20;  // two pages
        fix.render = kestrova::testing::Render::image;
        kestrova::testing::write_coc(fix, pdf);
        for (int dpi : {200, 300}) {
            const auto out = dir / ("dpi" + std::to_string(dpi));
            for (const auto& p : kestrova::ocr::render_pages(pdf, dpi, out)) images.emplace_back(p, dpi);
        }
    }
};

Files& files() {
    static Files f;
    return f;
}

// The recogniser on each image in turn, as the reading runs it; false when a
// run fails.
bool bare_recognition(const std::filesystem::path& program) {
    kestrova::platform::ProcessOptions options;
    options.environment = kestrova::ocr::detail::environment();
    for (const auto& [image, dpi] : files().images) {
        const auto r = kestrova::platform::run_process(
            program, {image.string(), "-", "--dpi", std::to_string(dpi), "--psm", "3", "-l", "eng", "tsv"},
            options);
        if (r.exit_code != 0) return false;
    }
    return true;
}

void BM_double_reading(benchmark::State& state) {
    const auto program = kestrova::ocr::tesseract_command();
    if (!program) {
        state.SkipWithError("tesseract is not available");
        return;
    }
    const auto& path = files().pdf;
    const double cores = std::thread::hardware_concurrency();
    double ratios = 0, bare_total = 0, bare_cpu = 0, reading_cpu = 0;
    for (auto _ : state) {
        const double cpu_before_bare = cpu_seconds();
        const auto bare_start = Clock::now();
        if (!bare_recognition(*program)) {
            state.SkipWithError("tesseract failed");
            return;
        }
        const double bare = std::chrono::duration<double>(Clock::now() - bare_start).count();
        const double cpu_before_reading = cpu_seconds();
        const auto start = Clock::now();
        auto doc = kestrova::parse_coc(path, kestrova::OcrMode::automatic);
        benchmark::DoNotOptimize(doc);
        const double reading = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(reading);
        reading_cpu += cpu_seconds() - cpu_before_reading;
        bare_cpu += cpu_before_reading - cpu_before_bare;
        ratios += reading / (bare / cores);
        bare_total += bare;
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["cores"] = cores;
    state.counters["bare_s"] = bare_total / n;
    state.counters["ratio"] = ratios / n;
    state.counters["cpu_ratio"] = reading_cpu / bare_cpu;
}

}  // namespace

BENCHMARK(BM_double_reading)
    ->UseManualTime()
    ->Iterations(kestrova::bench::iterations(3))
    ->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

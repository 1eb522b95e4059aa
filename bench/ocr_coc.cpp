// The OCR double reading of a 2-page picture certificate against the bare
// time of the recogniser on the same four page images (two pages at 200 and
// at 300 dpi) run one after another. The machine's parallelism is reported
// beside them: the double reading should take no longer than 1.15 x the bare
// time divided by the parallelism actually delivered.

#include <benchmark/benchmark.h>

#include <thread>

#include "core/coc_parser/reader.hpp"
#include "core/ocr/ocr.hpp"
#include "platform/process.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

namespace {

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

void BM_double_reading(benchmark::State& state) {
    const auto& path = files().pdf;
    for (auto _ : state) {
        auto doc = kestrova::parse_coc(path, kestrova::OcrMode::automatic);
        benchmark::DoNotOptimize(doc);
    }
    state.counters["cores"] = std::thread::hardware_concurrency();
}

void BM_bare_tesseract_four_images_in_a_row(benchmark::State& state) {
    const auto program = kestrova::ocr::tesseract_command();
    if (!program) {
        state.SkipWithError("tesseract is not available");
        return;
    }
    const auto env = kestrova::ocr::detail::environment();
    kestrova::platform::ProcessOptions options;
    options.environment = env;
    for (auto _ : state) {
        for (const auto& [image, dpi] : files().images) {
            auto r = kestrova::platform::run_process(
                *program,
                {image.string(), "-", "--dpi", std::to_string(dpi), "--psm", "3", "-l", "eng", "tsv"},
                options);
            if (r.exit_code != 0) state.SkipWithError("tesseract failed");
        }
    }
    state.counters["images"] = static_cast<double>(files().images.size());
}

}  // namespace

BENCHMARK(BM_bare_tesseract_four_images_in_a_row)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_double_reading)->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK_MAIN();

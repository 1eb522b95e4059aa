// The window's speed: from process start to the window shown and idle, and
// refilling a large results table when the filter changes.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <chrono>
#include <cstring>
#include <unistd.h>

#include "gui/application.hpp"
#include "gui/window/results_table.hpp"
#include "gui/window/window.hpp"
#include "platform/process.hpp"
#include "smoke.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace kestrova;

// Path of this program's own executable, filled in by main before any benchmark runs and used to
// start a child run of this same program.
std::string g_self;

// A child run of this program: start the toolkit, build and show the window,
// let it settle, end. The parent times the whole process.
int startup_child(const char* folder) {
    QApplication& app = gui::ensure_application();
    const std::filesystem::path dir = folder;
    gui::KestrovaApp window(dir / "customers.json", dir / "settings.json");
    window.show();
    // Several passes of the event loop let the events that showing the window posts, and those
    // they post in turn, be handled before the child exits, so the parent's time includes them.
    QApplication::processEvents();
    QApplication::processEvents();
    app.processEvents();
    return 0;
}

void BM_start_to_window_idle(benchmark::State& state) {
    testing::TempDir dir;
    platform::Environment env = platform::current_environment();
    // The child gets an offscreen platform, so it needs no display.
    env["QT_QPA_PLATFORM"] = "offscreen";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = platform::run_process(g_self, {"--startup-child", dir.path().string()},
                                                  {env, std::chrono::seconds(60)});
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (result.exit_code != 0) state.SkipWithError(result.err.c_str());
        // With UseManualTime only this figure is reported: the wall time of one whole child
        // process, start-up included.
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
}
// Ten child runs, or one in a smoke run.
BENCHMARK(BM_start_to_window_idle)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kestrova::bench::iterations(10));

// 200 readable files of 40 rows each: every fourth row flagged.
std::vector<FileCheck> many_checks() {
    std::vector<FileCheck> checks;
    // 200 files of 40 rows give the 8000 rows the refill benchmark names.
    for (int f = 0; f < 200; ++f) {
        FileCheck check;
        check.path = "/data/cocs/CoC " + std::to_string(3029000 + f) + ".pdf";
        check.result = CheckResult{};
        check.customer_no = "100063";
        for (int r = 0; r < 40; ++r) {
            ResultRow row;
            // r / 8 groups each file's rows into five items of eight rows: rows 0 to 7 get
            // 4410000, rows 32 to 39 get 4410004.
            row.item = std::to_string(4410000 + r / 8);
            row.serial = "SN-2611-" + std::to_string(1000 + r / 8);
            row.material = std::to_string(1002000 + r) + " Aluminium alloy bar 6082-T6";
            row.batch = std::to_string(20451000 + r);
            row.vendor = r % 3 == 0 ? "" : "Aluminios del Norte S.L.";
            row.expiry_date = Date{std::chrono::year{2027} / 1 / 1};
            // days_left runs from -100 at row 0 to 563 at row 39.
            row.days_left = r * 17 - 100;
            // r % 4 makes rows 0, 4, 8… expired, rows 1, 5, 9… below threshold, and the other half
            // ok.
            row.status = r % 4 == 0 ? Status::expired : (r % 4 == 1 ? Status::below_threshold : Status::ok);
            check.rows.push_back(std::move(row));
        }
        checks.push_back(std::move(check));
    }
    return checks;
}

void BM_refill_8000_rows_on_filter_change(benchmark::State& state) {
    gui::ensure_application();
    testing::TempDir dir;
    gui::KestrovaApp window(dir / "customers.json", dir / "settings.json");
    window.resize(1100, 720);
    window.show();
    window.show_results(many_checks());
    QApplication::processEvents();
    QLineEdit* filter = window.results_table()->filter();
    // Each change shows most rows again, as typing the first letters does.
    const char* const texts[] = {"a", "al", "s", ""};
    std::size_t i = 0;
    for (auto _ : state) {
        // The texts repeat in a cycle of four; the empty one clears the filter, so every row is
        // shown again.
        filter->setText(QString::fromLatin1(texts[i++ % 4]));
        QApplication::processEvents();  // the repaint belongs to the cost
    }
}
BENCHMARK(BM_refill_8000_rows_on_filter_change)->Unit(benchmark::kMillisecond)->MinTime(kestrova::bench::min_time(2.0));

}  // namespace

int main(int argc, char** argv) {
    g_self = "/proc/self/exe";
    // The child check comes before the benchmark library sees the arguments, so a child run only
    // builds the window.
    if (argc == 3 && std::strcmp(argv[1], "--startup-child") == 0) return startup_child(argv[2]);
    char self[4096] = {};
    // readlink does not end the text with a NUL; when it fails, g_self keeps "/proc/self/exe".
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) g_self.assign(self, static_cast<std::size_t>(n));
    // A platform the caller chose is kept; otherwise every window here is drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Reading speed of text certificates: parse_coc against the floor of MuPDF's
// own character extraction of the same file, and the peak memory of reading a
// 100-page certificate (measured in a fresh child process).
//
//   read_text_coc                      run the benchmarks
//   read_text_coc --read-once FILE     read FILE once (used for the memory figure)

#include <benchmark/benchmark.h>
#include <mupdf/fitz.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cstring>
#include <iostream>
#include <map>
#include <memory>

#include "core/coc_parser/reader.hpp"
#include "support/coc_fixture.hpp"
#include "support/temp_dir.hpp"

// The parent's environment, handed to the child by posix_spawn.
extern char** environ;

namespace {

using kestrova::testing::CocFixture;

// Counts runs of characters other than ' ' in every text of every page; only a space ends a word,
// not a tab or a newline.
std::size_t word_count(const std::vector<kestrova::testing::FixturePage>& pages) {
    std::size_t n = 0;
    for (const auto& p : pages) {
        for (const auto& t : p.texts) {
            bool in_word = false;
            for (char c : t.text) {
                if (c == ' ') {
                    in_word = false;
                } else if (!in_word) {
                    in_word = true;
                    ++n;
                }
            }
        }
    }
    return n;
}

// A certificate of about 570 words a page, in the sample's layout.
CocFixture big_coc(std::size_t pages) {
    CocFixture fix = kestrova::testing::sample_coc();
    fix.font_size = 6.5;
    fix.row_spacing = 8;
    const auto items = fix.items;
    fix.items.clear();
    // Adds items until the layout has at least `pages` pages and 570 words per page; the empty()
    // test makes sure at least one item is added. Each turn lays the fixture out again.
    for (std::size_t i = 0; fix.items.empty() || kestrova::testing::layout_coc(fix).size() < pages ||
                            word_count(kestrova::testing::layout_coc(fix)) < 570 * pages;
         ++i) {
        // Cycles through the sample's items, giving each copy its own item code 4410000 + i.
        auto item = items[i % items.size()];
        item.item_code = std::to_string(4410000 + i);
        for (auto& m : item.materials) {
            // A copy is taken first because inserting a vector's own range into itself is not
            // allowed; four appends leave five times the batches.
            auto batches = m.batches;
            for (int k = 0; k < 4; ++k) m.batches.insert(m.batches.end(), batches.begin(), batches.end());
        }
        fix.items.push_back(item);
    }
    return fix;
}

struct Files {
    kestrova::testing::TempDir dir;
    std::map<int, std::filesystem::path> by_pages;
    // Files are written on first request and kept by page count, so both benchmarks read the same
    // 3- and 30-page files.
    const std::filesystem::path& get(int pages) {
        auto it = by_pages.find(pages);
        if (it == by_pages.end()) {
            auto path = dir / ("coc-" + std::to_string(pages) + ".pdf");
            kestrova::testing::write_coc(big_coc(static_cast<std::size_t>(pages)), path);
            it = by_pages.emplace(pages, path).first;
        }
        return it->second;
    }
};

Files& files() {
    static Files f;
    return f;
}

void BM_parse_coc(benchmark::State& state) {
    // range(0) is the page count given by Arg.
    const auto& path = files().get(static_cast<int>(state.range(0)));
    std::size_t batches = 0;
    for (auto _ : state) {
        auto doc = kestrova::parse_coc(path, kestrova::OcrMode::never);
        // The counter named "items" gets the item count of the last reading.
        batches = doc.items.size();
        benchmark::DoNotOptimize(doc);
    }
    state.counters["items"] = static_cast<double>(batches);
}

// The floor: open the file and build MuPDF's structured text of every page.
void BM_mupdf_character_extraction(benchmark::State& state) {
    const auto& path = files().get(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A new context each iteration, so the floor also counts creating it and registering the
        // document handlers.
        fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
        fz_document* doc = nullptr;
        // fz_var keeps doc usable in fz_always and fz_catch after fz_try is left by an error.
        fz_var(doc);
        fz_try(ctx) {
            fz_register_document_handlers(ctx);
            fz_disable_icc(ctx);
            doc = fz_open_document(ctx, path.c_str());
            int n = fz_count_pages(ctx, doc);
            for (int i = 0; i < n; ++i) {
                fz_stext_page* text = fz_new_stext_page_from_page_number(ctx, doc, i, nullptr);
                benchmark::DoNotOptimize(text);
                fz_drop_stext_page(ctx, text);
            }
        }
        // Runs whether or not the try failed; doc is still null when opening failed.
        fz_always(ctx) { fz_drop_document(ctx, doc); }
        fz_catch(ctx) { state.SkipWithError("MuPDF failed"); }
        fz_drop_context(ctx);
    }
}

// Peak resident memory of a fresh process that reads the 100-page file once.
void BM_peak_memory_100_pages(benchmark::State& state) {
    const auto& path = files().get(100);
    // The child is this same program, found through /proc/self/exe, so it reads the file with the
    // same build.
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    long max_kb = 0;
    for (auto _ : state) {
        std::string a0 = self, a1 = "--read-once", a2 = path.string();
        char* argv[] = {a0.data(), a1.data(), a2.data(), nullptr};
        pid_t pid;
        if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start the child");
            return;
        }
        int status = 0;
        rusage usage{};
        // wait4 gives the child's own resource use; on Linux ru_maxrss is in kilobytes, hence the
        // division by 1024 below.
        wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the child failed to read the file");
            return;
        }
        max_kb = std::max(max_kb, usage.ru_maxrss);
    }
    state.counters["peak_rss_MB"] = static_cast<double>(max_kb) / 1024.0;
}

}  // namespace

BENCHMARK(BM_mupdf_character_extraction)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_parse_coc)->Arg(3)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_peak_memory_100_pages)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Child mode: exit code 0 after a reading, 1 on an exception, which the parent treats as a
    // failure.
    if (argc == 3 && std::strcmp(argv[1], "--read-once") == 0) {
        try {
            auto doc = kestrova::parse_coc(argv[2], kestrova::OcrMode::never);
            std::cout << doc.items.size() << " items\n";
            return 0;
        } catch (const std::exception& e) {
            std::cerr << e.what() << '\n';
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

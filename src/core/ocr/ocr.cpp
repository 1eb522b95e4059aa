#include "core/ocr/ocr.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <charconv>
#include <cmath>
#include <exception>
#include <random>
#include <sstream>
#include <thread>

#include "core/common/temp_folder.hpp"
#include "core/common/paths.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::ocr {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* TESSERACT_PROGRAM = "tesseract.exe";
#else
constexpr const char* TESSERACT_PROGRAM = "tesseract";
#endif

// How much of Tesseract's complaint goes into "tesseract failed: ...".
constexpr std::size_t FAILURE_DETAIL_CHARS = 300;

void check_dpi(int dpi) {
    if (dpi < 10 || dpi > 1200) {
        throw std::invalid_argument("OCR resolution must be 10 to 1200 dpi, not " +
                                    std::to_string(dpi));
    }
}

std::vector<std::string_view> split(std::string_view text, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(sep, start);
        if (end == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<long long> read_int(std::string_view field) {
    const std::string trimmed = text::trim(field);
    long long value = 0;
    const char* end = trimmed.data() + trimmed.size();
    auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
    // Pixel numbers beyond any page image are garbage, not coordinates.
    if (ec != std::errc() || ptr != end || trimmed.empty() || value < -1000000000 ||
        value > 1000000000) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> read_real(std::string_view field) {
    const std::string trimmed = text::trim(field);
    double value = 0;
    const char* end = trimmed.data() + trimmed.size();
    auto [ptr, ec] = std::from_chars(trimmed.data(), end, value);
    // from_chars also reads "inf" and "nan", which are no measurements.
    if (ec != std::errc() || ptr != end || trimmed.empty() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// A word's text has no blank inside: Tesseract writes one word per line, so a
// text with a blank inside is no word of its output.
bool has_inner_blank(std::string_view word) {
    for (char32_t cp : text::decode_utf8(word)) {
        if (text::is_space(cp)) return true;
    }
    return false;
}

bool is_artifact(std::string_view word) {
    for (char32_t cp : text::decode_utf8(word)) {
        if (detail::ARTIFACT_CHARS.find(cp) == std::u32string_view::npos) return false;
    }
    return true;
}

// The detail of "tesseract failed: ...": what Tesseract said on stderr, else on
// stdout; when it said nothing at all, how it ended, so the message is never
// left blank.
std::string failure_detail(const platform::ProcessResult& run) {
    std::string detail = text::trim(text::to_valid_utf8(run.err));
    if (detail.empty()) detail = text::trim(text::to_valid_utf8(run.out));
    if (detail.empty()) {
        detail = run.exit_code < 0 ? "stopped by signal " + std::to_string(-run.exit_code)
                                   : "exit status " + std::to_string(run.exit_code);
    }
    return text::first_code_points(detail, FAILURE_DETAIL_CHARS);
}

// Removes a folder with everything in it when it goes out of scope.
}  // namespace

std::optional<fs::path> bundled_dir() {
    const auto exe = platform::current_executable();
    if (!exe) return std::nullopt;
    fs::path dir = exe->parent_path() / "tesseract";
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return std::nullopt;
    return dir;
}

std::optional<fs::path> tesseract_command() {
    if (const auto named = platform::environment_variable(TESSERACT_ENV);
        named && !named->empty()) {
        fs::path path = path_from_utf8(*named);
        std::error_code ec;
        if (fs::exists(path, ec)) return path;
        return std::nullopt;
    }
    if (const auto dir = bundled_dir()) {
        fs::path path = *dir / TESSERACT_PROGRAM;
        std::error_code ec;
        if (fs::exists(path, ec)) return path;
    }
    return platform::find_on_path("tesseract");
}

bool ocr_available() { return tesseract_command().has_value(); }

std::vector<PageWord> ocr_image_file(const fs::path& image, int dpi, int psm,
                                     const std::string& lang,
                                     std::chrono::milliseconds time_limit) {
    check_dpi(dpi);
    const auto program = tesseract_command();
    if (!program) throw OcrError("tesseract is not available");

    platform::ProcessOptions options;
    options.environment = detail::environment();
    options.time_limit = time_limit;
    const std::vector<std::string> args = {
        path_to_utf8(image), "-",  "--dpi", std::to_string(dpi), "--psm", std::to_string(psm),
        "-l",        lang, "tsv"};
    platform::ProcessResult run;
    try {
        run = platform::run_process(*program, args, options);
    } catch (const platform::ProcessTimeout&) {
        const auto ms = time_limit.count();
        const auto limit =
            ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
        throw OcrTimeout("tesseract took longer than " + limit + " and was stopped");
    }
    if (run.exit_code != 0) throw OcrError("tesseract failed: " + failure_detail(run));
    return detail::parse_tsv(text::to_valid_utf8(run.out), dpi);
}

Image clean_for_ocr(const Image& image) {
    if (image.width < 0 || image.height < 0 || image.channels < 1 || image.channels > 4) {
        throw std::invalid_argument("clean_for_ocr: bad image shape");
    }
    const auto pixels =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    const auto channels = static_cast<std::size_t>(image.channels);
    if (image.bytes.size() != pixels * channels) {
        throw std::invalid_argument("clean_for_ocr: image data does not match its size");
    }
    Image out;
    out.width = image.width;
    out.height = image.height;
    out.channels = 1;
    out.bytes.resize(pixels);
    const bool rgb = channels >= 3;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = image.bytes.data() + i * channels;
        out.bytes[i] = detail::clean_pixel(p[0], rgb ? p[1] : p[0], rgb ? p[2] : p[0]);
    }
    return out;
}

std::vector<std::vector<PageWord>> ocr_pdf(const fs::path& pdf, int dpi, int psm, int max_workers,
                                           std::chrono::milliseconds time_limit,
                                           std::chrono::milliseconds deadline) {
    check_dpi(dpi);
    if (max_workers < 1) throw std::invalid_argument("ocr_pdf: max_workers must be at least 1");
    const std::size_t count = page_scale(pdf).size();
    if (count > MAX_OCR_PAGES) {
        throw OcrError("the document has " + std::to_string(count) + " pages; OCR reads at most " +
                       std::to_string(MAX_OCR_PAGES));
    }
    const auto ends = std::chrono::steady_clock::now() + deadline;
    const auto out_of_time = [&] {
        const auto ms = deadline.count();
        const std::string amount =
            ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
        return OcrError("OCR took longer than " + amount + " and was stopped");
    };

    const TempFolder temp("kestrova-ocr-");
    const fs::path& folder = temp.path();

    // Pages are rendered one after the other on this thread; each page is
    // recognised as soon as its image is saved, so recognition of the first
    // pages overlaps the rendering of the later ones. Workers share only the
    // state under the mutex and write only their own pages' slots.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<fs::path> images;  // saved so far, in page order
    std::size_t next = 0;          // the first page nobody has started
    bool rendering_done = false;
    bool stop = false;             // a page has failed: start nothing more
    std::vector<std::vector<PageWord>> pages;
    std::vector<std::exception_ptr> failures;

    auto work = [&] {
        for (;;) {
            std::size_t i;
            fs::path image;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return stop || next < images.size() || rendering_done; });
                if (stop || next >= images.size()) return;
                i = next++;
                image = images[i];
            }
            try {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends - std::chrono::steady_clock::now());
                if (left.count() <= 0) throw out_of_time();
                std::vector<PageWord> words;
                try {
                    words = ocr_image_file(image, dpi, psm, "eng", std::min(time_limit, left));
                } catch (const OcrTimeout&) {
                    if (std::chrono::steady_clock::now() >= ends) throw out_of_time();
                    throw;
                }
                // Read: the picture of the page is not kept a moment longer.
                std::error_code ignored;
                fs::remove(image, ignored);
                std::lock_guard lock(mutex);
                pages[i] = std::move(words);
            } catch (...) {
                std::lock_guard lock(mutex);
                failures[i] = std::current_exception();
                stop = true;
                changed.notify_all();
            }
        }
    };

    pages.resize(count);
    failures.resize(count);
    const std::size_t worker_count = std::min(count, static_cast<std::size_t>(max_workers));
    std::vector<std::thread> workers;
    auto finish = [&] {
        {
            std::lock_guard lock(mutex);
            rendering_done = true;
        }
        changed.notify_all();
        for (auto& t : workers) t.join();
    };
    try {
        workers.reserve(worker_count);
        for (std::size_t w = 0; w < worker_count; ++w) workers.emplace_back(work);
        render_pages(pdf, dpi, folder, [&](const fs::path& image) {
            std::lock_guard lock(mutex);
            images.push_back(image);
            changed.notify_one();
            if (std::chrono::steady_clock::now() >= ends && !stop) {
                stop = true;
                failures[images.size() - 1] = std::make_exception_ptr(out_of_time());
            }
            return !stop;
        });
    } catch (...) {
        // A page that cannot be rendered fails the reading before any
        // recognition failure, as it would if all pages were rendered first.
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        finish();
        throw;
    }
    finish();

    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
    return pages;
}

namespace detail {

platform::Environment environment(const platform::Environment& base,
                                  const std::optional<fs::path>& bundled) {
    platform::Environment env = base;
    if (bundled && !env.contains("TESSDATA_PREFIX")) {
        const fs::path tessdata = *bundled / "tessdata";
        std::error_code ec;
        if (fs::is_directory(tessdata, ec)) env["TESSDATA_PREFIX"] = path_to_utf8(tessdata);
    }
    env.emplace("OMP_THREAD_LIMIT", "1");
    return env;
}

platform::Environment environment() {
    return environment(platform::current_environment(), bundled_dir());
}

std::vector<PageWord> parse_tsv(std::string_view tsv, int dpi) {
    const double factor = 72.0 / dpi;
    std::vector<PageWord> words;
    const auto lines = split(tsv, '\n');
    // The first line holds the column headings.
    for (std::size_t n = 1; n < lines.size(); ++n) {
        const auto fields = split(lines[n], '\t');
        if (fields.size() < 12 || fields[0] != "5") continue;
        std::string word = text::trim(fields[11]);
        const auto conf = read_real(fields[10]);
        // Tesseract's confidences run from 0 to 100 (-1 for no word); a larger
        // one is not its output.
        if (word.empty() || has_inner_blank(word) || !conf || !(*conf >= MIN_WORD_CONFIDENCE) ||
            *conf > 100 || is_artifact(word)) {
            continue;
        }
        const auto left = read_int(fields[6]);
        const auto top = read_int(fields[7]);
        const auto width = read_int(fields[8]);
        const auto height = read_int(fields[9]);
        if (!left || !top || !width || !height) continue;

        const double x0 = static_cast<double>(*left) * factor;
        const double x1 = static_cast<double>(*left + *width) * factor;
        const double y0 = static_cast<double>(*top) * factor;
        const double y1 = static_cast<double>(*top + *height) * factor;
        PageWord w;
        w.text = std::move(word);
        w.x0 = x0;
        w.x1 = x1;
        w.top = (y0 + y1) / 2;
        w.bottom = y1;
        w.height = y1 - y0;
        w.conf = *conf;
        words.push_back(std::move(w));
    }
    return words;
}

}  // namespace detail
}  // namespace kestrova::ocr

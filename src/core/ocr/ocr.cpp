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
#include "platform/private_files.hpp"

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
    auto readings = ocr_pdf_readings(pdf, {dpi}, psm, max_workers, time_limit, deadline);
    if (readings[0].failure) std::rethrow_exception(readings[0].failure);
    return std::move(readings[0].pages);
}

std::vector<OcrReading> ocr_pdf_readings(const fs::path& pdf, const std::vector<int>& dpis, int psm,
                                         int max_workers, std::chrono::milliseconds time_limit,
                                         std::chrono::milliseconds deadline) {
    if (dpis.empty()) throw std::invalid_argument("ocr_pdf: no resolution to read at");
    for (std::size_t r = 0; r < dpis.size(); ++r) {
        check_dpi(dpis[r]);
        if (std::find(dpis.begin(), dpis.begin() + static_cast<std::ptrdiff_t>(r), dpis[r]) !=
            dpis.begin() + static_cast<std::ptrdiff_t>(r)) {
            throw std::invalid_argument("ocr_pdf: resolution " + std::to_string(dpis[r]) + " given twice");
        }
    }
    if (max_workers < 1) throw std::invalid_argument("ocr_pdf: max_workers must be at least 1");
    const std::size_t count = page_scale(pdf).size();
    if (count > MAX_OCR_PAGES) {
        throw OcrError("the document has " + std::to_string(count) + " pages; OCR reads at most " +
                       std::to_string(MAX_OCR_PAGES));
    }
    const std::size_t reading_count = dpis.size();
    const auto allowed = deadline * static_cast<long>(reading_count);
    const auto ends = std::chrono::steady_clock::now() + allowed;
    const auto out_of_time = [&] {
        const auto ms = allowed.count();
        const std::string amount =
            ms % 1000 == 0 ? std::to_string(ms / 1000) + " seconds" : std::to_string(ms) + " ms";
        return OcrError("OCR took longer than " + amount + " and was stopped");
    };

    // One reading's images sit directly in the temporary folder; with several,
    // each reading has a folder of its own inside it, so that every image
    // keeps its page's name.
    const TempFolder temp("kestrova-ocr-");
    std::vector<fs::path> folders;
    for (std::size_t r = 0; r < reading_count; ++r) {
        if (reading_count == 1) {
            folders.push_back(temp.path());
        } else {
            folders.push_back(temp.path() / std::to_string(dpis[r]));
            platform::create_private_folder(folders.back());
        }
    }

    // Pages are rendered one after the other on this thread; each image is
    // recognised as soon as it is saved, so the recognitions overlap the
    // rendering of the later pages and both readings share the workers.
    // Workers share only the state under the mutex and write only their own
    // pages' slots.
    struct Job {
        std::size_t page;
        std::size_t reading;
        fs::path image;
    };
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Job> jobs;           // saved so far, in the order they were saved
    std::size_t next = 0;            // the first job nobody has taken
    bool rendering_done = false;
    std::size_t stopped = reading_count;  // the first reading that has failed
    std::vector<OcrReading> readings(reading_count);
    std::vector<std::vector<std::exception_ptr>> failures(reading_count);
    for (std::size_t r = 0; r < reading_count; ++r) {
        readings[r].pages.resize(count);
        failures[r].resize(count);
    }
    // Under the mutex: a failed page stops its reading and the later ones.
    const auto fail = [&](const Job& job, std::exception_ptr failure) {
        failures[job.reading][job.page] = std::move(failure);
        stopped = std::min(stopped, job.reading);
        changed.notify_all();
    };

    auto work = [&] {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] { return next < jobs.size() || rendering_done || stopped == 0; });
                while (next < jobs.size() && jobs[next].reading >= stopped) ++next;
                if (next >= jobs.size()) {
                    if (rendering_done || stopped == 0) return;
                    continue;
                }
                job = jobs[next++];
            }
            try {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(ends - std::chrono::steady_clock::now());
                if (left.count() <= 0) throw out_of_time();
                std::vector<PageWord> words;
                try {
                    words = ocr_image_file(job.image, dpis[job.reading], psm, "eng", std::min(time_limit, left));
                } catch (const OcrTimeout&) {
                    if (std::chrono::steady_clock::now() >= ends) throw out_of_time();
                    throw;
                }
                // Read: the picture of the page is not kept a moment longer.
                std::error_code ignored;
                fs::remove(job.image, ignored);
                std::lock_guard lock(mutex);
                readings[job.reading].pages[job.page] = std::move(words);
            } catch (...) {
                std::lock_guard lock(mutex);
                fail(job, std::current_exception());
            }
        }
    };

    // As many workers as there are images to read at once.
    const std::size_t worker_count = std::min(count * reading_count, static_cast<std::size_t>(max_workers));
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
        detail::render_page_images(pdf, dpis, folders, [&](std::size_t page, std::size_t reading, const fs::path& image) {
            std::lock_guard lock(mutex);
            jobs.push_back({page, reading, image});
            changed.notify_one();
            if (std::chrono::steady_clock::now() >= ends && stopped > 0) fail(jobs.back(), std::make_exception_ptr(out_of_time()));
            return stopped > 0;
        });
    } catch (...) {
        // A page that cannot be rendered fails the reading before any
        // recognition failure, as it would if all pages were rendered first.
        {
            std::lock_guard lock(mutex);
            stopped = 0;
        }
        finish();
        throw;
    }
    finish();

    for (std::size_t r = 0; r < reading_count; ++r) {
        for (auto& failure : failures[r]) {
            if (failure) {
                readings[r].failure = failure;
                break;
            }
        }
        // A reading stopped by an earlier one's failure has that failure.
        if (!readings[r].failure && r > stopped) readings[r].failure = readings[stopped].failure;
        if (readings[r].failure) readings[r].pages.clear();
    }
    return readings;
}

Image detail::scale_grey(const Image& grey, int out_width, int out_height) {
    const int width = grey.width, height = grey.height;
    if (grey.channels != 1 || width < 1 || height < 1 || out_width < 1 || out_height < 1 ||
        grey.bytes.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        throw std::invalid_argument("scale_grey: bad image size");
    }
    // For each new pixel along one axis: the first old pixel it takes and the
    // share of each old pixel taken, in 1/4096, the shares adding up to 4096
    // exactly (fixed point: the scaling of a page costs about as much as its
    // cleaning).
    constexpr std::uint32_t ONE = 4096;
    struct Span {
        std::size_t first = 0;
        std::vector<std::uint32_t> weights;
    };
    const auto spans = [](int from, int to) {
        std::vector<Span> out(static_cast<std::size_t>(to));
        const double step = static_cast<double>(from) / to;
        for (int o = 0; o < to; ++o) {
            Span& span = out[static_cast<std::size_t>(o)];
            if (step < 1) {
                // Larger: between the two old pixels whose centres are nearest
                // the new pixel's centre.
                const double at = std::clamp((o + 0.5) * step - 0.5, 0.0, from - 1.0);
                span.first = std::min(static_cast<std::size_t>(at), static_cast<std::size_t>(from - 1));
                const double next = at - static_cast<double>(span.first);
                const auto w = static_cast<std::uint32_t>(std::lround(next * ONE));
                span.weights = {ONE - w};
                if (w > 0) span.weights.push_back(w);
                continue;
            }
            const double start = o * step;
            const double end = std::min(static_cast<double>(from), (o + 1) * step);
            span.first = static_cast<std::size_t>(start);
            std::uint32_t given = 0;
            for (auto i = static_cast<double>(span.first); i < end; i += 1) {
                const double covered = std::min(end, i + 1) - std::max(start, i);
                if (!(covered > 0)) continue;
                const auto w = static_cast<std::uint32_t>(std::lround(covered / step * ONE));
                span.weights.push_back(std::min(w, ONE - given));
                given += span.weights.back();
            }
            span.weights.back() += ONE - given;  // rounding: the last takes the rest
        }
        return out;
    };
    const std::vector<Span> across = spans(width, out_width);
    const std::vector<Span> down = spans(height, out_height);

    Image out;
    out.width = out_width;
    out.height = out_height;
    out.channels = 1;
    out.bytes.resize(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height));
    // One new row at a time: the old rows it takes are summed into `row` (at
    // most 255 x 4096), then each run of old pixels into one new pixel (at most
    // 255 x 4096 x 4096, which 64 bits hold with room to spare).
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    std::uint8_t* dst = out.bytes.data();
    for (const Span& v : down) {
        std::fill(row.begin(), row.end(), 0u);
        for (std::size_t k = 0; k < v.weights.size(); ++k) {
            const std::uint8_t* src = grey.bytes.data() + (v.first + k) * static_cast<std::size_t>(width);
            const std::uint32_t w = v.weights[k];
            for (std::size_t x = 0; x < row.size(); ++x) row[x] += w * src[x];
        }
        for (const Span& h : across) {
            std::uint64_t sum = 0;
            const std::uint32_t* p = row.data() + h.first;
            for (const std::uint32_t w : h.weights) sum += std::uint64_t{w} * *p++;
            constexpr std::uint64_t HALF = std::uint64_t{ONE} * ONE / 2;
            constexpr unsigned SHIFT = 24;  // ONE x ONE
            *dst++ = static_cast<std::uint8_t>((sum + HALF) >> SHIFT);
        }
    }
    return out;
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

#pragma once
// The OCR engine: renders the pages of a PDF into cleaned greyscale PNGs, runs
// the external `tesseract` program on each (up to four at once) and returns the
// words of every page in PDF points, as PageWord records like those of a text
// PDF, so that the layout parser treats both alike.
//
// Tesseract is looked for through KESTROVA_TESSERACT, then in a "tesseract"
// folder beside our executable (where the Windows installation puts it with its
// language data), then on the search path.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/page_words.hpp"
#include "platform/process.hpp"

namespace kestrova::ocr {

// The environment variable naming the Tesseract program to use.
inline constexpr const char* TESSERACT_ENV = "KESTROVA_TESSERACT";
// Resolution of rendering and recognition, dots per inch.
inline constexpr int DEFAULT_DPI = 200;
// Tesseract's page segmentation mode (3: fully automatic).
inline constexpr int DEFAULT_PSM = 3;
// Words with a lower confidence are dropped (Tesseract marks non-words -1).
inline constexpr double MIN_WORD_CONFIDENCE = 0;
// A pixel whose max(R,G,B) - min(R,G,B) exceeds this is coloured and erased.
inline constexpr int SATURATION_CUTOFF = 30;
// How long one Tesseract run may take before it is killed.
inline constexpr std::chrono::milliseconds TESSERACT_TIME_LIMIT{std::chrono::seconds(300)};
// The most pages one OCR reading takes on: a certificate that is pictures has
// a few pages; a document of hundreds would keep the machine busy for hours.
inline constexpr std::size_t MAX_OCR_PAGES = 30;
// How long one OCR reading of a whole document may take, all pages together
// (30 pages take about a minute on two cores).
inline constexpr std::chrono::milliseconds OCR_DEADLINE{std::chrono::seconds(240)};

// A failure of the OCR engine: Tesseract missing or failing. Never a
// CocParseError: the check pipeline reports it as an unreadable file.
class OcrError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A Tesseract run took longer than its time limit and was killed.
class OcrTimeout : public OcrError {
  public:
    using OcrError::OcrError;
};

// A raster image: rows top to bottom, pixels interleaved, no padding.
// channels: 1 grey, 2 grey+alpha, 3 RGB, 4 RGBA.
struct Image {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<std::uint8_t> bytes;  // width * height * channels

    bool operator==(const Image&) const = default;
};

// Width and height of a page in points.
struct PageSize {
    double width = 0;
    double height = 0;

    bool operator==(const PageSize&) const = default;
};

// The "tesseract" folder beside our executable when it exists; else absent.
std::optional<std::filesystem::path> bundled_dir();

// The Tesseract program: KESTROVA_TESSERACT when set and not empty (then only
// that path counts, and only when something exists there), else "tesseract"
// ("tesseract.exe" on Windows) in bundled_dir(), else the first "tesseract" on
// the search path; absent when none is found. Looks afresh on every call.
std::optional<std::filesystem::path> tesseract_command();

// True when tesseract_command() finds a program.
bool ocr_available();

// The words of one image in points, in Tesseract's output order. `dpi` must be
// the resolution the image was rendered at: pixels / (dpi / 72) are points.
// Throws OcrError "tesseract is not available" without a program, "tesseract
// failed: {detail}" when it exits with an error, and OcrTimeout when it runs
// longer than `time_limit`; std::system_error when it cannot be started.
std::vector<PageWord> ocr_image_file(const std::filesystem::path& image, int dpi = DEFAULT_DPI,
                                     int psm = DEFAULT_PSM, const std::string& lang = "eng",
                                     std::chrono::milliseconds time_limit = TESSERACT_TIME_LIMIT);

// A greyscale copy (1 channel) of the image with every clearly coloured pixel
// (saturation above SATURATION_CUTOFF) turned white: a CoC's text is black,
// while its table borders, header bars and logo are coloured and only confuse
// Tesseract. Grey values use the BT.601 luma weights; alpha is ignored.
// Throws std::invalid_argument for an image whose size does not add up.
Image clean_for_ocr(const Image& image);

// Renders every page at `dpi` on white, cleans it and saves it as
// "page-001.png", "page-002.png", ... (greyscale, the dpi recorded in the file)
// in `out_dir`, created when missing, or else in a new temporary folder named
// "kestrova-ocr-..." that the caller then owns. Returns the paths in page order.
// Throws PdfError when the file cannot be read or rendered (a temporary folder
// made here is removed again), std::system_error when an image cannot be
// written (also when one of its name is there already: each is a new file
// that only this user may read) and std::invalid_argument for a dpi outside
// 10..1200.
std::vector<std::filesystem::path> render_pages(
    const std::filesystem::path& pdf, int dpi = DEFAULT_DPI,
    const std::optional<std::filesystem::path>& out_dir = std::nullopt);

// Called with each page image as soon as it is saved; returns false to stop
// rendering (the pages saved so far are returned).
using PageSaved = std::function<bool(const std::filesystem::path& image)>;
std::vector<std::filesystem::path> render_pages(const std::filesystem::path& pdf, int dpi,
                                                const std::filesystem::path& out_dir,
                                                const PageSaved& on_saved);

// Reads every page of a PDF by OCR: renders the pages into a temporary
// "kestrova-ocr-..." folder, recognises up to `max_workers` at a time on worker
// threads and returns one word list per page, in page order. When a page
// fails, pages not yet started are not started, running ones are awaited and
// the failure of the first failing page in page order is thrown. Each page image
// is deleted as soon as it has been read, and the temporary folder is removed
// in every case. A PDF without pages gives an empty list. Throws OcrError
// before anything is rendered for a document of more than MAX_OCR_PAGES pages,
// and when the whole reading takes longer than `deadline` (no page is started
// after it, and a running one is stopped at it).
std::vector<std::vector<PageWord>> ocr_pdf(
    const std::filesystem::path& pdf, int dpi = DEFAULT_DPI, int psm = DEFAULT_PSM,
    int max_workers = 4, std::chrono::milliseconds time_limit = TESSERACT_TIME_LIMIT,
    std::chrono::milliseconds deadline = OCR_DEADLINE);

// One reading of a document by ocr_pdf_readings: the words of every page, or
// why the reading failed (then `pages` is empty).
struct OcrReading {
    std::vector<std::vector<PageWord>> pages;
    std::exception_ptr failure;
};

// Reads every page of a PDF once per resolution in `dpis` (the first is the
// main reading), all readings side by side: each page is rendered once, at the
// highest resolution, and the images of the lower ones are scaled down from
// those pixels; every image is recognised as soon as it is saved, by at most
// `max_workers` runs at a time over all readings together, so that the
// recogniser never waits for a reading to end before the next one starts.
// Returns one OcrReading per resolution, in the order of `dpis`.
//
// A failure belongs to its reading: the pages of that reading and of the
// readings after it that have not started are not started any more, those of
// the readings before it go on, and the reading's failure is that of its first
// failing page in page order (a later reading stopped by it has the same). The caller can thus judge the main reading before
// it learns that a later one failed, as if they had been made one after the
// other. A rendering failure and the page cap (MAX_OCR_PAGES) are thrown, as by
// ocr_pdf, and so is std::invalid_argument for no resolution, a repeated one
// or one outside 10..1200. The whole call may take `deadline` per resolution.
std::vector<OcrReading> ocr_pdf_readings(
    const std::filesystem::path& pdf, const std::vector<int>& dpis, int psm = DEFAULT_PSM,
    int max_workers = 4, std::chrono::milliseconds time_limit = TESSERACT_TIME_LIMIT,
    std::chrono::milliseconds deadline = OCR_DEADLINE);

// The size of every page in points, in page order. Throws PdfError.
std::vector<PageSize> page_scale(const std::filesystem::path& pdf);

namespace detail {

// One pixel of the cleaning: white when clearly coloured, else its BT.601
// grey value (0.299 R + 0.587 G + 0.114 B in 16-bit fixed point, rounded).
inline std::uint8_t clean_pixel(unsigned r, unsigned g, unsigned b) {
    const unsigned hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
    const unsigned lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
    if (static_cast<int>(hi - lo) > SATURATION_CUTOFF) return 255;
    return static_cast<std::uint8_t>((r * 19595u + g * 38470u + b * 7471u + 0x8000u) >> 16);
}

// A greyscale image scaled to `out_width` x `out_height`, each axis on its
// own: made smaller, each new pixel is the mean of the old pixels it covers,
// by area; made larger, it is interpolated between the two nearest old
// pixels. So a page drawn and cleaned at 300 dpi gives its 200 dpi image, and
// a scanned picture, cleaned at its own resolution, its images at both,
// without the page being drawn again (the cleaning comes first: it then runs
// once, on one channel less). Throws std::invalid_argument for a size of 0 or
// an image that is not greyscale or whose size does not add up.
Image scale_grey(const Image& grey, int out_width, int out_height);

// Called with each page image (page counted from 0, its index in `dpis`) as
// soon as it is saved; returns false to stop rendering.
using PageImageSaved =
    std::function<bool(std::size_t page, std::size_t reading, const std::filesystem::path& image)>;

// Renders every page once at the highest of `dpis`, and saves for each entry
// of `dpis` the cleaned page image at that resolution as "page-001.png",
// "page-002.png", ... in the matching entry of `folders` (which exist); the
// lower resolutions are scaled down from the rendered pixels. Throws PdfError
// when the file cannot be read or a page cannot be rendered, std::system_error
// as render_pages.
void render_page_images(const std::filesystem::path& pdf, const std::vector<int>& dpis,
                        const std::vector<std::filesystem::path>& folders,
                        const PageImageSaved& on_saved);

// The most Tesseract runs at one time.
inline constexpr int MAX_WORKERS = 4;
// A word made only of these characters is a trace of a table border.
inline constexpr std::u32string_view ARTIFACT_CHARS = U"|[]!{}\u00A6";

// The environment for a Tesseract run: `base` plus, when `bundled` has a
// "tessdata" folder and `base` has no TESSDATA_PREFIX, TESSDATA_PREFIX naming
// it; plus OMP_THREAD_LIMIT=1 when `base` does not set it (OpenMP makes one
// run several times slower, and we run several single-threaded ones in
// parallel instead). A value set by the user is never replaced.
platform::Environment environment(const platform::Environment& base,
                                  const std::optional<std::filesystem::path>& bundled);
// The same for this process's environment and bundled_dir().
platform::Environment environment();

// The words of Tesseract's TSV output (the text of one run), in points for an
// image rendered at `dpi`. Lines that are no word (level other than 5, fewer
// than 12 fields, unreadable numbers, a confidence that is no number up to
// 100, a text with a blank inside), words below MIN_WORD_CONFIDENCE, empty
// words and border artifacts are skipped. `top` is the centre of the box and
// `conf` lies in MIN_WORD_CONFIDENCE..100. Never throws but std::bad_alloc.
std::vector<PageWord> parse_tsv(std::string_view tsv, int dpi);

}  // namespace detail
}  // namespace kestrova::ocr

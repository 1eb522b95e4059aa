// The MuPDF half of the OCR engine: page images for Tesseract and page sizes.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "core/common/temp_folder.hpp"
#include "core/common/paths.hpp"
#include "core/ocr/ocr.hpp"
#include "core/pdf/mupdf_support.hpp"

namespace kestrova::ocr {

namespace fs = std::filesystem;
namespace mupdf = pdf::mupdf;

namespace {

// A page image larger than this is refused instead of rendered: at the OCR
// resolutions a real certificate page is a few million pixels, while a page box
// of absurd size would otherwise take all the machine's memory.
constexpr double MAX_PAGE_PIXELS = 150e6;

struct PageDeleter {
    fz_context* ctx;
    void operator()(fz_page* page) const noexcept { fz_drop_page(ctx, page); }
};
using PagePtr = std::unique_ptr<fz_page, PageDeleter>;

PagePtr load_page(fz_context* ctx, fz_document* doc, int index, fz_rect& bounds) {
    fz_page* page = nullptr;
    bool failed = false;
    fz_var(page);
    fz_try(ctx) {
        page = fz_load_page(ctx, doc, index);
        bounds = fz_bound_page(ctx, page);
    }
    fz_catch(ctx) { failed = true; }
    PagePtr owned(page, PageDeleter{ctx});
    if (failed) mupdf::throw_caught(ctx);
    return owned;
}

// Renders the page's own content (annotations and form fields are not part of
// the certificate and are not read) in RGB on white (no alpha channel: MuPDF clears such a
// pixmap to white before drawing), cleans it straight into a greyscale pixmap
// and saves that as PNG with its resolution recorded, so that Tesseract and
// any viewer see the page at its real size. A 300 dpi A4 page is 26 MB in
// RGB: the pixels are converted in place of being copied around.
void render_clean_png(fz_context* ctx, fz_page* page, float scale, int dpi, const char* path) {
    fz_pixmap* rgb = nullptr;
    fz_pixmap* grey = nullptr;
    bool failed = false;
    bool bad_format = false;
    fz_var(rgb);
    fz_var(grey);
    fz_var(bad_format);
    fz_try(ctx) {
        rgb = fz_new_pixmap_from_page_contents(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
        const int width = fz_pixmap_width(ctx, rgb);
        const int height = fz_pixmap_height(ctx, rgb);
        if (fz_pixmap_components(ctx, rgb) != 3) {
            bad_format = true;
        } else {
            grey = fz_new_pixmap(ctx, fz_device_gray(ctx), width, height, nullptr, 0);
            const auto src_stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, rgb));
            const auto dst_stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, grey));
            const unsigned char* src = fz_pixmap_samples(ctx, rgb);
            unsigned char* dst = fz_pixmap_samples(ctx, grey);
            for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
                const unsigned char* s = src + y * src_stride;
                unsigned char* d = dst + y * dst_stride;
                for (int x = 0; x < width; ++x, s += 3) *d++ = detail::clean_pixel(s[0], s[1], s[2]);
            }
            fz_drop_pixmap(ctx, rgb);
            rgb = nullptr;
            fz_set_pixmap_resolution(ctx, grey, dpi, dpi);
            fz_save_pixmap_as_png(ctx, grey, path);
        }
    }
    fz_always(ctx) {
        fz_drop_pixmap(ctx, rgb);
        fz_drop_pixmap(ctx, grey);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) mupdf::throw_caught(ctx);
    if (bad_format) throw PdfError("unexpected pixel format while rendering a page");
}

std::string page_file_name(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "page-%03d.png", number);
    return name;
}

}  // namespace

std::vector<fs::path> render_pages(const fs::path& pdf, int dpi,
                                   const std::optional<fs::path>& out_dir,
                                   const PageSaved& on_saved);

std::vector<fs::path> render_pages(const fs::path& pdf, int dpi,
                                   const std::optional<fs::path>& out_dir) {
    return render_pages(pdf, dpi, out_dir, {});
}

std::vector<fs::path> render_pages(const fs::path& pdf, int dpi, const fs::path& out_dir,
                                   const PageSaved& on_saved) {
    return render_pages(pdf, dpi, std::optional<fs::path>(out_dir), on_saved);
}

std::vector<fs::path> render_pages(const fs::path& pdf, int dpi,
                                   const std::optional<fs::path>& out_dir,
                                   const PageSaved& on_saved) {
    if (dpi < 10 || dpi > 1200) {
        throw std::invalid_argument("OCR resolution must be 10 to 1200 dpi, not " +
                                    std::to_string(dpi));
    }
    auto ctx_owner = mupdf::new_context();
    fz_context* ctx = ctx_owner.get();
    const std::string pdf_path = path_to_utf8(pdf);
    auto doc = mupdf::open_document(ctx, pdf_path.c_str(), /*allow_no_pages=*/true);
    const int pages = mupdf::count_pages(ctx, doc->doc);

    // A folder made here is the caller's only on success.
    std::optional<TempFolder> made_here;
    fs::path folder;
    if (out_dir) {
        folder = *out_dir;
        fs::create_directories(folder);
    } else {
        made_here.emplace("kestrova-ocr-");
        folder = made_here->path();
    }
    const float scale = static_cast<float>(dpi) / 72.0f;
    std::vector<fs::path> paths;
    for (int i = 0; i < pages; ++i) {
        fz_rect bounds{};
        PagePtr page = load_page(ctx, doc->doc, i, bounds);
        const double pixels = static_cast<double>(bounds.x1 - bounds.x0) * scale *
                              static_cast<double>(bounds.y1 - bounds.y0) * scale;
        if (!(pixels <= MAX_PAGE_PIXELS)) {
            throw PdfError("page " + std::to_string(i + 1) +
                           " is too large to be rendered for OCR");
        }
        fs::path path = folder / page_file_name(i + 1);
        render_clean_png(ctx, page.get(), scale, dpi, path_to_utf8(path).c_str());
        page.reset();
        paths.push_back(path);
        if (on_saved && !on_saved(path)) break;
    }
    if (made_here) made_here->release();
    return paths;
}

std::vector<PageSize> page_scale(const fs::path& pdf) {
    auto ctx_owner = mupdf::new_context();
    fz_context* ctx = ctx_owner.get();
    const std::string pdf_path = path_to_utf8(pdf);
    auto doc = mupdf::open_document(ctx, pdf_path.c_str(), /*allow_no_pages=*/true);
    const int pages = mupdf::count_pages(ctx, doc->doc);
    std::vector<PageSize> sizes;
    for (int i = 0; i < pages; ++i) {
        fz_rect bounds{};
        load_page(ctx, doc->doc, i, bounds);
        sizes.push_back({bounds.x1 - bounds.x0, bounds.y1 - bounds.y0});
    }
    return sizes;
}

}  // namespace kestrova::ocr

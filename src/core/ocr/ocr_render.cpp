// The MuPDF half of the OCR engine: page images for Tesseract and page sizes.
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <fstream>
#include <system_error>
#include <memory>

#include "core/common/temp_folder.hpp"
#include "core/common/paths.hpp"
#include "core/ocr/ocr.hpp"
#include "core/pdf/mupdf_support.hpp"
#include "platform/private_files.hpp"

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

struct PixmapDeleter {
    fz_context* ctx;
    void operator()(fz_pixmap* pixmap) const noexcept { fz_drop_pixmap(ctx, pixmap); }
};
using PixmapPtr = std::unique_ptr<fz_pixmap, PixmapDeleter>;

// The page's own content (annotations and form fields are not part of the
// certificate and are not read) in RGB on white: no alpha channel, so MuPDF
// clears the pixmap to white before drawing.
PixmapPtr render_rgb(fz_context* ctx, fz_page* page, float scale) {
    fz_pixmap* rgb = nullptr;
    bool failed = false;
    fz_var(rgb);
    fz_try(ctx) {
        rgb = fz_new_pixmap_from_page_contents(ctx, page, fz_scale(scale, scale), fz_device_rgb(ctx), 0);
    }
    fz_catch(ctx) { failed = true; }
    PixmapPtr owned(rgb, PixmapDeleter{ctx});
    if (failed) mupdf::throw_caught(ctx);
    if (fz_pixmap_components(ctx, rgb) != 3) throw PdfError("unexpected pixel format while rendering a page");
    return owned;
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

void put_chunk(std::string& out, const char* type, const std::string& data) {
    put_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out += type;
    out += data;
    const auto* bytes = reinterpret_cast<const Bytef*>(out.data() + start);
    put_u32(out, static_cast<std::uint32_t>(crc32(0, bytes, static_cast<uInt>(out.size() - start))));
}

// Saves a greyscale image as PNG with its resolution recorded, so that
// Tesseract and any viewer see the page at its real size, in a new file that
// only this user may read. The data is compressed at zlib's fastest level: a
// 300 dpi page is 9 million pixels, mostly white, and at the default level the
// compression took about a sixth of the time spent on a page's images, for a
// file that lives only until the recogniser has read it.
void save_grey_png(const Image& grey, int dpi, const fs::path& path) {
    const auto width = static_cast<std::size_t>(grey.width);
    const auto height = static_cast<std::size_t>(grey.height);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string header;
    put_u32(header, static_cast<std::uint32_t>(width));
    put_u32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x00\x00\x00\x00", 5);  // 8-bit grey, no interlace
    put_chunk(png, "IHDR", header);
    std::string phys;
    const auto per_metre = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
    put_u32(phys, per_metre);
    put_u32(phys, per_metre);
    phys += '\x01';  // the unit is the metre
    put_chunk(png, "pHYs", phys);

    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* zs;
        ~End() { deflateEnd(zs); }
    } end{&zs};
    std::string data(deflateBound(&zs, static_cast<uLong>((width + 1) * height)), '\0');
    zs.next_out = reinterpret_cast<Bytef*>(data.data());
    zs.avail_out = static_cast<uInt>(data.size());
    const unsigned char filter = 0;  // each row as it is
    for (std::size_t y = 0; y < height; ++y) {
        zs.next_in = const_cast<Bytef*>(&filter);
        zs.avail_in = 1;
        if (deflate(&zs, Z_NO_FLUSH) != Z_OK) throw std::runtime_error("PNG compression failed");
        zs.next_in = const_cast<Bytef*>(grey.bytes.data() + y * width);
        zs.avail_in = static_cast<uInt>(width);
        if (deflate(&zs, Z_NO_FLUSH) != Z_OK) throw std::runtime_error("PNG compression failed");
    }
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("PNG compression failed");
    data.resize(zs.total_out);
    put_chunk(png, "IDAT", data);
    put_chunk(png, "IEND", "");

    if (!platform::create_private_file(path)) {
        throw std::system_error(std::make_error_code(std::errc::file_exists), path_to_utf8(path));
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(png.data(), static_cast<std::streamsize>(png.size()));
    file.close();
    if (!file) {
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                "cannot write " + path_to_utf8(path));
    }
}

// The cleaned greyscale copy of a rendered RGB pixmap, pixel for pixel. A
// 300 dpi A4 page is 26 MB in RGB: the pixels are converted, not copied around.
Image clean_pixmap(fz_context* ctx, fz_pixmap* rgb) {
    Image grey;
    grey.width = fz_pixmap_width(ctx, rgb);
    grey.height = fz_pixmap_height(ctx, rgb);
    grey.channels = 1;
    grey.bytes.resize(static_cast<std::size_t>(grey.width) * static_cast<std::size_t>(grey.height));
    const auto stride = static_cast<std::size_t>(fz_pixmap_stride(ctx, rgb));
    const unsigned char* src = fz_pixmap_samples(ctx, rgb);
    unsigned char* d = grey.bytes.data();
    for (std::size_t y = 0; y < static_cast<std::size_t>(grey.height); ++y) {
        const unsigned char* s = src + y * stride;
        for (int x = 0; x < grey.width; ++x, s += 3) *d++ = detail::clean_pixel(s[0], s[1], s[2]);
    }
    return grey;
}

// --- a page that is one picture ------------------------------------------------
//
// A scan, or a page printed as an image, is one picture that covers the page.
// Its own pixels are taken at its own resolution and scaled once to each
// resolution of the reading, instead of drawing the page (which scales the
// picture) and scaling that drawing again. Anything else on the page, or a
// picture that is turned, mirrored, translucent, masked or clipped to less than
// the page, and the page is drawn as any other.

// How near the page's edges the picture and the clips must reach, in points:
// producers place a full-page picture to a fraction of a point.
constexpr float PAGE_EDGE_SLACK = 1.0f;

struct PictureProbe {
    fz_device super;  // must stay first: MuPDF hands us this pointer
    fz_rect page;
    fz_image* picture;  // kept
    int pictures;
    bool other;  // anything else is drawn, or something hides part of the picture
};

PictureProbe* probe(fz_device* dev) { return reinterpret_cast<PictureProbe*>(dev); }

bool reaches_page(const fz_rect& r, const fz_rect& page) {
    return r.x0 <= page.x0 + PAGE_EDGE_SLACK && r.y0 <= page.y0 + PAGE_EDGE_SLACK &&
           r.x1 >= page.x1 - PAGE_EDGE_SLACK && r.y1 >= page.y1 - PAGE_EDGE_SLACK;
}

void probe_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                 fz_color_params) {
    PictureProbe* p = probe(dev);
    if (++p->pictures > 1 || alpha < 1 || image->mask || image->imagemask || ctm.b != 0 ||
        ctm.c != 0 || !(ctm.a > 0) || !(ctm.d > 0) ||
        !reaches_page(fz_transform_rect(fz_unit_rect, ctm), p->page)) {
        p->other = true;
        return;
    }
    p->picture = fz_keep_image(ctx, image);
}

// Whether a path is one rectangle, and which (before the path's matrix).
struct RectWalk {
    int subpaths = 0;
    int points = 0;
    bool curved = false;
    bool rect_op = false;
    fz_point pts[6] = {};
    fz_rect rect = fz_empty_rect;

    static RectWalk& of(void* arg) { return *static_cast<RectWalk*>(arg); }
    void add(float x, float y) {
        if (points < 6) pts[points] = fz_make_point(x, y);
        ++points;
    }
    bool is_rect() {
        if (curved || subpaths != 1) return false;
        if (rect_op) return points == 0;
        if (points == 5 && (pts[4].x != pts[0].x || pts[4].y != pts[0].y)) return false;
        if (points != 4 && points != 5) return false;
        for (int k = 0; k < 4; ++k) {
            const fz_point a = pts[k], b = pts[(k + 1) % 4];
            if (a.x != b.x && a.y != b.y) return false;
        }
        rect = fz_make_rect(std::min({pts[0].x, pts[1].x, pts[2].x, pts[3].x}),
                            std::min({pts[0].y, pts[1].y, pts[2].y, pts[3].y}),
                            std::max({pts[0].x, pts[1].x, pts[2].x, pts[3].x}),
                            std::max({pts[0].y, pts[1].y, pts[2].y, pts[3].y}));
        return true;
    }
};

void walk_move(fz_context*, void* arg, float x, float y) {
    ++RectWalk::of(arg).subpaths;
    RectWalk::of(arg).add(x, y);
}
void walk_line(fz_context*, void* arg, float x, float y) { RectWalk::of(arg).add(x, y); }
void walk_curve(fz_context*, void* arg, float, float, float, float, float, float) {
    RectWalk::of(arg).curved = true;
}
void walk_close(fz_context*, void*) {}
void walk_rect(fz_context*, void* arg, float x0, float y0, float x1, float y1) {
    RectWalk& w = RectWalk::of(arg);
    ++w.subpaths;
    w.rect_op = true;
    w.rect = fz_make_rect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// A clip that leaves the whole page open (an upright rectangle reaching the
// page's edges) hides nothing; any other clip may.
void probe_clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
                     fz_rect) {
    static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                          nullptr,   nullptr,   nullptr,    walk_rect};
    RectWalk walk;
    fz_walk_path(ctx, path, &walker, &walk);
    const bool upright = (ctm.b == 0 && ctm.c == 0) || (ctm.a == 0 && ctm.d == 0);
    if (!upright || !walk.is_rect() ||
        !reaches_page(fz_transform_rect(walk.rect, ctm), probe(dev)->page)) {
        probe(dev)->other = true;
    }
}
void probe_other_clip_path(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*,
                           fz_matrix, fz_rect) {
    probe(dev)->other = true;
}
void probe_pop_clip(fz_context*, fz_device*) {}
void probe_path(fz_context*, fz_device* dev, const fz_path*, int, fz_matrix, fz_colorspace*,
                const float*, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_stroke(fz_context*, fz_device* dev, const fz_path*, const fz_stroke_state*, fz_matrix,
                  fz_colorspace*, const float*, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_colorspace*,
                const float*, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                       fz_matrix, fz_colorspace*, const float*, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_clip_text(fz_context*, fz_device* dev, const fz_text*, fz_matrix, fz_rect) {
    probe(dev)->other = true;
}
void probe_clip_stroke_text(fz_context*, fz_device* dev, const fz_text*, const fz_stroke_state*,
                            fz_matrix, fz_rect) {
    probe(dev)->other = true;
}
void probe_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_colorspace*,
                      const float*, float, fz_color_params) {
    probe(dev)->other = true;
}
void probe_clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix, fz_rect) {
    probe(dev)->other = true;
}
void probe_begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                      fz_color_params) {
    probe(dev)->other = true;
}
// A page's own transparency group (opaque, normal blending) changes nothing.
void probe_begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int,
                       int blendmode, float alpha) {
    if (blendmode != FZ_BLEND_NORMAL || alpha < 1) probe(dev)->other = true;
}
void probe_end_group(fz_context*, fz_device*) {}
int probe_begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    probe(dev)->other = true;
    return 0;
}

// The page's one picture in RGB at its own resolution; null when the page is
// not one picture (see above) or the picture has more pixels than a page may.
PixmapPtr page_picture(fz_context* ctx, fz_page* page, const fz_rect& bounds) {
    fz_device* dev = nullptr;
    fz_image* picture = nullptr;
    fz_pixmap* decoded = nullptr;
    fz_pixmap* rgb = nullptr;
    bool failed = false;
    fz_var(dev);
    fz_var(picture);
    fz_var(decoded);
    fz_var(rgb);
    fz_try(ctx) {
        PictureProbe* p = fz_new_derived_device(ctx, PictureProbe);
        dev = &p->super;
        p->page = bounds;
        p->picture = nullptr;
        p->pictures = 0;
        p->other = false;
        dev->fill_image = probe_image;
        dev->clip_path = probe_clip_path;
        dev->clip_stroke_path = probe_other_clip_path;
        dev->pop_clip = probe_pop_clip;
        dev->fill_path = probe_path;
        dev->stroke_path = probe_stroke;
        dev->fill_text = probe_text;
        dev->stroke_text = probe_stroke_text;
        dev->clip_text = probe_clip_text;
        dev->clip_stroke_text = probe_clip_stroke_text;
        dev->fill_shade = probe_shade;
        dev->fill_image_mask = probe_image_mask;
        dev->clip_image_mask = probe_clip_image_mask;
        dev->begin_mask = probe_begin_mask;
        dev->begin_group = probe_begin_group;
        dev->end_group = probe_end_group;
        dev->begin_tile = probe_begin_tile;
        fz_run_page_contents(ctx, page, dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
        picture = p->picture;
        p->picture = nullptr;
        if (picture && !p->other && p->pictures == 1 &&
            static_cast<double>(picture->w) * picture->h <= MAX_PAGE_PIXELS) {
            decoded = fz_get_pixmap_from_image(ctx, picture, nullptr, nullptr, nullptr, nullptr);
            if (fz_pixmap_colorspace(ctx, decoded) == fz_device_rgb(ctx) && !fz_pixmap_alpha(ctx, decoded)) {
                rgb = fz_keep_pixmap(ctx, decoded);
            } else {
                rgb = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr,
                                        fz_default_color_params, 0);
            }
        }
    }
    fz_always(ctx) {
        if (dev) fz_drop_image(ctx, probe(dev)->picture);
        fz_drop_device(ctx, dev);
        fz_drop_image(ctx, picture);
        fz_drop_pixmap(ctx, decoded);
    }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, rgb);
        rgb = nullptr;
        failed = true;
    }
    // A picture that cannot be read this way is left to the drawing, whose
    // failure (if it fails too) is the one reported.
    if (failed) return PixmapPtr(nullptr, PixmapDeleter{ctx});
    return PixmapPtr(rgb, PixmapDeleter{ctx});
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
    std::vector<fs::path> paths;
    detail::render_page_images(pdf, {dpi}, {folder},
                               [&](std::size_t, std::size_t, const fs::path& image) {
                                   paths.push_back(image);
                                   return !on_saved || on_saved(image);
                               });
    if (made_here) made_here->release();
    return paths;
}

namespace detail {

void render_page_images(const fs::path& pdf, const std::vector<int>& dpis,
                        const std::vector<fs::path>& folders, const PageImageSaved& on_saved) {
    if (dpis.empty() || folders.size() != dpis.size()) {
        throw std::invalid_argument("render_page_images: one folder per resolution");
    }
    const auto highest = static_cast<std::size_t>(std::max_element(dpis.begin(), dpis.end()) - dpis.begin());
    auto ctx_owner = mupdf::new_context();
    fz_context* ctx = ctx_owner.get();
    const std::string pdf_path = path_to_utf8(pdf);
    auto doc = mupdf::open_document(ctx, pdf_path.c_str(), /*allow_no_pages=*/true);
    const int pages = mupdf::count_pages(ctx, doc->doc);

    const float scale = static_cast<float>(dpis[highest]) / 72.0f;
    for (int i = 0; i < pages; ++i) {
        fz_rect bounds{};
        PagePtr page = load_page(ctx, doc->doc, i, bounds);
        const double pixels = static_cast<double>(bounds.x1 - bounds.x0) * scale *
                              static_cast<double>(bounds.y1 - bounds.y0) * scale;
        if (!(pixels <= MAX_PAGE_PIXELS)) {
            throw PdfError("page " + std::to_string(i + 1) +
                           " is too large to be rendered for OCR");
        }
        // The pixels every image of the page is made from: the page's one
        // picture, or else the page drawn at the highest resolution.
        PixmapPtr rgb = page_picture(ctx, page.get(), bounds);
        if (!rgb) rgb = render_rgb(ctx, page.get(), scale);
        page.reset();
        // Cleaned once; the RGB pixels (26 MB for A4 at 300 dpi) go at once.
        const Image source = clean_pixmap(ctx, rgb.get());
        rgb.reset();
        const auto index = static_cast<std::size_t>(i);
        // The highest resolution first: its recognition takes longest.
        std::vector<std::size_t> order{highest};
        for (std::size_t r = 0; r < dpis.size(); ++r) {
            if (r != highest) order.push_back(r);
        }
        for (const std::size_t r : order) {
            // The size MuPDF gives the page drawn at this resolution, so that
            // pixels / (dpi / 72) are points as in a page drawn there.
            const float at = static_cast<float>(dpis[r]) / 72.0f;
            const fz_irect size = fz_round_rect(fz_transform_rect(bounds, fz_scale(at, at)));
            const int width = std::max(size.x1 - size.x0, 1);
            const int height = std::max(size.y1 - size.y0, 1);
            const bool as_is = width == source.width && height == source.height;
            const Image scaled = as_is ? Image{} : detail::scale_grey(source, width, height);
            const Image& grey = as_is ? source : scaled;
            const fs::path path = folders[r] / page_file_name(i + 1);
            save_grey_png(grey, dpis[r], path);
            if (on_saved && !on_saved(index, r, path)) return;
        }
    }
}

}  // namespace detail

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

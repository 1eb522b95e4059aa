// The text extractor: a MuPDF device that records every character with its
// text rendering matrix and box, and counts the page's drawing objects.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "core/common/paths.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/pdf/mupdf_support.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::coc_parser {
namespace {
using namespace detail;

struct Recorder {
    fz_device super;  // must stay first: MuPDF hands us this pointer
    ExtractedPage* page;
    bool* failed;  // set when a C++ exception (out of memory) was swallowed in a callback
    fz_rect bounds;  // the page's visible box
    // Running the annotations and form fields: their characters go to the
    // overlay, and their drawings are not the page's.
    bool overlay;
};

Recorder* recorder(fz_device* dev) { return reinterpret_cast<Recorder*>(dev); }

bool finite(const fz_rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

// Invisible text (render mode 3, or filled fully transparent) is what a
// scanner's searchable layer is made of: an unchecked OCR guess under the page
// image. It is counted, never read, so that such a page is read from its
// picture.
void ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix) {
    Recorder* rec = recorder(dev);
    if (rec->overlay) return;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            if (span->items[i].gid >= 0) ++rec->page->invisible_chars;
        }
    }
}

// Device callbacks run inside MuPDF's own error handling: a MuPDF call that
// fails here unwinds to run_page's fz_catch, so these frames hold nothing with
// a destructor while they call MuPDF.

// Records one glyph; C++ exceptions stop here and are reported through the flag.
std::vector<Glyph>& glyphs(Recorder* rec) {
    return rec->overlay ? rec->page->overlay_chars : rec->page->chars;
}

void append_text(std::string& out, int ucs) {
    std::string one;
    text::append_utf8(one, static_cast<char32_t>(ucs));
    out += expand_ligatures(one);
}

bool off_page(const fz_rect& box, const fz_rect& page) {
    return box.x1 <= page.x0 || box.x0 >= page.x1 || box.y1 <= page.y0 || box.y0 >= page.y1;
}

void add_glyph(Recorder* rec, int ucs, const fz_rect& box, const fz_matrix& trm) noexcept {
    try {
        Glyph g;
        // Glyphs without a Unicode mapping carry no readable text.
        if (ucs > 0 && ucs != 0xFFFD) append_text(g.text, ucs);
        g.box = Box{box.x0, box.y0, box.x1, box.y1};
        g.a = trm.a, g.b = trm.b, g.c = trm.c, g.d = trm.d, g.e = trm.e, g.f = trm.f;
        glyphs(rec).push_back(std::move(g));
    } catch (...) {
        *rec->failed = true;
    }
}

// Further characters of the previous glyph (a ligature's expansion).
void extend_glyph(Recorder* rec, int ucs, bool previous_kept) noexcept {
    if (ucs <= 0 || !previous_kept || glyphs(rec).empty()) return;
    try {
        append_text(glyphs(rec).back().text, ucs);
    } catch (...) {
        *rec->failed = true;
    }
}

void record_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm) {
    Recorder* rec = recorder(dev);
    bool kept = false;  // was the last glyph recorded (for its ligature continuations)
    for (const fz_text_span* span = text->head; span; span = span->next) {
        const float ascender = fz_font_ascender(ctx, span->font);
        const float descender = fz_font_descender(ctx, span->font);
        for (int i = 0; i < span->len; ++i) {
            const fz_text_item& item = span->items[i];
            if (item.gid < 0) {
                extend_glyph(rec, item.ucs, kept);
                continue;
            }
            fz_matrix trm = span->trm;
            trm.e = item.x;
            trm.f = item.y;
            trm = fz_concat(trm, ctm);
            const float advance = fz_advance_glyph(ctx, span->font, item.gid, span->wmode);
            const fz_rect box =
                fz_transform_rect(fz_make_rect(0, descender, advance, ascender), trm);
            kept = finite(box) && !off_page(box, rec->bounds);
            if (kept) add_glyph(rec, item.ucs, box, trm);
        }
    }
}

// Text that is filled and stroked, or also used as a clip, reaches the device
// once per use; the copies are merged afterwards with the other doubled glyphs.
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*,
               const float*, float alpha, fz_color_params) {
    if (alpha <= 0) {
        ignore_text(ctx, dev, text, ctm);
        return;
    }
    record_text(ctx, dev, text, ctm);
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                 fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
    record_text(ctx, dev, text, ctm);
}
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    record_text(ctx, dev, text, ctm);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                      fz_matrix ctm, fz_rect) {
    record_text(ctx, dev, text, ctm);
}


// Sub-path classification: a single straight segment is a line, a closed
// axis-aligned four-corner shape a rectangle, anything else a curve.
struct PathWalk {
    int points = 0;        // points of the current sub-path, move included
    bool curved = false;
    bool closed = false;
    bool rect_op = false;
    fz_point pts[6];
    int lines = 0, rects = 0, curves = 0;

    void finish() {
        if (points == 0) return;
        if (rect_op) {
            ++rects;
        } else if (curved) {
            ++curves;
        } else if (points == 2 && !closed) {
            ++lines;
        } else if (is_rect()) {
            ++rects;
        } else if (points >= 2) {
            ++curves;
        }
        points = 0;
        curved = closed = rect_op = false;
    }
    bool is_rect() const {
        int n = points;
        // Four corners, optionally with the first repeated at the end.
        if (n == 5 && pts[4].x == pts[0].x && pts[4].y == pts[0].y) n = 4;
        if (n != 4) return false;
        for (int i = 0; i < 4; ++i) {
            const fz_point& p = pts[i];
            const fz_point& q = pts[(i + 1) % 4];
            if (p.x != q.x && p.y != q.y) return false;
        }
        return true;
    }
    void add(float x, float y) {
        if (points < 6) pts[points] = fz_make_point(x, y);
        ++points;
    }
};

void walk_move(fz_context*, void* arg, float x, float y) {
    auto* w = static_cast<PathWalk*>(arg);
    w->finish();
    w->add(x, y);
}
void walk_line(fz_context*, void* arg, float x, float y) { static_cast<PathWalk*>(arg)->add(x, y); }
void walk_curve(fz_context*, void* arg, float, float, float, float, float x3, float y3) {
    auto* w = static_cast<PathWalk*>(arg);
    w->curved = true;
    w->add(x3, y3);
}
void walk_close(fz_context*, void* arg) { static_cast<PathWalk*>(arg)->closed = true; }
void walk_rect(fz_context*, void* arg, float x0, float y0, float, float) {
    auto* w = static_cast<PathWalk*>(arg);
    w->finish();
    w->add(x0, y0);
    w->rect_op = true;
}

void record_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm) {
    Recorder* rec = recorder(dev);
    if (rec->overlay) return;
    static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                          nullptr,   nullptr,   nullptr,    walk_rect};
    PathWalk walk;
    fz_walk_path(ctx, path, &walker, &walk);
    walk.finish();
    // The ink of a stroke reaches half the line width beyond the path. MuPDF's
    // stroked bounds also allow for the longest possible mitre, which makes a
    // thin rule's box several line widths too large.
    fz_rect bounds = fz_bound_path(ctx, path, nullptr, ctm);
    if (stroke) {
        const float half = stroke->linewidth * fz_matrix_expansion(ctm) / 2;
        bounds = fz_expand_rect(bounds, half);
    }
    rec->page->lines += walk.lines;
    rec->page->rects += walk.rects;
    rec->page->curves += walk.curves;
    if (finite(bounds) && !fz_is_empty_rect(bounds)) {
        try {
            rec->page->paths.push_back(Box{bounds.x0, bounds.y0, bounds.x1, bounds.y1});
        } catch (...) {
            *rec->failed = true;
        }
    }
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
               fz_colorspace*, const float*, float, fz_color_params) {
    record_path(ctx, dev, path, nullptr, ctm);
}
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace*, const float*, float, fz_color_params) {
    record_path(ctx, dev, path, stroke, ctm);
}

void record_image(fz_device* dev, fz_matrix ctm) {
    Recorder* rec = recorder(dev);
    if (rec->overlay) return;
    fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
    if (!finite(r)) return;
    try {
        rec->page->images.push_back(Box{r.x0, r.y0, r.x1, r.y1});
    } catch (...) {
        *rec->failed = true;
    }
}
void fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
    record_image(dev, ctm);
}
void fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*,
                     const float*, float, fz_color_params) {
    record_image(dev, ctm);
}

// Runs one page through the recorder: its content, then its annotations and
// form fields as the overlay. Returns false when MuPDF failed; the message is
// then in the context. The cookie lets another thread stop the interpreter.
bool run_page(fz_context* ctx, fz_document* doc, int number, ExtractedPage* page, bool* failed,
              fz_cookie* cookie) {
    fz_page* pg = nullptr;
    fz_device* dev = nullptr;
    bool ok = true;
    fz_var(ok);
    fz_var(pg);
    fz_var(dev);
    fz_try(ctx) {
        pg = fz_load_page(ctx, doc, number);
        fz_rect bounds = fz_bound_page(ctx, pg);
        page->width = bounds.x1 - bounds.x0;
        page->height = bounds.y1 - bounds.y0;
        Recorder* rec = fz_new_derived_device(ctx, Recorder);
        dev = &rec->super;
        rec->page = page;
        rec->failed = failed;
        rec->bounds = bounds;
        rec->overlay = false;
        dev->fill_text = fill_text;
        dev->stroke_text = stroke_text;
        dev->clip_text = clip_text;
        dev->clip_stroke_text = clip_stroke_text;
        dev->ignore_text = ignore_text;
        dev->fill_path = fill_path;
        dev->stroke_path = stroke_path;
        dev->fill_image = fill_image;
        dev->fill_image_mask = fill_image_mask;
        fz_run_page_contents(ctx, pg, dev, fz_identity, cookie);
        rec->overlay = true;
        fz_run_page_annots(ctx, pg, dev, fz_identity, cookie);
        fz_run_page_widgets(ctx, pg, dev, fz_identity, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, pg);
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

// Sets the cookie's abort flag when the deadline passes, which stops MuPDF's
// content interpreter at its next operator.
class Watchdog {
  public:
    Watchdog(fz_cookie* cookie, std::chrono::milliseconds limit)
        : thread_([this, cookie, limit] {
              std::unique_lock lock(mutex_);
              if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
                  cookie->abort = 1;
                  fired_ = true;
              }
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() { stop(); }
    // Stops watching; true when the deadline had passed.
    bool stop() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        done_cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        return fired_;
    }
    bool fired() {
        std::lock_guard lock(mutex_);
        return fired_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_cv_;
    bool done_ = false;
    bool fired_ = false;
    std::thread thread_;
};

}  // namespace

void for_each_page(const std::filesystem::path& path,
                   const std::function<void(const ExtractedPage&)>& visit) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw PdfError("it is a folder, not a PDF file");
    auto ctx_owner = pdf::mupdf::new_context();
    fz_context* ctx = ctx_owner.get();
    auto doc = pdf::mupdf::open_document(ctx, path_to_utf8(path).c_str());

    const int count = pdf::mupdf::count_pages(ctx, doc->doc);
    const std::chrono::milliseconds limit = detail::reading_time_limit();
    fz_cookie cookie{};
    Watchdog watchdog(&cookie, limit);
    // One page record, reused: its vectors keep their capacity from page to page.
    ExtractedPage page;
    for (int i = 0; i < count; ++i) {
        page.chars.clear();
        page.overlay_chars.clear();
        page.images.clear();
        page.paths.clear();
        page.curves = page.lines = page.rects = page.invisible_chars = 0;
        bool failed = false;
        const bool ran = run_page(ctx, doc->doc, i, &page, &failed, &cookie);
        if (watchdog.fired()) throw PdfError(detail::reading_timeout_message(path, limit));
        if (!ran) pdf::mupdf::throw_caught(ctx);
        if (failed) throw std::bad_alloc();
        visit(page);
    }
    if (watchdog.stop()) throw PdfError(detail::reading_timeout_message(path, limit));
}

std::vector<ExtractedPage> extract_pages(const std::filesystem::path& path) {
    std::vector<ExtractedPage> pages;
    for_each_page(path, [&](const ExtractedPage& page) { pages.push_back(page); });
    return pages;
}

}  // namespace kestrova::coc_parser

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

// --- what is seen ------------------------------------------------------------
//
// A character counts only where a person sees it on the printed page. Three
// tests, made per character on its "seen box" (below):
//  1. Clipped away: the seen box lies wholly outside the current clip.
//  2. Covered: an opaque fill or picture painted later holds the seen box
//     wholly.
//  3. In the colour of what lies under it: its ink differs by less than
//     MIN_CONTRAST from every colour painted beneath it (the page's white, or
//     the fills and pictures under the box, down to the last opaque one that
//     holds it wholly).
// Characters that fail are left out like invisible text: the second engine,
// which cannot tell, is then not asked either.
//
// Every test errs towards reading. A region counts as holding a character only
// when it is known exactly (a rectangle inside rectangular clips, painted
// opaquely with the normal blend mode); a paint whose colour is not known (a
// picture, a shading, a pattern) makes anything over it visible; nothing
// painted through a soft mask, in a pattern cell, translucently or with
// another blend mode than the normal one hides anything.

// The least difference, in the largest sRGB channel (0 to 1) and weighted by
// the ink's opacity, between a character's ink and what is painted beneath it
// for the character to be seen. 0.06 is about 15 of 255 levels: light grey
// text (0.9 on white), white text on the blue table bands and black text on
// pale table tints and under translucent highlights are well above it; white
// on white, and text within a few levels of its background (0.97 on white),
// are below it.
constexpr float MIN_CONTRAST = 0.06f;

// A paint under a character counts for its colour when it covers at least this
// share of the character's seen box: a table rule that grazes a character does
// not make white text on white visible.
constexpr float MIN_BENEATH_SHARE = 0.2f;

// The seen box of a character, in the character's own text space (1 = the
// font size): the middle of its advance, from the baseline to the height of
// capitals and figures. A person reads a character by this part of its ink; a
// box covering it leaves at most slivers of ascenders and descenders, which
// cannot be read.
constexpr float SEEN_LEFT = 0.2f, SEEN_RIGHT = 0.8f, SEEN_TOP = 0.7f;

struct Rgb {
    float c[3] = {1, 1, 1};
};

// Something painted on the page, as far as it matters for the characters.
struct Paint {
    fz_rect area;         // page space, within the clip at the time
    Rgb colour;
    bool colour_known;    // false for pictures, shadings and patterns
    bool hides;           // opaque, and `area` is exactly what it paints
    // An opaque upright picture, whose pixels give the colour under a
    // character when it is asked for (kept references, dropped with the page).
    fz_image* picture = nullptr;
    fz_matrix placement = fz_identity;  // the picture's unit square on the page
    fz_pixmap* pixels = nullptr;        // decoded in RGB on first use
    bool unreadable = false;            // decoding failed: its colour stays unknown
};

struct Clip {
    fz_rect rect;  // bounds of the visible region: the intersection of all clips
    bool exact;    // the region is exactly `rect` (rectangles only, no soft mask)
};

struct Group {
    float alpha;  // product of the group opacities
    bool normal;  // every group so far blends normally
};

// The characters one text call recorded: their bounds and place in the page's
// character list, so that a later cover finds them quickly.
struct Run {
    fz_rect bounds;
    std::size_t begin, end;
};

// Paints are filed by the horizontal bands of the page they meet, so that a
// character looks only at the few paints of its own one or two bands: taller
// than the seen box of any character of ordinary size.
constexpr float BAND_HEIGHT = 16;
constexpr int MAX_BANDS = 1024;  // pages up to 16,384 points tall; larger ones share the last band

// The bookkeeping of one page, reused from page to page (vectors keep their
// capacity). Every vector grows only inside noexcept callbacks.
struct Sight {
    std::vector<Clip> clips;
    std::vector<Group> groups;
    std::vector<Paint> paints;
    std::vector<std::vector<std::uint32_t>> bands;  // per band, its paints in painting order
    float band_origin = 0;
    std::vector<Run> runs;
    std::vector<fz_rect> seen;     // per recorded page character: its seen box
    std::vector<char> covered;     // per recorded page character
    int mask_depth = 0;            // inside the definition of a soft mask
    int tile_depth = 0;            // inside a pattern cell

    void reset(const fz_rect& page) {
        clips.assign(1, Clip{page, true});
        groups.assign(1, Group{1, true});
        paints.clear();
        for (auto& band : bands) band.clear();
        runs.clear();
        seen.clear();
        covered.clear();
        mask_depth = tile_depth = 0;
    }
    // Drops the pictures' references; before reset, with the page's context.
    void release(fz_context* ctx) {
        for (Paint& p : paints) {
            fz_drop_pixmap(ctx, p.pixels);
            fz_drop_image(ctx, p.picture);
            p.pixels = nullptr, p.picture = nullptr;
        }
    }
    // The page's box is known: the bands start at its top.
    void start(const fz_rect& page) {
        clips.front().rect = page;
        band_origin = page.y0;
    }
    int band_of(float y) const {
        const float at = (y - band_origin) / BAND_HEIGHT;
        if (!(at > 0)) return 0;  // also NaN
        return at >= MAX_BANDS - 1 ? MAX_BANDS - 1 : static_cast<int>(at);
    }
};

struct Recorder {
    fz_device super;  // must stay first: MuPDF hands us this pointer
    ExtractedPage* page;
    bool* failed;  // set when a C++ exception (out of memory) was swallowed in a callback
    fz_rect bounds;  // the page's visible box
    // Running the annotations and form fields: their characters go to the
    // overlay, and their drawings are not the page's.
    bool overlay;
    Sight* sight;
    const fz_text* painted_text;  // the text last filled or stroked (see clip_text)
};

Recorder* recorder(fz_device* dev) { return reinterpret_cast<Recorder*>(dev); }

// The box tests below are asked of every glyph, several times: they are
// inline so that the compiler does not make a call of each.
inline bool finite(const fz_rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1);
}

bool axis_aligned(const fz_matrix& m) {
    return (m.b == 0 && m.c == 0) || (m.a == 0 && m.d == 0);
}

inline bool contains(const fz_rect& outer, const fz_rect& inner) {
    return inner.x0 >= outer.x0 && inner.x1 <= outer.x1 && inner.y0 >= outer.y0 &&
           inner.y1 <= outer.y1;
}

// The two boxes share some area (an empty box meets nothing).
inline bool meets(const fz_rect& a, const fz_rect& b) {
    return a.x0 < a.x1 && a.y0 < a.y1 && b.x0 < b.x1 && b.y0 < b.y1 && a.x0 < b.x1 &&
           b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

inline float area(const fz_rect& r) {
    return r.x1 > r.x0 && r.y1 > r.y0 ? (r.x1 - r.x0) * (r.y1 - r.y0) : 0;
}

// Counts the characters of a text as drawn but not seen.
void count_unseen(Recorder* rec, const fz_text* text) {
    if (rec->overlay) return;
    for (const fz_text_span* span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            if (span->items[i].gid >= 0) ++rec->page->invisible_chars;
        }
    }
}

// Invisible text (render mode 3, or filled fully transparent) is what a
// scanner's searchable layer is made of: an unchecked OCR guess under the page
// image. It is counted, never read, so that such a page is read from its
// picture.
void ignore_text(fz_context*, fz_device* dev, const fz_text* text, fz_matrix) {
    count_unseen(recorder(dev), text);
}

// Device callbacks run inside MuPDF's own error handling: a MuPDF call that
// fails here unwinds to run_page's fz_catch, so these frames hold nothing with
// a destructor while they call MuPDF.

// The colour in sRGB; false when it cannot be known (no colour space, or a
// conversion that failed).
bool to_rgb(fz_context* ctx, fz_colorspace* cs, const float* color, fz_color_params params,
            Rgb* out) {
    if (!cs || !color) return false;
    float rgb[FZ_MAX_COLORS] = {1, 1, 1};
    bool ok = true;
    fz_var(ok);
    fz_try(ctx) { fz_convert_color(ctx, cs, color, fz_device_rgb(ctx), rgb, nullptr, params); }
    fz_catch(ctx) { ok = false; }
    if (!ok) return false;
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(rgb[i])) return false;
        out->c[i] = std::clamp(rgb[i], 0.0f, 1.0f);
    }
    return true;
}

inline float difference(const Rgb& a, const Rgb& b) {
    return std::max({std::abs(a.c[0] - b.c[0]), std::abs(a.c[1] - b.c[1]),
                     std::abs(a.c[2] - b.c[2])});
}

// How a text call inks its characters.
struct Ink {
    Rgb colour;
    float alpha = 1;
    bool known = false;  // false: anything it draws counts as seen
};

Ink ink_of(fz_context* ctx, const Sight& sight, fz_colorspace* cs, const float* color,
           float alpha, fz_color_params params) {
    Ink ink;
    ink.alpha = alpha * sight.groups.back().alpha;
    ink.known = sight.groups.back().normal && to_rgb(ctx, cs, color, params, &ink.colour);
    return ink;
}

inline float overlap_area(const fz_rect& a, const fz_rect& b) {
    const float w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
    const float h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
    return w > 0 && h > 0 ? w * h : 0;
}

// The picture's pixels in RGB, decoded at about the size it has on the page;
// null when it cannot be decoded.
fz_pixmap* pixels_of(fz_context* ctx, Paint& p) {
    if (p.pixels || p.unreadable) return p.pixels;
    fz_pixmap* decoded = nullptr;
    fz_pixmap* rgb = nullptr;
    fz_var(decoded);
    fz_var(rgb);
    fz_try(ctx) {
        fz_matrix size = p.placement;
        decoded = fz_get_pixmap_from_image(ctx, p.picture, nullptr, &size, nullptr, nullptr);
        if (fz_pixmap_colorspace(ctx, decoded) == fz_device_rgb(ctx) &&
            !fz_pixmap_alpha(ctx, decoded)) {
            rgb = fz_keep_pixmap(ctx, decoded);
        } else {
            rgb = fz_convert_pixmap(ctx, decoded, fz_device_rgb(ctx), nullptr, nullptr,
                                    fz_default_color_params, 0);
        }
    }
    fz_always(ctx) { fz_drop_pixmap(ctx, decoded); }
    fz_catch(ctx) {
        fz_drop_pixmap(ctx, rgb);
        rgb = nullptr;
    }
    p.pixels = rgb;
    p.unreadable = rgb == nullptr;
    return rgb;
}

// Whether some pixel of the picture under the seen box differs visibly from
// the ink (true also when the picture cannot be read). At most 64 x 64 pixels
// are looked at.
template <class Differs>
bool picture_differs(fz_context* ctx, Paint& p, const fz_rect& seen, Differs differs) {
    fz_pixmap* pix = pixels_of(ctx, p);
    if (!pix || fz_pixmap_components(ctx, pix) != 3) return true;
    const int w = fz_pixmap_width(ctx, pix), h = fz_pixmap_height(ctx, pix);
    const fz_matrix& m = p.placement;  // upright: b and c are 0
    // MuPDF's unit square of a picture: u along its rows, v from its first
    // row (0) to its last (1).
    auto columns = [&](float x) { return (x - m.e) / m.a * static_cast<float>(w); };
    auto rows = [&](float y) { return (y - m.f) / m.d * static_cast<float>(h); };
    const float ca = columns(seen.x0), cb = columns(seen.x1), ra = rows(seen.y0), rb = rows(seen.y1);
    const int c0 = std::clamp(static_cast<int>(std::floor(std::min(ca, cb))), 0, w - 1);
    const int c1 = std::clamp(static_cast<int>(std::ceil(std::max(ca, cb))) - 1, c0, w - 1);
    const int r0 = std::clamp(static_cast<int>(std::floor(std::min(ra, rb))), 0, h - 1);
    const int r1 = std::clamp(static_cast<int>(std::ceil(std::max(ra, rb))) - 1, r0, h - 1);
    const int step_c = 1 + (c1 - c0) / 64, step_r = 1 + (r1 - r0) / 64;
    const unsigned char* samples = fz_pixmap_samples(ctx, pix);
    const std::ptrdiff_t stride = fz_pixmap_stride(ctx, pix);
    for (int r = r0; r <= r1; r += step_r) {
        const unsigned char* row = samples + r * stride;
        for (int c = c0; c <= c1; c += step_c) {
            const unsigned char* px = row + 3 * c;
            if (differs(Rgb{{px[0] / 255.0f, px[1] / 255.0f, px[2] / 255.0f}})) return true;
        }
    }
    return false;
}

// Test 3: the ink stands out from something beneath the seen box. The paints
// of the box's bands are walked from the last painted backwards.
bool stands_out(fz_context* ctx, Sight& sight, const fz_rect& seen, const Ink& ink) {
    if (!ink.known) return true;
    const float least = MIN_BENEATH_SHARE * area(seen);
    auto differs = [&](const Rgb& under) {
        return ink.alpha * difference(ink.colour, under) >= MIN_CONTRAST;
    };
    const int first = sight.band_of(seen.y0), last = sight.band_of(seen.y1);
    static const std::vector<std::uint32_t> none;
    auto band = [&](int n) -> const std::vector<std::uint32_t>& {
        return static_cast<std::size_t>(n) < sight.bands.size() ? sight.bands[static_cast<std::size_t>(n)]
                                                                : none;
    };
    {
        // Characters taller than a band (rare) look at every paint.
        const bool all = last - first > 1;
        const auto& a = all ? none : band(first);
        const auto& b = all || last == first ? none : band(last);
        std::size_t i = a.size(), j = b.size(), k = all ? sight.paints.size() : 0;
        while (i > 0 || j > 0 || k > 0) {
            std::uint32_t n;
            if (k > 0) {
                n = static_cast<std::uint32_t>(--k);
            } else if (j == 0 || (i > 0 && a[i - 1] > b[j - 1])) {
                n = a[--i];
            } else {
                n = b[--j];
                if (i > 0 && a[i - 1] == n) --i;  // a paint in both bands, once
            }
            Paint& p = sight.paints[n];
            const bool holds = contains(p.area, seen);
            if (!holds && overlap_area(p.area, seen) < least) continue;
            if (p.picture) {
                if (picture_differs(ctx, p, seen, differs)) return true;
            } else if (!p.colour_known || differs(p.colour)) {
                return true;
            }
            if (holds && p.hides) return false;
        }
    }
    return differs(Rgb{});  // the page's white
}

// Tests 1 and 3 for a character recorded now (test 2 follows with every cover).
bool seen_now(fz_context* ctx, Sight& sight, const fz_rect& seen, const Ink& ink) {
    const Clip& clip = sight.clips.back();
    const bool inside = meets(clip.rect, seen) ||
                        (!fz_is_empty_rect(clip.rect) && contains(clip.rect, seen));
    if (!inside) return false;
    return stands_out(ctx, sight, seen, ink);
}

// Records one glyph; C++ exceptions stop here and are reported through the flag.
std::vector<Glyph>& glyphs(Recorder* rec) {
    return rec->overlay ? rec->page->overlay_chars : rec->page->chars;
}

void append_other_text(std::string& out, int ucs) {
    std::string one;
    text::append_utf8(one, static_cast<char32_t>(ucs));
    out += expand_ligatures(one);
}

inline void append_text(std::string& out, int ucs) {
    if (ucs < 0x80) {  // most characters, and no ligature among them
        out += static_cast<char>(ucs);
        return;
    }
    append_other_text(out, ucs);
}

inline bool off_page(const fz_rect& box, const fz_rect& page) {
    return box.x1 <= page.x0 || box.x0 >= page.x1 || box.y1 <= page.y0 || box.y0 >= page.y1;
}

void add_glyph(Recorder* rec, int ucs, const fz_rect& box, const fz_rect& seen,
               const fz_matrix& trm) noexcept {
    try {
        // Made in place: a page has thousands. A failure below fails the
        // whole page, so a glyph left half made is never read.
        Glyph& g = glyphs(rec).emplace_back();
        // Glyphs without a Unicode mapping carry no readable text.
        if (ucs > 0 && ucs != 0xFFFD) append_text(g.text, ucs);
        g.box = Box{box.x0, box.y0, box.x1, box.y1};
        g.a = trm.a, g.b = trm.b, g.c = trm.c, g.d = trm.d, g.e = trm.e, g.f = trm.f;
        if (!rec->overlay) {
            rec->sight->seen.push_back(seen);
            rec->sight->covered.push_back(0);
        }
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

void add_run(Recorder* rec, const fz_rect& bounds, std::size_t begin) noexcept {
    if (rec->overlay || begin == rec->page->chars.size()) return;
    try {
        rec->sight->runs.push_back(Run{bounds, begin, rec->page->chars.size()});
    } catch (...) {
        *rec->failed = true;
    }
}

// The box of a glyph's advance from the font's descender to its ascender, in
// page space. Upright text, nearly all of it, is turned without a general
// rectangle transform.
fz_rect glyph_box(const fz_matrix& trm, float advance, float descender, float ascender) {
    if (trm.b != 0 || trm.c != 0) {
        return fz_transform_rect(fz_make_rect(0, descender, advance, ascender), trm);
    }
    const float xa = trm.e, xb = trm.e + trm.a * advance;
    const float ya = trm.f + trm.d * descender, yb = trm.f + trm.d * ascender;
    return fz_make_rect(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
}

// The seen box (see SEEN_LEFT) in page space.
fz_rect seen_box(const fz_matrix& trm, float advance) {
    if (trm.b != 0 || trm.c != 0) {
        return fz_transform_rect(
            fz_make_rect(SEEN_LEFT * advance, 0, SEEN_RIGHT * advance, SEEN_TOP), trm);
    }
    const float xa = trm.e + trm.a * SEEN_LEFT * advance, xb = trm.e + trm.a * SEEN_RIGHT * advance;
    const float ya = trm.f, yb = trm.f + trm.d * SEEN_TOP;
    return fz_make_rect(std::min(xa, xb), std::min(ya, yb), std::max(xa, xb), std::max(ya, yb));
}

void record_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
                 const Ink& ink) {
    Recorder* rec = recorder(dev);
    Sight& sight = *rec->sight;
    if (!rec->overlay && sight.mask_depth > 0) {  // a soft mask's shape is never painted itself
        count_unseen(rec, text);
        return;
    }
    const std::size_t begin = rec->page->chars.size();
    fz_rect run = fz_empty_rect;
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
            const fz_rect box = glyph_box(trm, advance, descender, ascender);
            const fz_rect seen = seen_box(trm, advance);
            kept = finite(box) && !off_page(box, rec->bounds);
            if (kept && !rec->overlay && !seen_now(ctx, sight, seen, ink)) {
                kept = false;
                ++rec->page->invisible_chars;
            }
            if (kept) {
                add_glyph(rec, item.ucs, box, seen, trm);
                run = run.x0 > run.x1 ? seen
                                      : fz_make_rect(std::min(run.x0, seen.x0), std::min(run.y0, seen.y0),
                                                     std::max(run.x1, seen.x1), std::max(run.y1, seen.y1));
            }
        }
    }
    add_run(rec, run, begin);
}

// Text that is filled and stroked, or also used as a clip, reaches the device
// once per use; the copies are merged afterwards with the other doubled glyphs.
void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    Recorder* rec = recorder(dev);
    rec->painted_text = text;
    if (alpha <= 0) {
        ignore_text(ctx, dev, text, ctm);
        return;
    }
    record_text(ctx, dev, text, ctm, ink_of(ctx, *rec->sight, cs, color, alpha, params));
}
void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float alpha,
                 fz_color_params params) {
    Recorder* rec = recorder(dev);
    rec->painted_text = text;
    record_text(ctx, dev, text, ctm, ink_of(ctx, *rec->sight, cs, color, alpha, params));
}

// --- clips -------------------------------------------------------------------

void push_clip(Recorder* rec, const fz_rect& bounds, bool exact) noexcept {
    Sight& sight = *rec->sight;
    const Clip& outer = sight.clips.back();
    Clip clip{finite(bounds) ? fz_intersect_rect(outer.rect, bounds) : outer.rect,
              outer.exact && exact && finite(bounds)};
    try {
        sight.clips.push_back(clip);
    } catch (...) {
        *rec->failed = true;
    }
}

void pop_clip(fz_context*, fz_device* dev) {
    Sight& sight = *recorder(dev)->sight;
    if (sight.clips.size() > 1) sight.clips.pop_back();
}

// Text used as a clip only (render mode 7) is read as it always was: a pattern
// that fills letters reaches the device this way. Text that was also filled or
// stroked has been recorded already.
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect) {
    Recorder* rec = recorder(dev);
    if (rec->painted_text != text) record_text(ctx, dev, text, ctm, Ink{});
    push_clip(rec, fz_bound_text(ctx, text, nullptr, ctm), false);
}
void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text,
                      const fz_stroke_state* stroke, fz_matrix ctm, fz_rect) {
    Recorder* rec = recorder(dev);
    if (rec->painted_text != text) record_text(ctx, dev, text, ctm, Ink{});
    push_clip(rec, fz_bound_text(ctx, text, stroke, ctm), false);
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

// Adds a paint, and marks the characters recorded before it that it covers.
// Returns the paint, or null when it is not kept (outside the clip, or not
// the page's own).
Paint* add_paint(Recorder* rec, const fz_rect& bounds, const Rgb* colour, bool opaque,
                 bool exact) noexcept {
    Sight& sight = *rec->sight;
    if (rec->overlay || sight.mask_depth > 0 || sight.tile_depth > 0 || !finite(bounds)) {
        return nullptr;
    }
    const Clip& clip = sight.clips.back();
    Paint p{fz_intersect_rect(bounds, clip.rect), colour ? *colour : Rgb{}, colour != nullptr,
            false};
    if (fz_is_empty_rect(p.area)) return nullptr;
    const Group& group = sight.groups.back();
    p.hides = opaque && exact && clip.exact && group.normal && group.alpha >= 1;
    try {
        const auto n = static_cast<std::uint32_t>(sight.paints.size());
        sight.paints.push_back(p);
        const int last = sight.band_of(p.area.y1);
        if (sight.bands.size() <= static_cast<std::size_t>(last)) {
            sight.bands.resize(static_cast<std::size_t>(last) + 1);
        }
        for (int band = sight.band_of(p.area.y0); band <= last; ++band) {
            sight.bands[static_cast<std::size_t>(band)].push_back(n);
        }
    } catch (...) {
        *rec->failed = true;
        return nullptr;
    }
    if (p.hides) {
        for (const Run& run : sight.runs) {
            if (!meets(run.bounds, p.area)) continue;
            for (std::size_t i = run.begin; i < run.end; ++i) {
                if (contains(p.area, sight.seen[i])) sight.covered[i] = 1;
            }
        }
    }
    return &sight.paints.back();
}

// The path's sub-paths; counted as lines, rectangles and curves.
PathWalk walk_path(fz_context* ctx, const fz_path* path) {
    static const fz_path_walker walker = {walk_move, walk_line, walk_curve, walk_close,
                                          nullptr,   nullptr,   nullptr,    walk_rect};
    PathWalk walk;
    fz_walk_path(ctx, path, &walker, &walk);
    walk.finish();
    return walk;
}

// One rectangle that stays a rectangle on the page.
bool is_one_rect(const PathWalk& walk, const fz_matrix& ctm) {
    return walk.rects == 1 && walk.lines == 0 && walk.curves == 0 && axis_aligned(ctm);
}

// Returns the bounds of the ink (empty when there is none).
fz_rect record_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                    const fz_stroke_state* stroke, fz_matrix ctm, PathWalk* walked) {
    Recorder* rec = recorder(dev);
    if (rec->overlay) return fz_empty_rect;
    const PathWalk walk = walk_path(ctx, path);
    *walked = walk;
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
        return bounds;
    }
    return fz_empty_rect;
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm,
               fz_colorspace* cs, const float* color, float alpha, fz_color_params params) {
    PathWalk walk;
    const fz_rect bounds = record_path(ctx, dev, path, nullptr, ctm, &walk);
    if (fz_is_empty_rect(bounds)) return;
    Rgb colour;
    const bool known = to_rgb(ctx, cs, color, params, &colour);
    add_paint(recorder(dev), bounds, known ? &colour : nullptr, alpha >= 1,
              is_one_rect(walk, ctm));
}
// A stroke's ink is a frame or a line: it lies under characters for its colour
// but is never taken to hide them.
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke,
                 fz_matrix ctm, fz_colorspace* cs, const float* color, float,
                 fz_color_params params) {
    PathWalk walk;
    const fz_rect bounds = record_path(ctx, dev, path, stroke, ctm, &walk);
    if (fz_is_empty_rect(bounds)) return;
    Rgb colour;
    const bool known = to_rgb(ctx, cs, color, params, &colour);
    add_paint(recorder(dev), bounds, known ? &colour : nullptr, false, false);
}

fz_rect record_image(fz_device* dev, fz_matrix ctm) {
    Recorder* rec = recorder(dev);
    if (rec->overlay) return fz_empty_rect;
    fz_rect r = fz_transform_rect(fz_unit_rect, ctm);
    if (!finite(r)) return fz_empty_rect;
    try {
        rec->page->images.push_back(Box{r.x0, r.y0, r.x1, r.y1});
    } catch (...) {
        *rec->failed = true;
    }
    return r;
}
// A picture hides what lies under it unless it is partly transparent (a soft
// mask, a stencil, a colour key) or turned off the axes.
void fill_image(fz_context* ctx, fz_device* dev, fz_image* image, fz_matrix ctm, float alpha,
                fz_color_params) {
    const fz_rect r = record_image(dev, ctm);
    const bool opaque = alpha >= 1 && image && !image->imagemask && !image->use_colorkey &&
                        !image->mask;
    Paint* p = add_paint(recorder(dev), r, nullptr, opaque, axis_aligned(ctm));
    // Its pixels are the colour beneath characters drawn over it. Only an
    // upright one is sampled; a turned one leaves anything over it visible.
    if (p && opaque && ctm.b == 0 && ctm.c == 0 && ctm.a != 0 && ctm.d != 0) {
        p->picture = fz_keep_image(ctx, image);
        p->placement = ctm;
    }
}
void fill_image_mask(fz_context* ctx, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace* cs,
                     const float* color, float, fz_color_params params) {
    const fz_rect r = record_image(dev, ctm);
    Rgb colour;
    const bool known = to_rgb(ctx, cs, color, params, &colour);
    add_paint(recorder(dev), r, known ? &colour : nullptr, false, false);
}
void fill_shade(fz_context* ctx, fz_device* dev, fz_shade* shade, fz_matrix ctm, float,
                fz_color_params) {
    add_paint(recorder(dev), fz_bound_shade(ctx, shade, ctm), nullptr, false, false);
}

void clip_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_rect) {
    const PathWalk walk = walk_path(ctx, path);
    push_clip(recorder(dev), fz_bound_path(ctx, path, nullptr, ctm), is_one_rect(walk, ctm));
}
void clip_stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path,
                      const fz_stroke_state* stroke, fz_matrix ctm, fz_rect) {
    push_clip(recorder(dev), fz_bound_path(ctx, path, stroke, ctm), false);
}
void clip_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_rect) {
    push_clip(recorder(dev), fz_transform_rect(fz_unit_rect, ctm), false);
}

// A soft mask: what is drawn while it is defined makes its shape and is never
// painted; once made it acts as a clip that may show anything in part.
void begin_mask(fz_context*, fz_device* dev, fz_rect, int, fz_colorspace*, const float*,
                fz_color_params) {
    ++recorder(dev)->sight->mask_depth;
}
void end_mask(fz_context*, fz_device* dev) {
    Recorder* rec = recorder(dev);
    if (rec->sight->mask_depth > 0) --rec->sight->mask_depth;
    push_clip(rec, fz_infinite_rect, false);
}

void begin_group(fz_context*, fz_device* dev, fz_rect, fz_colorspace*, int, int, int blendmode,
                 float alpha) {
    Recorder* rec = recorder(dev);
    const Group& outer = rec->sight->groups.back();
    try {
        rec->sight->groups.push_back(
            Group{outer.alpha * alpha, outer.normal && blendmode == FZ_BLEND_NORMAL});
    } catch (...) {
        *rec->failed = true;
    }
}
void end_group(fz_context*, fz_device* dev) {
    Sight& sight = *recorder(dev)->sight;
    if (sight.groups.size() > 1) sight.groups.pop_back();
}

// A pattern fills the current clip with a colour that is not known here.
int begin_tile(fz_context*, fz_device* dev, fz_rect, fz_rect, float, float, fz_matrix, int) {
    Recorder* rec = recorder(dev);
    add_paint(rec, rec->sight->clips.back().rect, nullptr, false, false);
    ++rec->sight->tile_depth;
    return 0;
}
void end_tile(fz_context*, fz_device* dev) {
    Sight& sight = *recorder(dev)->sight;
    if (sight.tile_depth > 0) --sight.tile_depth;
}

// Runs one page through the recorder: its content, then its annotations and
// form fields as the overlay. Returns false when MuPDF failed; the message is
// then in the context. The cookie lets another thread stop the interpreter.
// `sight` must have been reset; the page's box becomes its outermost clip.
bool run_page(fz_context* ctx, fz_document* doc, int number, ExtractedPage* page, Sight* sight,
              bool* failed, fz_cookie* cookie) {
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
        rec->sight = sight;
        rec->painted_text = nullptr;
        sight->start(bounds);
        dev->fill_text = fill_text;
        dev->stroke_text = stroke_text;
        dev->clip_text = clip_text;
        dev->clip_stroke_text = clip_stroke_text;
        dev->ignore_text = ignore_text;
        dev->fill_path = fill_path;
        dev->stroke_path = stroke_path;
        dev->fill_image = fill_image;
        dev->fill_image_mask = fill_image_mask;
        dev->fill_shade = fill_shade;
        dev->clip_path = clip_path;
        dev->clip_stroke_path = clip_stroke_path;
        dev->clip_image_mask = clip_image_mask;
        dev->pop_clip = pop_clip;
        dev->begin_mask = begin_mask;
        dev->end_mask = end_mask;
        dev->begin_group = begin_group;
        dev->end_group = end_group;
        dev->begin_tile = begin_tile;
        dev->end_tile = end_tile;
        fz_run_page_contents(ctx, pg, dev, fz_identity, cookie);
        rec->overlay = true;
        fz_run_page_annots(ctx, pg, dev, fz_identity, cookie);
        fz_run_page_widgets(ctx, pg, dev, fz_identity, cookie);
        fz_close_device(ctx, dev);
    }
    fz_always(ctx) {
        fz_drop_device(ctx, dev);
        fz_drop_page(ctx, pg);
        sight->release(ctx);
    }
    fz_catch(ctx) { ok = false; }
    return ok;
}

// Takes the characters that something painted later covers out of the page's
// text; they count as invisible.
void leave_out_covered(ExtractedPage& page, const Sight& sight) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < page.chars.size(); ++i) {
        if (i < sight.covered.size() && sight.covered[i]) {
            ++page.invisible_chars;
            continue;
        }
        if (kept != i) page.chars[kept] = std::move(page.chars[i]);
        ++kept;
    }
    page.chars.resize(kept);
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
    Sight sight;
    for (int i = 0; i < count; ++i) {
        page.chars.clear();
        page.overlay_chars.clear();
        page.images.clear();
        page.paths.clear();
        page.curves = page.lines = page.rects = page.invisible_chars = 0;
        sight.reset(fz_infinite_rect);
        bool failed = false;
        const bool ran = run_page(ctx, doc->doc, i, &page, &sight, &failed, &cookie);
        if (watchdog.fired()) throw PdfError(detail::reading_timeout_message(path, limit));
        if (!ran) pdf::mupdf::throw_caught(ctx);
        if (failed) throw std::bad_alloc();
        leave_out_covered(page, sight);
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

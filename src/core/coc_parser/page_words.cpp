// Words and rows from the characters of the two text engines, and the drawn-
// content test that sends picture-only pages to OCR.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "core/common/paths.hpp"
#include "core/coc_parser/reader.hpp"
#include "core/coc_parser/text_extractor.hpp"
#include "core/coc_parser/words.hpp"
#include "core/text/utf8.hpp"

namespace kestrova::coc_parser::detail {
namespace {

bool is_blank_text(std::string_view text) {
    for (char32_t cp : text::decode_utf8(text)) {
        if (!text::is_space(cp)) return false;
    }
    return true;
}

// Asked of every glyph: a glyph of one byte, nearly every one, is decided here
// (as text::is_space decides that byte) without a call.
inline bool is_blank(std::string_view text) {
    if (text.size() == 1) {
        const auto c = static_cast<unsigned char>(text[0]);
        return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F) || c == 0x85 ||
               c == 0xA0;
    }
    return is_blank_text(text);
}

double overlap(double a0, double a1, double b0, double b1) {
    return std::min(a1, b1) - std::max(a0, b0);
}

// Marks the copies among the glyphs of one line sorted by x0 (see
// doubled_glyphs): each glyph is compared with the few before it that start
// close enough to overlap it, and of two that match, the one `later` in the
// content is the copy.
template <class Item, class BoxOf, class TextOf, class Later>
std::vector<char> line_copies(const Item* line, std::size_t size, BoxOf box_of, TextOf text_of,
                              Later later) {
    std::vector<char> copy(size, 0);
    for (std::size_t i = 0; i < size; ++i) {
        const std::string_view text = text_of(line[i]);
        const Box& b = box_of(line[i]);
        const double w = b.x1 - b.x0, h = b.bottom - b.top;
        if (text.empty() || is_blank(text) || !(w > 0) || !(h > 0)) continue;
        for (std::size_t k = i; k-- > 0;) {
            const Box& o = box_of(line[k]);
            if (o.x0 < b.x0 - 2 * w - 1) break;
            if (text_of(line[k]) == text && overlap(b.x0, b.x1, o.x0, o.x1) > w / 2 &&
                overlap(b.top, b.bottom, o.top, o.bottom) > h / 2) {
                copy[later(line[i], line[k]) ? i : k] = 1;
            }
        }
    }
    return copy;
}

// Words of the characters with text (see form_words), of the upright ones
// only when `upright_only`. Doubled glyphs are read once. A page has thousands of glyphs: they are sorted as small records that
// carry what the sorts and the copy test compare, not as pointers to the
// glyphs, and each glyph's blankness is decided once.
std::vector<PageWord> words_of(const std::vector<Glyph>& glyphs, bool upright_only) {
    struct Key {
        Box box;
        std::uint32_t index;  // content order
        bool blank;
    };
    std::vector<Key> keys;
    keys.reserve(glyphs.size());
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        if (g.text.empty() || (upright_only && !is_unrotated(g))) continue;
        keys.push_back(Key{g.box, static_cast<std::uint32_t>(i), is_blank(g.text)});
    }
    // Lines: the same chained tolerance on tops as the rows use. Sorting by
    // top and then by content order is the stable sort by top. Most producers
    // write a page from top to bottom and each line from left to right, so
    // the order is often right already, and checking it costs far less than
    // sorting.
    const auto by_top = [](const Key& a, const Key& b) {
        return a.box.top < b.box.top || (a.box.top == b.box.top && a.index < b.index);
    };
    if (!std::is_sorted(keys.begin(), keys.end(), by_top)) std::sort(keys.begin(), keys.end(), by_top);

    std::vector<PageWord> words;
    words.reserve(keys.size() / 4);
    auto read_line = [&](std::vector<Key>::iterator first, std::vector<Key>::iterator last) {
        // By x0, glyphs at the same x0 in the order they had: by top, then
        // in content order.
        const auto by_x0 = [&](const Key& a, const Key& b) {
            return a.box.x0 < b.box.x0 || (a.box.x0 == b.box.x0 && by_top(a, b));
        };
        if (!std::is_sorted(first, last, by_x0)) std::sort(first, last, by_x0);
        const Key* line = &*first;
        const auto size = static_cast<std::size_t>(last - first);
        const std::vector<char> copies = line_copies(
            line, size, [](const Key& k) -> const Box& { return k.box; },
            [&](const Key& k) { return k.blank ? std::string_view() : std::string_view(glyphs[k.index].text); },
            [](const Key& a, const Key& b) { return a.index > b.index; });
        PageWord word;
        bool open = false;
        for (std::size_t n = 0; n < size; ++n) {
            if (copies[n]) continue;
            if (line[n].blank) {
                if (open) words.push_back(std::move(word));
                open = false;
                continue;
            }
            const Box& box = line[n].box;
            const std::string& text = glyphs[line[n].index].text;
            if (open && box.x0 - word.x1 > WORD_GAP) {
                words.push_back(std::move(word));
                open = false;
            }
            if (!open) {
                word.text.assign(text);
                word.x0 = box.x0;
                word.x1 = box.x1;
                word.top = box.top;
                word.bottom = box.bottom;
                open = true;
                continue;
            }
            if (text.size() == 1) {
                word.text.push_back(text[0]);  // nearly every glyph: no call
            } else {
                word.text += text;
            }
            word.x0 = std::min(word.x0, box.x0);
            word.x1 = std::max(word.x1, box.x1);
            word.top = std::min(word.top, box.top);
            word.bottom = std::max(word.bottom, box.bottom);
        }
        if (open) words.push_back(std::move(word));
    };
    if (keys.empty()) return words;
    auto first = keys.begin();
    for (auto it = keys.begin(); it != keys.end(); ++it) {
        if (it != keys.begin() && it->box.top - std::prev(it)->box.top > LINE_TOLERANCE) {
            read_line(first, it);
            first = it;
        }
    }
    read_line(first, keys.end());
    return words;
}

std::atomic<long long> time_limit_ms{READ_TIME_LIMIT.count()};

}  // namespace

std::chrono::milliseconds reading_time_limit() {
    return std::chrono::milliseconds(time_limit_ms.load());
}

std::chrono::milliseconds set_reading_time_limit(std::chrono::milliseconds limit) {
    return std::chrono::milliseconds(time_limit_ms.exchange(limit.count()));
}

std::string reading_timeout_message(const std::filesystem::path& path,
                                    std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    const std::string amount = ms % 1000 == 0
                                   ? std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds")
                                   : std::to_string(ms) + " ms";
    return "Reading " + quoted_form(path_to_utf8(path.filename())) + " took longer than " +
           amount + ", so it was stopped: the file is damaged or too complex to read.";
}

std::string expand_ligatures(std::string_view text) {
    // U+FB00..U+FB06 are EF AC 80..86 in UTF-8.
    if (text.find("\xEF\xAC") == std::string_view::npos) return std::string(text);
    static constexpr const char* LETTERS[] = {"ff", "fi", "fl", "ffi", "ffl", "st", "st"};
    std::string out;
    out.reserve(text.size() + 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xAC') {
            const auto last = static_cast<unsigned char>(text[i + 2]);
            if (last >= 0x80 && last <= 0x86) {
                out += LETTERS[last - 0x80];
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::vector<bool> doubled_glyphs(const std::vector<GlyphBox>& glyphs) {
    // Copies lie on the same line, a fraction of a point apart: the glyphs are
    // grouped into lines as words are (chained tops) and each line is sorted by
    // x0 before line_copies compares neighbours.
    std::vector<bool> doubled(glyphs.size(), false);
    std::vector<std::size_t> order(glyphs.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto top = [&](std::size_t i) { return glyphs[i].box.top; };
    std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return top(a) < top(b); });
    std::vector<std::size_t> line;
    auto mark_line = [&] {
        std::stable_sort(line.begin(), line.end(),
                         [&](auto a, auto b) { return glyphs[a].box.x0 < glyphs[b].box.x0; });
        const std::vector<char> copies = line_copies(
            line.data(), line.size(), [&](std::size_t i) -> const Box& { return glyphs[i].box; },
            [&](std::size_t i) { return glyphs[i].text; },
            [](std::size_t a, std::size_t b) { return a > b; });
        for (std::size_t n = 0; n < line.size(); ++n) {
            if (copies[n]) doubled[line[n]] = true;
        }
        line.clear();
    };
    for (std::size_t n = 0; n < order.size(); ++n) {
        if (n > 0 && top(order[n]) - top(order[n - 1]) > LINE_TOLERANCE) mark_line();
        line.push_back(order[n]);
    }
    mark_line();
    return doubled;
}

bool is_unrotated(const Glyph& g) { return std::abs(g.b) < 1e-6 && std::abs(g.c) < 1e-6; }

std::vector<PageWord> form_words(const std::vector<Glyph>& chars) {
    return words_of(chars, false);
}

PageRows page_rows(const ExtractedPage& page) { return cluster_rows(words_of(page.chars, true)); }

bool covered_by_image(const ExtractedPage& page) {
    const double page_area = page.width * page.height;
    for (const auto& img : page.images) {
        if ((img.x1 - img.x0) * (img.bottom - img.top) >= page_area / 2) return true;
    }
    return false;
}

bool has_drawn_content(const ExtractedPage& page) {
    if (covered_by_image(page)) return true;
    const long objects = static_cast<long>(page.curves) + page.lines + page.rects +
                         static_cast<long>(page.images.size());
    return objects >= MIN_DRAWN_OBJECTS;
}

std::vector<PageWord> pdfium_page_words(const std::vector<EngineChar>& chars) {
    std::vector<PageWord> words;
    bool open = false;        // is words.back() the current word?
    double line_centre = 0;   // the centre of the current word's first character
    for (const auto& ch : chars) {
        if (ch.text.empty() || is_blank(ch.text)) {
            open = false;
            continue;
        }
        if (ch.right - ch.left <= 0 || ch.bottom - ch.top <= 0) continue;
        const double centre = (ch.top + ch.bottom) / 2;
        if (open) {
            const double gap = ch.left - words.back().x1;
            const bool other_line = std::abs(centre - line_centre) > (ch.bottom - ch.top) / 2;
            if (gap > WORD_GAP || gap < -WORD_GAP || other_line) open = false;
        }
        if (!open) {
            words.push_back(PageWord{"", ch.left, ch.right, ch.top, ch.bottom, {}, {}});
            line_centre = centre;
            open = true;
        }
        PageWord& w = words.back();
        w.text += ch.text;
        w.x1 = std::max(w.x1, ch.right);
        w.top = std::min(w.top, ch.top);
        w.bottom = std::max(w.bottom, ch.bottom);
    }
    return words;
}

}  // namespace kestrova::coc_parser::detail

// The second text engine. Its characters, with a generated blank after every
// word that is followed by a space, go through the same word building as the
// engine it stands in for; any failure means the file has no text.

#include <memory>
#include <mutex>

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include "coc_parser/text_extractor.hpp"
#include "coc_parser/words.hpp"
#include "text/utf8.hpp"

namespace kestrova::coc_parser::detail {
namespace {

// Poppler reports damaged files on stderr unless told otherwise.
void quiet(const std::string&, void*) {}

std::vector<EngineChar> page_chars(const poppler::page& page) {
    std::vector<EngineChar> chars;
    const std::vector<poppler::text_box> boxes = page.text_list();
    for (const auto& box : boxes) {
        const poppler::byte_array utf8 = box.text().to_utf8();
        const std::string word = text::to_valid_utf8(std::string_view(utf8.data(), utf8.size()));
        const std::u32string cps = text::decode_utf8(word);
        // One box per code point is the normal case; when the counts differ
        // (ligatures, complex scripts) the word is kept whole with its box.
        const poppler::rectf last = box.char_bbox(cps.size() - (cps.empty() ? 0 : 1));
        const poppler::rectf beyond = box.char_bbox(cps.size());
        const bool one_box_per_char = !cps.empty() && !last.is_empty() && beyond.is_empty();
        if (one_box_per_char) {
            for (std::size_t i = 0; i < cps.size(); ++i) {
                const poppler::rectf r = box.char_bbox(i);
                EngineChar ch;
                text::append_utf8(ch.text, cps[i]);
                ch.left = r.left(), ch.top = r.top(), ch.right = r.right(), ch.bottom = r.bottom();
                chars.push_back(std::move(ch));
            }
        } else {
            const poppler::rectf r = box.bbox();
            chars.push_back(EngineChar{word, r.left(), r.top(), r.right(), r.bottom()});
        }
        if (box.has_space_after()) chars.push_back(EngineChar{" ", 0, 0, 0, 0});
    }
    return chars;
}

}  // namespace

DocumentRows pdfium_pages_rows(const std::filesystem::path& path) {
    static std::once_flag silenced;
    std::call_once(silenced, [] { poppler::set_debug_error_function(quiet, nullptr); });
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) return {};
        std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
        if (!doc || doc->is_locked()) return {};
        DocumentRows rows;
        const int count = doc->pages();
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<poppler::page> page(doc->create_page(i));
            if (!page) return {};
            rows.push_back(cluster_rows(pdfium_page_words(page_chars(*page))));
        }
        return rows;
    } catch (...) {
        return {};
    }
}

}  // namespace kestrova::coc_parser::detail

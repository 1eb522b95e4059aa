// Reading Tesseract's TSV output from arbitrary text.
//
// parse_tsv documents no failure: lines that are no word are skipped, so only
// running out of memory may escape. The words it returns must be page words as
// the layout parser expects them: a text that is not empty, has no blank
// inside and is no border artifact, a confidence from MIN_WORD_CONFIDENCE to
// 100, finite coordinates, `top` the centre of the box and `height` its height.
//
// Every input is read at the two resolutions the reader uses.

#include <cmath>
#include <string>
#include <string_view>

#include "core/coc_parser/reader.hpp"
#include "core/ocr/ocr.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using kestrova::fuzz::contract_broken;

bool only_artifact_chars(const std::u32string& cps) {
    for (char32_t cp : cps) {
        if (kestrova::ocr::detail::ARTIFACT_CHARS.find(cp) == std::u32string_view::npos) {
            return false;
        }
    }
    return true;
}

void check_word(const kestrova::PageWord& w) {
    if (w.text.empty()) contract_broken("parse_tsv returned an empty word");
    const std::u32string cps = kestrova::text::decode_utf8(w.text);
    for (char32_t cp : cps) {
        if (kestrova::text::is_space(cp)) {
            contract_broken("parse_tsv returned a word with a blank inside", w.text);
        }
    }
    if (only_artifact_chars(cps)) contract_broken("parse_tsv kept a border artifact", w.text);
    if (!w.conf || !w.height) contract_broken("parse_tsv returned a word without conf or height");
    if (!(*w.conf >= kestrova::ocr::MIN_WORD_CONFIDENCE) || !(*w.conf <= 100)) {
        contract_broken("parse_tsv kept a confidence outside its range", w.text);
    }
    for (double v : {w.x0, w.x1, w.top, w.bottom, *w.height, *w.conf}) {
        if (!std::isfinite(v)) {
            contract_broken("parse_tsv returned a coordinate that is not finite");
        }
    }
    // top is the centre of the box: bottom - height/2.
    const double centre = w.bottom - *w.height / 2;
    if (std::abs(w.top - centre) > 1e-6 * (1 + std::abs(centre))) {
        contract_broken("parse_tsv's top is not the centre of the word box", w.text);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view tsv(reinterpret_cast<const char*>(data), size);
    for (int dpi : {kestrova::ocr::DEFAULT_DPI, kestrova::coc_parser::OCR_VERIFY_DPI}) {
        try {
            for (const auto& word : kestrova::ocr::detail::parse_tsv(tsv, dpi)) check_word(word);
        } catch (const std::bad_alloc&) {
        } catch (...) {
            kestrova::fuzz::undocumented_exception("parse_tsv");
        }
    }
    return 0;
}

#pragma once
// Reading helpers shared by the tests of the reading strategy.

#include <filesystem>
#include <string>

#include "core/coc_parser/reader.hpp"

namespace kestrova::testing {

// The refusal message of parse_coc for the file, or "" when it was read.
// Failures other than refusals propagate.
inline std::string refusal_of(const std::filesystem::path& pdf, OcrMode ocr = OcrMode::never) {
    try {
        parse_coc(pdf, ocr);
    } catch (const CocParseError& e) {
        return e.what();
    }
    return "";
}

}  // namespace kestrova::testing

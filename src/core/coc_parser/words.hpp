#pragma once
// Page words and rows: row clustering and the small text operations the layout
// parser's label tests rest on.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/coc_parser/model.hpp"

namespace kestrova::coc_parser {

// How far the `top` values of words in one row may step apart, in points.
inline constexpr double LINE_TOLERANCE = 3.0;
// The widest horizontal gap between two characters of one word, in points.
inline constexpr double WORD_GAP = 2.0;

namespace detail {

// Groups words into rows. Distinct tops are walked in ascending order; each joins
// the current row when it is at most LINE_TOLERANCE above the previous distinct
// top (a chain of small steps is one row, a step of exactly 3 still joins).
// Within a row words are stably sorted by x0. No words give no rows. The words
// are moved into the rows: pass a temporary where the words are not needed
// afterwards.
PageRows cluster_rows(std::vector<PageWord> words);

// The texts of a row's words joined with single blanks.
std::string row_text(const Row& row);

// The text with every U+0020 removed (tabs stay).
std::string compact(std::string_view text);

// True when compact(text) begins with compact(label); letter case counts.
bool starts_with_label(std::string_view text, std::string_view label);

// The number of words in all rows of all pages.
std::size_t count_words(const DocumentRows& rows);

}  // namespace detail
}  // namespace kestrova::coc_parser

#pragma once
// Small UTF-8 helpers. Text inside the system is UTF-8; text that enters from a
// library or a program is made valid with to_valid_utf8 at that boundary.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::text {

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Appends the UTF-8 encoding of a code point (invalid ones as U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Decodes UTF-8; every invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);

// The text with every invalid byte sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);

// The first n code points of a UTF-8 text (the whole text when it is shorter).
std::string first_code_points(std::string_view text, std::size_t n);

// True for code points that print as themselves: not control, format,
// surrogate, private-use, unassigned or separator characters, except the
// ASCII space, which prints.
bool is_printable(char32_t cp);

// White space in the broad sense: ASCII blanks and line breaks and Unicode
// separators (used for trimming and for "is this character a blank").
bool is_space(char32_t cp);

// The text without white space at both ends.
std::string trim(std::string_view text);

}  // namespace kestrova::text

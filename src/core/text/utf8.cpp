/*
 * Decodes, re-encodes, repairs, cuts and trims UTF-8 text, with every function reading through
 * decode_one, which checks a single sequence at a time. An invalid byte is never skipped silently:
 * it becomes one replacement character, or counts as one code point, and scanning moves on by
 * exactly one byte. is_printable answers ASCII by value and sends other code points to one static
 * compiled pattern, which is shared by every call.
 */
#include "core/text/utf8.hpp"


#include "core/text/regex.hpp"

namespace kestrova::text {
namespace {

// Decodes one code point at s[i]; returns its length, or 0 for an invalid byte.
std::size_t decode_one(std::string_view s, std::size_t i, char32_t& cp) {
    // b(0) reads s[i] unchecked, so callers must pass i < s.size(); continuation bytes are read
    // only after the length check below.
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char c = b(0);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // Continuation bytes (0x80..0xBF) and lead bytes 0xF8..0xFF fall to the else branch and are
    // invalid.
    if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is rejected before any byte past the end is read.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(k) & 0x3F);
    }
    // `min` rejects overlong forms: C0 80 decodes to 0, below 0x80, so it is invalid; code points
    // past 0x10FFFF and surrogates are refused as well.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

void append_utf8(std::string& out, char32_t cp) {
    // Out-of-range values and surrogates are swapped for the replacement character first, so the
    // output is always valid UTF-8.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = REPLACEMENT_CHARACTER;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::u32string decode_utf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t n = decode_one(text, i, cp);
        // A truncated E2 82 at the end yields two replacement characters, one for each byte.
        if (n == 0) {
            out += REPLACEMENT_CHARACTER;
            i += 1;
        } else {
            out += cp;
            i += n;
        }
    }
    return out;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp;
        std::size_t n = decode_one(text, i, cp);
        if (n == 0) {
            append_utf8(out, REPLACEMENT_CHARACTER);
            i += 1;
        } else {
            // Valid sequences are copied byte for byte rather than re-encoded.
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

// Returns a byte prefix; each invalid byte counts as one code point, so the prefix may end on such
// a byte.
std::string first_code_points(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t k = 0; k < n && i < text.size(); ++k) {
        char32_t cp;
        std::size_t len = decode_one(text, i, cp);
        // A zero length still advances one byte, so the loop always moves forward.
        i += len ? len : 1;
    }
    return std::string(text.substr(0, i));
}

bool is_printable(char32_t cp) {
    // Space is accepted here because the pattern's \p{Z} would reject it; other separators such as
    // U+00A0 are not printable.
    if (cp == U' ') return true;
    if (cp < 0x20 || cp == 0x7F) return false;
    if (cp < 0x7F) return true;
    // Control, format, surrogate, private use, unassigned and separators.
    static const Regex non_printable("^[\\p{C}\\p{Z}]$");
    std::string s;
    append_utf8(s, cp);
    // Needed because append_utf8 has turned a surrogate into the replacement character, which the
    // pattern would accept.
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    return !non_printable.matches_anywhere(s);
}

bool is_space(char32_t cp) {
    switch (cp) {
        case U' ': case U'\t': case U'\n': case U'\v': case U'\f': case U'\r':
        case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x85: case 0xA0:
        case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            // Covers U+2000 through U+200A; U+200B, just past that range, is not a space.
            return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string trim(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end) {
        char32_t cp;
        std::size_t n = decode_one(text, begin, cp);
        if (n == 0 || !is_space(cp)) break;
        begin += n;
    }
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        char32_t cp;
        std::size_t n = decode_one(text, start, cp);
        // A length other than end - start means an invalid sequence or stray continuation bytes;
        // trimming stops there and keeps them.
        if (n != end - start || !is_space(cp)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

}  // namespace kestrova::text

/*
 * Turns text into message-ready quoted form, names a reading source, and parses dd/mm/yyyy dates.
 * parse_ddmmyyyy checks the exact shape before reading any digit, builds a calendar date, and
 * rejects impossible dates and year 0, throwing std::invalid_argument with the quoted input.
 */
#include "core/coc_parser/model.hpp"

#include <cstdio>

#include "core/text/utf8.hpp"

namespace kestrova {

std::string quoted_form(std::string_view text) {
    // Quotes are ASCII, so the bytes tell which kinds occur.
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    // Example: "it's" holds only a single quote and gets double quotes. Text with both kinds, or
    // neither, gets single quotes, and any single quote inside is then escaped.
    const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';

    std::string out(1, static_cast<char>(quote));
    char buffer[16];
    for (std::size_t i = 0; i < text.size();) {
        // One code point, or one byte that is not UTF-8. Such a byte is shown
        // by its value (decoding would make every one a U+FFFD), so a message
        // tells what the file really holds.
        const std::string piece = text::first_code_points(text.substr(i), 1);
        i += piece.size();
        const char32_t cp = text::decode_utf8(piece).front();
        // Only a one-byte piece decoding to U+FFFD is an invalid byte. A real U+FFFD in the text
        // is three bytes long, so it falls through to the later branches.
        if (cp == text::REPLACEMENT_CHARACTER && piece.size() == 1) {
            std::snprintf(buffer, sizeof buffer, "\\x%02x",
                          static_cast<unsigned>(static_cast<unsigned char>(piece[0])));
            out += buffer;
        } else if (cp == U'\\') {
            out += "\\\\";
        } else if (cp == U'\t') {
            out += "\\t";
        } else if (cp == U'\n') {
            out += "\\n";
        } else if (cp == U'\r') {
            out += "\\r";
        } else if (cp == quote) {
            out += '\\';
            out += static_cast<char>(quote);
        } else if (text::is_printable(cp)) {
            text::append_utf8(out, cp);
        } else {
            // Escape width follows the code point: under 0x100 two hex digits, under 0x10000 four,
            // otherwise eight. The 16-byte buffer holds the longest form, "\U" plus eight digits
            // and the terminator.
            if (cp < 0x100) {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
            } else if (cp < 0x10000) {
                std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(cp));
            } else {
                std::snprintf(buffer, sizeof buffer, "\\U%08x", static_cast<unsigned>(cp));
            }
            out += buffer;
        }
    }
    out += static_cast<char>(quote);
    return out;
}

std::string_view source_word(Source source) { return source == Source::ocr ? "ocr" : "text"; }

namespace coc_parser::detail {

Date parse_ddmmyyyy(std::string_view s) {
    auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
    // The size test comes first and && short-circuits, so the indexed reads never go past the end.
    const bool shape = s.size() == 10 && s[2] == '/' && s[5] == '/' && digit(0) && digit(1) &&
                       digit(3) && digit(4) && digit(6) && digit(7) && digit(8) && digit(9);
    if (!shape) {
        throw std::invalid_argument("date " + quoted_form(s) + " does not match the form dd/mm/yyyy");
    }
    auto num = [&](std::size_t i, std::size_t n) {
        int v = 0;
        for (std::size_t k = i; k < i + n; ++k) v = v * 10 + (s[k] - '0');
        return v;
    };
    const Date date{std::chrono::year{num(6, 4)}, std::chrono::month{static_cast<unsigned>(num(3, 2))},
                    std::chrono::day{static_cast<unsigned>(num(0, 2))}};
    // std::chrono::year{0} counts as ok(), so year 0 needs its own test. "31/04/2025" fails ok()
    // because April has 30 days.
    if (!date.ok() || num(6, 4) == 0) {
        throw std::invalid_argument("date " + quoted_form(s) + " is not a calendar date");
    }
    return date;
}

}  // namespace coc_parser::detail
}  // namespace kestrova

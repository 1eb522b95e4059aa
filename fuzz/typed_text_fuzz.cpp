// Text that comes from a person or a document: the typed check date and the
// quoted form that messages use to show what was read.
//
// parse_check_date accepts exactly a trimmed "D/M/YYYY" (one or two digits for
// day and month) that names a calendar date in a year after 0, and refuses
// everything else with std::invalid_argument "Invalid check date {quoted} —
// expected DD/MM/YYYY". The target decides with its own reading which of the
// two must happen, and checks that an accepted date comes back unchanged
// through format_date.
//
// quoted_form never throws, and its result is UTF-8 between the quote that
// the rules choose, with no control character left raw. Invalid UTF-8 bytes
// are shown as \x escapes, so U+FFFD appears only where the text held one.
// For valid UTF-8, undoing the escapes gives the text back.

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "core/controller/controller.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using kestrova::fuzz::contract_broken;

// The date in `typed` after trimming, when it has the accepted shape.
struct Shape {
    unsigned day, month;
    int year;
};

std::optional<Shape> date_shape(std::string_view typed) {
    const std::string t = kestrova::text::trim(typed);
    auto digits = [&](std::size_t& i, std::size_t min, std::size_t max) -> std::optional<int> {
        std::size_t n = 0;
        int value = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && n < max) {
            value = value * 10 + (t[i] - '0');
            ++i, ++n;
        }
        if (n < min) return std::nullopt;
        return value;
    };
    std::size_t i = 0;
    const auto day = digits(i, 1, 2);
    if (!day || i >= t.size() || t[i++] != '/') return std::nullopt;
    const auto month = digits(i, 1, 2);
    if (!month || i >= t.size() || t[i++] != '/') return std::nullopt;
    const auto year = digits(i, 4, 4);
    if (!year || i != t.size()) return std::nullopt;
    return Shape{static_cast<unsigned>(*day), static_cast<unsigned>(*month), *year};
}

void check_date(std::string_view typed) {
    const auto shape = date_shape(typed);
    std::optional<kestrova::Date> expected;
    if (shape) {
        const kestrova::Date date{std::chrono::year{shape->year}, std::chrono::month{shape->month},
                                  std::chrono::day{shape->day}};
        if (date.ok() && shape->year > 0) expected = date;
    }
    try {
        const kestrova::Date date = kestrova::parse_check_date(typed);
        if (!expected) contract_broken("parse_check_date accepted a text it must refuse");
        if (date != *expected) contract_broken("parse_check_date read another date");
        if (kestrova::parse_check_date(kestrova::format_date(date)) != date) {
            contract_broken("a check date does not survive format_date",
                            kestrova::format_date(date));
        }
    } catch (const std::invalid_argument& e) {
        if (expected) contract_broken("parse_check_date refused a valid date", e.what());
        const std::string message =
            "Invalid check date " + kestrova::quoted_form(typed) + " \u2014 expected DD/MM/YYYY";
        if (e.what() != message) {
            contract_broken("parse_check_date's message is not documented", e.what());
        }
    } catch (const std::bad_alloc&) {
    } catch (...) {
        kestrova::fuzz::undocumented_exception("parse_check_date");
    }
}

// The number of U+FFFD characters correctly encoded in `s`.
std::size_t replacement_characters(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t at = s.find("\xEF\xBF\xBD"); at != std::string_view::npos;
         at = s.find("\xEF\xBF\xBD", at + 3)) {
        ++n;
    }
    return n;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Undoes the escapes of a quoted form of valid UTF-8; absent when the form
// holds an escape that quoted_form does not write.
std::optional<std::string> unquote(std::string_view inner, char quote) {
    std::string out;
    for (std::size_t i = 0; i < inner.size();) {
        if (inner[i] != '\\') {
            out += inner[i++];
            continue;
        }
        if (i + 1 >= inner.size()) return std::nullopt;
        const char kind = inner[i + 1];
        i += 2;
        std::size_t hex_digits = 0;
        switch (kind) {
            case '\\':
                out += '\\';
                continue;
            case 't':
                out += '\t';
                continue;
            case 'n':
                out += '\n';
                continue;
            case 'r':
                out += '\r';
                continue;
            case 'x':
                hex_digits = 2;
                break;
            case 'u':
                hex_digits = 4;
                break;
            case 'U':
                hex_digits = 8;
                break;
            default:
                if (kind != quote) return std::nullopt;
                out += quote;
                continue;
        }
        if (inner.size() - i < hex_digits) return std::nullopt;
        char32_t cp = 0;
        for (std::size_t k = 0; k < hex_digits; ++k) {
            const int v = hex_value(inner[i + k]);
            if (v < 0) return std::nullopt;
            cp = cp * 16 + static_cast<char32_t>(v);
        }
        i += hex_digits;
        kestrova::text::append_utf8(out, cp);
    }
    return out;
}

void check_quoted_form(std::string_view text) {
    std::string q;
    try {
        q = kestrova::quoted_form(text);
    } catch (...) {
        kestrova::fuzz::undocumented_exception("quoted_form");
    }
    if (!kestrova::fuzz::is_valid_utf8(q)) contract_broken("quoted_form's result is not UTF-8", q);
    const bool has_single = text.find('\'') != std::string_view::npos;
    const bool has_double = text.find('"') != std::string_view::npos;
    const char quote = has_single && !has_double ? '"' : '\'';
    if (q.size() < 2 || q.front() != quote || q.back() != quote) {
        contract_broken("quoted_form does not use the quote the rules choose", q);
    }
    if (std::any_of(q.begin(), q.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return b < 0x20 || b == 0x7F;
        })) {
        contract_broken("quoted_form left a control character raw", q);
    }
    if (replacement_characters(q) != replacement_characters(text)) {
        contract_broken("quoted_form shows an invalid byte as U+FFFD instead of a \\x escape", q);
    }
    if (kestrova::fuzz::is_valid_utf8(text)) {
        const auto back = unquote(std::string_view(q).substr(1, q.size() - 2), quote);
        if (!back || *back != text) contract_broken("quoted_form loses the text", q);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_quoted_form(text);
    check_date(text);
    return 0;
}

/*
 * Checks the model helpers: quoted_form's escaping, the strict day-first date parsing, and date
 * formatting with leading zeros.
 */
#include <gtest/gtest.h>

#include "core/coc_parser/model.hpp"

namespace kestrova {
namespace {

TEST(quoted, follows_the_escaping_rules) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"plain", "Item Code", "'Item Code'"},
        {"empty", "", "''"},
        {"apostrophe_uses_double_quotes", "O'Neil", "\"O'Neil\""},
        {"both_quotes_escape_the_single", "a'b\"c", "'a\\'b\"c'"},
        {"double_quote_only", "say \"hi\"", "'say \"hi\"'"},
        {"backslash_doubled", "a\\b", "'a\\\\b'"},
        {"tab_newline_return", "a\tb\nc\rd", "'a\\tb\\nc\\rd'"},
        {"other_control_as_x", std::string("a\x01z"), "'a\\x01z'"},
        {"delete_as_x", "\x7f", "'\\x7f'"},
        {"latin1_nonprintable_as_x", "\xc2\xa0", "'\\xa0'"},
        {"bmp_format_char_as_u", "\xe2\x80\x8b", "'\\u200b'"},
        {"astral_private_use_as_U", "\xf3\xb0\x80\x80", "'\\U000f0000'"},
        {"accented_letters_stay", "P\xc3\xa1gina", "'P\xc3\xa1gina'"},
    };
    for (const auto& c : cases) EXPECT_EQ(quoted_form(c.text), c.expected) << c.name;
}

TEST(parse_ddmmyyyy, reads_day_first_dates) {
    using namespace std::chrono;
    EXPECT_EQ(coc_parser::detail::parse_ddmmyyyy("01/04/2025"), year{2025} / April / day{1});
    EXPECT_EQ(coc_parser::detail::parse_ddmmyyyy("29/02/2024"), year{2024} / February / day{29});
}

TEST(parse_ddmmyyyy, non_calendar_dates_are_invalid_values_not_refusals) {
    // The inputs are a day past the month's end, day zero, month 13, a leap day in a common year
    // and a one-digit day. Each must raise std::invalid_argument and not CocParseError.
    for (const char* text : {"31/04/2025", "00/01/2025", "10/13/2025", "29/02/2025", "1/04/2025"}) {
        try {
            coc_parser::detail::parse_ddmmyyyy(text);
            ADD_FAILURE() << text << " was accepted";
        } catch (const CocParseError&) {
            ADD_FAILURE() << text << " raised a refusal";
        } catch (const std::invalid_argument&) {
        }
    }
}

TEST(format_date, writes_day_first_with_leading_zeros) {
    using namespace std::chrono;
    EXPECT_EQ(format_date(year{2025} / March / day{7}), "07/03/2025");
}

}  // namespace
}  // namespace kestrova

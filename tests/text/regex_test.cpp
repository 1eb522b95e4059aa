// Certificates are read with patterns over UTF-8 text, in any script a supplier
// writes in. These tests pin what the pattern wrapper promises: compile errors
// name the pattern, matching works on characters and Unicode classes while
// offsets stay in bytes, groups distinguish "empty" from "did not take part",
// and a subject that is not UTF-8 never matches.

#include "core/text/regex.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/expect_throw_msg.hpp"

namespace kestrova::text {
namespace {

// The matched text, or nullopt when nothing matched.
std::optional<std::string> found(const Regex& re, std::string_view subject) {
    // search gives begin and end as byte offsets into subject, so the substring of length end -
    // begin is exactly the matched bytes.
    const auto m = re.search(subject);
    if (!m) return std::nullopt;
    return std::string(subject.substr(m->begin, m->end - m->begin));
}

TEST(regex, a_pattern_that_does_not_compile_is_a_logic_error_naming_it_and_the_reason) {
    struct Case {
        const char* pattern;
        const char* message;
    };
    // Each message is "bad pattern '<pattern>': " followed by the compiler's reason; the last case
    // shows that invalid UTF-8 in a pattern is refused when it is compiled, not when it is
    // matched.
    const Case cases[] = {
        {"Item Code: (\\d+", "bad pattern 'Item Code: (\\d+': missing closing parenthesis"},
        {"*a", "bad pattern '*a': quantifier does not follow a repeatable item"},
        {"\\p{Nope}", "bad pattern '\\p{Nope}': unknown property after \\P or \\p"},
        {"Lot \xff", "bad pattern 'Lot \xff': UTF-8 error: illegal byte (0xfe or 0xff)"},
    };
    for (const Case& c : cases) {
        EXPECT_THROW_MSG(Regex{c.pattern}, std::logic_error, c.message);
    }
}

TEST(regex, matches_characters_and_unicode_classes_with_byte_offsets) {
    struct Case {
        const char* name;
        const char* pattern;
        std::string subject;
        std::optional<std::string> match;
        // Defaults to 0, so cases without a fifth value expect the match at the start; it is
        // checked only when something matched.
        std::size_t begin = 0;
    };
    // Bytes are written as escapes, so a single character can be two or three bytes of the
    // literal.
    const Case cases[] = {
        {"a dot takes a whole two-byte character", "^.$", "\xc3\xa9", "\xc3\xa9"},
        {"a count is of characters, not bytes", "^.{3}$", "\xc3\x86r\xc3\xb8", "\xc3\x86r\xc3\xb8"},
        {"offsets count bytes", "\\d+", "\xc3\x86r\xc3\xb8 12", "12", 6},
        {"a digit in another script", "\\d", "No. \xd9\xa3", "\xd9\xa3", 4},
        {"a full-width digit", "\\d", "\xef\xbc\x93", "\xef\xbc\x93"},
        {"a no-break space is a space", "1\\s2",
         "1\xc2\xa0"
         "2",
         "1\xc2\xa0"
         "2"},
        {"letters with accents are word characters", "\\w+", "K\xc3\xbchl 4", "K\xc3\xbchl"},
        {"no word boundary after an accented letter", "\\bno\\b", "\xc3\x98no", std::nullopt},
        {"a word boundary after a space", "\\bno\\b", "\xc3\x98 no", "no", 3},
        {"a Unicode property", "\\p{Lu}+", "ab\xc3\x84\xc3\x96", "\xc3\x84\xc3\x96", 2},
        {"case matters by default", "\xc3\xa4rger", "\xc3\x84RGER", std::nullopt},
        {"no match", "Item Code:", "Item code:", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Regex re(c.pattern);
        EXPECT_EQ(found(re, c.subject), c.match);
        // matches_anywhere must agree with search: true exactly when found returns a match.
        EXPECT_EQ(re.matches_anywhere(c.subject), c.match.has_value());
        if (const auto m = re.search(c.subject)) {
            EXPECT_EQ(m->begin, c.begin);
        }
    }
}

TEST(regex, caseless_folds_letters_of_any_script) {
    const Regex re("item code: \xc3\xa4rger \xce\xb4", Regex::caseless);
    EXPECT_EQ(found(re, "ITEM CODE: \xc3\x84RGER \xce\x94"), "ITEM CODE: \xc3\x84RGER \xce\x94");
    EXPECT_EQ(found(re, "Item Code: \xc3\xa4rger \xce\xb4"), "Item Code: \xc3\xa4rger \xce\xb4");
    // The third subject differs from the pattern by a character that folding does not turn into
    // the pattern's, so caseless matching still fails there.
    EXPECT_EQ(found(re, "Item Code: arger \xce\xb4"), std::nullopt);
}

TEST(regex, groups_tell_empty_from_absent_and_view_the_subject) {
    // Group 2 can match nothing yet always takes part, while group 3 sits inside an optional part
    // that does not match here. "Lot " is 4 bytes, so the match runs from byte 4 to 7 over "12/",
    // and groups has 4 entries because entry 0 is the whole match.
    const Regex re("(\\d+)/(x?)(?:-(\\w+))?");
    const std::string subject = "Lot 12/ end";
    const auto m = re.search(subject);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->begin, 4u);
    EXPECT_EQ(m->end, 7u);
    ASSERT_EQ(m->groups.size(), 4u);
    EXPECT_EQ(m->group(0), "12/");
    EXPECT_EQ(m->group(1), "12");
    // Took part, matching nothing.
    ASSERT_TRUE(m->groups[2]);
    // An empty group still records where it took part: right after the slash, at byte 7.
    EXPECT_EQ(m->groups[2]->data(), subject.data() + 7);
    EXPECT_TRUE(m->groups[2]->empty());
    // Did not take part.
    EXPECT_FALSE(m->groups[3]);
    // group() returns "" both for a group that did not take part and for an index past the end, so
    // only groups[] tells the cases apart.
    EXPECT_EQ(m->group(3), "");
    EXPECT_EQ(m->group(9), "");  // no such group
    // The groups are views of the caller's subject, not of a copy.
    EXPECT_EQ(m->group(1).data(), subject.data() + 4);
}

TEST(regex, searches_on_from_a_byte_offset) {
    const Regex digits("\\d+");
    const std::string subject =
        "a1 \xc3\xa9"
        "22 c333";
    std::vector<std::string> all;
    // Each search resumes at the previous match's end and the loop stops at the first search with
    // no match; "22" is found after the two-byte letter.
    for (auto m = digits.search(subject); m; m = digits.search(subject, m->end)) {
        all.emplace_back(m->group(0));
    }
    EXPECT_EQ(all, (std::vector<std::string>{"1", "22", "333"}));

    // Starting at subject.size() is allowed and an empty match can begin there; one byte past it
    // gives no match rather than an error.
    const auto at_end = Regex("$").search(subject, subject.size());
    ASSERT_TRUE(at_end);
    EXPECT_EQ(at_end->begin, subject.size());
    EXPECT_FALSE(digits.search(subject, subject.size() + 1));
    // "a1 " is 3 bytes, so the two-byte letter fills bytes 3 and 4; starting on its second byte
    // finds nothing at all, even though "22 c333" follows.
    EXPECT_FALSE(Regex(".").search(subject, 4));  // inside the two bytes of the accented letter
}

TEST(regex, a_subject_that_is_not_utf8_never_matches) {
    const Regex re("Lot \\d+");
    // The clean subject matches first, so a miss in the loop comes from the encoding, not from the
    // pattern.
    EXPECT_TRUE(re.search("Lot 12"));
    struct Case {
        const char* name;
        std::string subject;
    };
    const Case cases[] = {
        {"a byte that never occurs", "Lot 12 \xff"},
        {"a character cut short at the end", "Lot 12 \xc3"},
        {"an overlong form", "Lot 12 \xc0\xaf"},
        {"an encoded surrogate", "\xed\xa0\x80 Lot 12"},
        {"a lone continuation byte", "Lot 12\x80"},
    };
    for (const Case& c : cases) {
        // Every subject contains a well-formed "Lot 12", so no match shows that the whole subject
        // is rejected wherever the bad bytes sit, before the text or after it.
        EXPECT_FALSE(re.search(c.subject)) << c.name;
        EXPECT_FALSE(re.matches_anywhere(c.subject)) << c.name;
    }
}

}  // namespace
}  // namespace kestrova::text

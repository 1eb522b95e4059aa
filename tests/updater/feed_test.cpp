// The updater's feed: version order, feed reading and installer names as
// tables. Nothing here needs the network, so these run on every platform.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/updater/updater.hpp"

namespace kestrova::updater {
namespace {

// ----- versions -----

TEST(parse_version, reads_leading_digits_and_drops_trailing_zeros) {
    // Each case pairs a version text with the numbers parse_version must give. A leading v or V in
    // any mix and blanks around the text are skipped, and each dot-separated part keeps only its
    // leading digits, so an empty part reads as 0. Trailing zeros are dropped, but a lone 0 stays.
    // A part too large for 64 bits saturates at UINT64_MAX. For example, "1.2.0rc1" reads 0 from
    // "0rc1" as its third part, and that zero is then dropped, giving {1, 2}.
    struct Case {
        const char* text;
        std::vector<std::uint64_t> expected;
    };
    const Case cases[] = {
        {"1.2.10", {1, 2, 10}},
        {" v1.2 ", {1, 2}},
        {"Vv1.2.0", {1, 2}},
        {"1.2.0rc1", {1, 2}},
        {"10rc1.3", {10, 3}},
        {"rc1", {0}},
        {"", {0}},
        {"0.0.0", {0}},
        {"1..2", {1, 0, 2}},
        {"1.1.6.1", {1, 1, 6, 1}},
        {"99999999999999999999999.1", {UINT64_MAX, 1}},
    };
    // The text is printed in quotes on failure so that the blanks in cases such as " v1.2 " stay
    // visible.
    for (const Case& c : cases)
        EXPECT_EQ(parse_version(c.text), c.expected) << '"' << c.text << '"';
}

// is_newer compares the parsed numbers in order, and the first difference decides, so "2" beats
// "1.99.99". Because trailing zeros are dropped, "1.2.0" and "v1.2" tie with "1.2", and "" ties
// with "0". The two cases with VERSION require the build's own version to be below 1.1.7.
TEST(is_newer, compares_number_by_number_and_shorter_prefix_is_smaller) {
    struct Case {
        const char* candidate;
        const char* current;
        bool newer;
    };
    const Case cases[] = {
        {"1.2.10", "1.2.9", true},  {"1.2.9", "1.2.10", false},
        {"v1.2", "1.2.0", false},   {"1.2.0", "1.2", false},
        {"1.2", "v1.2", false},     {"1.2.0rc1", "1.2", false},
        {"1.1.6.1", "1.1.6", true}, {"1.1.6", "1.1.6.1", false},
        {"1.1.7", VERSION, true},   {VERSION, VERSION, false},
        {"", "0", false},           {"0.0.1", "", true},
        {"2", "1.99.99", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_newer(c.candidate, c.current), c.newer) << c.candidate << " vs " << c.current;
}

// ----- the feed -----

TEST(parse_feed, reads_each_field_in_its_accepted_forms) {
    // Sixty-four hex characters, the length of a SHA-256 digest in hex, so the full case carries a
    // digest of the usual shape.
    const std::string sha(64, 'a');
    struct Case {
        const char* name;
        std::string body;
        // Release is compared whole, and the braced values below follow its field order: version,
        // url, sha256, size, published, notes.
        Release expected;
    };
    // Besides plain strings, a numeric version becomes its text (2 gives "2", 1.5 gives "1.5"). A
    // size may be digits as text or a number, and a fraction is cut off (12.9 gives 12). Null or
    // empty text counts as an absent field. A single note string becomes a one-element list, an
    // empty one becomes none, and non-string notes become text. Unknown keys such as "extra" are
    // ignored.
    const Case cases[] = {
        {"full",
         R"({"version": "1.2.0", "url": "https://x.example/setup.exe", "sha256": ")" + sha +
             R"(", "size": 1234, "published": "2026-03-01", "notes": ["Faster", "Fixes"], "extra": 1})",
         {"1.2.0", "https://x.example/setup.exe", sha, 1234, "2026-03-01", {"Faster", "Fixes"}}},
        {"required fields only", R"({"version": "1.2", "url": "u"})", {"1.2", "u", "", 0, "", {}}},
        {"upper-case sha256 is lowered",
         R"({"version": "1", "url": "u", "sha256": "ABCdef"})",
         {"1", "u", "abcdef", 0, "", {}}},
        {"version as a number", R"({"version": 2, "url": "u"})", {"2", "u", "", 0, "", {}}},
        {"version as a real number",
         R"({"version": 1.5, "url": "u"})",
         {"1.5", "u", "", 0, "", {}}},
        {"size as digits",
         R"({"version": "1", "url": "u", "size": "987"})",
         {"1", "u", "", 987, "", {}}},
        {"size with a fraction",
         R"({"version": "1", "url": "u", "size": 12.9})",
         {"1", "u", "", 12, "", {}}},
        {"size empty text",
         R"({"version": "1", "url": "u", "size": ""})",
         {"1", "u", "", 0, "", {}}},
        {"size null", R"({"version": "1", "url": "u", "size": null})", {"1", "u", "", 0, "", {}}},
        {"size zero", R"({"version": "1", "url": "u", "size": 0})", {"1", "u", "", 0, "", {}}},
        {"notes as one string",
         R"({"version": "1", "url": "u", "notes": "One fix"})",
         {"1", "u", "", 0, "", {"One fix"}}},
        {"notes empty string",
         R"({"version": "1", "url": "u", "notes": ""})",
         {"1", "u", "", 0, "", {}}},
        {"notes null", R"({"version": "1", "url": "u", "notes": null})", {"1", "u", "", 0, "", {}}},
        {"notes empty list",
         R"({"version": "1", "url": "u", "notes": []})",
         {"1", "u", "", 0, "", {}}},
        {"note elements as text",
         R"({"version": "1", "url": "u", "notes": ["a", 2]})",
         {"1", "u", "", 0, "", {"a", "2"}}},
        {"null optional texts",
         R"({"version": "1", "url": "u", "sha256": null, "published": null})",
         {"1", "u", "", 0, "", {}}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         R"({"version": "1", "url": "u"})",
         {"1", "u", "", 0, "", {}}},
        {"non-ASCII note",
         R"({"version": "1", "url": "u", "notes": "Qualit\u00e4t"})",
         {"1", "u", "", 0, "", {"Qualit\u00e4t"}}},
    };
    for (const Case& c : cases) {
        const auto release = detail::parse_feed(c.body);
        // ASSERT ends the test at the first refused body, since the next line dereferences the
        // optional.
        ASSERT_TRUE(release) << c.name;
        EXPECT_EQ(*release, c.expected) << c.name;
    }
}

// Unlike parse_version, which saturates, a size beyond 64 bits is refused. So is size text that is
// not whole digits, a negative size, a top level that is not an object, an absent or
// non-string-like version or url, notes given as an object, a numeric sha256, and bytes that are
// not valid UTF-8.
TEST(parse_feed, refuses_what_describes_no_release) {
    const std::pair<const char*, std::string> cases[] = {
        {"not JSON", "<html>Service unavailable</html>"},
        {"empty", ""},
        {"cut off", R"({"version": "1", "url": "u")"},
        {"top level a list", R"([{"version": "1", "url": "u"}])"},
        {"top level a string", R"("1.2")"},
        {"missing url", R"({"version": "1.2"})"},
        {"missing version", R"({"url": "u"})"},
        {"url not a string", R"({"version": "1", "url": 5})"},
        {"version a boolean", R"({"version": true, "url": "u"})"},
        {"version null", R"({"version": null, "url": "u"})"},
        {"size other text", R"({"version": "1", "url": "u", "size": "12a"})"},
        {"size a real number as text", R"({"version": "1", "url": "u", "size": "1.5"})"},
        {"size negative", R"({"version": "1", "url": "u", "size": -1})"},
        {"size too large", R"({"version": "1", "url": "u", "size": "99999999999999999999"})"},
        {"size a boolean", R"({"version": "1", "url": "u", "size": true})"},
        {"notes an object", R"({"version": "1", "url": "u", "notes": {"a": 1}})"},
        {"sha256 a number", R"({"version": "1", "url": "u", "sha256": 12})"},
        {"not UTF-8", "{\"version\": \"1\", \"url\": \"u\", \"notes\": \"caf\xE9\"}"},
    };
    // Only emptiness of the result is checked, so each body must give no release at all.
    for (const auto& [name, body] : cases) EXPECT_FALSE(detail::parse_feed(body)) << name;
}

// notes_text prefixes each note with a bullet and a space and joins them with newlines, with no
// newline at the end; no notes give empty text.
TEST(notes_text, puts_a_bullet_before_each_note) {
    Release release;
    EXPECT_EQ(release.notes_text(), "");
    release.notes = {"Only one"};
    EXPECT_EQ(release.notes_text(), "\u2022 Only one");
    release.notes = {"First", "Second"};
    EXPECT_EQ(release.notes_text(), "\u2022 First\n\u2022 Second");
}

// The query and fragment are dropped first, so a slash inside "?q=a/b.exe" leaves only the empty
// segment after "/". Backslashes split segments like slashes do. Control characters and < > | * "
// : are removed, leading dots and trailing dots and blanks are stripped, and percent escapes stay
// undecoded. When nothing is left, as with "..", "installer.exe" is used.
TEST(installer_file_name, keeps_a_plain_last_segment_only) {
    struct Case {
        const char* url;
        const char* expected;
    };
    const Case cases[] = {
        {"https://x.example/releases/KestrovaSetup-1.2.exe", "KestrovaSetup-1.2.exe"},
        {"https://x.example/releases/", "installer.exe"},
        {"https://x.example", "installer.exe"},
        {"https://x.example/setup.exe?q=1", "setup.exe"},
        {"https://x.example/setup.exe#part", "setup.exe"},
        {"https://x.example/?q=a/b.exe", "installer.exe"},
        {"https://x.example/dl/..%2F", "%2F"},
        {"https://x.example/a/../../x", "x"},
        {"https://x.example/..", "installer.exe"},
        {"https://x.example/...", "installer.exe"},
        {"https://x.example/a\\..\\..\\evil.exe", "evil.exe"},
        {"https://x.example/C:evil.exe", "Cevil.exe"},
        {"https://x.example/set\tup\x01.exe", "setup.exe"},
        {"https://x.example/.hidden.exe", "hidden.exe"},
        {"https://x.example/setup.exe. . ", "setup.exe"},
        {"https://x.example/a<b>|c*\".exe", "abc.exe"},
        {"https://x.example/setup%20v2.exe", "setup%20v2.exe"},
    };
    for (const Case& c : cases) EXPECT_EQ(detail::installer_file_name(c.url), c.expected) << c.url;
}

}  // namespace
}  // namespace kestrova::updater

// The updater's feed: versions, the feed's JSON and the key text. No network
// or crypto library is needed here, so this half builds and is tested on every
// platform; updater.cpp fetches, verifies and installs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include <nlohmann/json.hpp>

#include "core/updater/feed_text.hpp"
#include "core/updater/updater.hpp"

namespace kestrova::updater {

using json = nlohmann::json;

namespace {

// A JSON value as the text a feed meant: strings as they are, numbers as
// written by the serializer.
std::optional<std::string> scalar_text(const json& value) {
    // Strings come back unchanged and numbers as the serializer writes them, so a feed version of
    // 2 reads as "2"; booleans, null, arrays and objects give absent, which makes parse_feed
    // refuse the feed.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

// "size": a non-negative whole number (a fraction cut off) or a string of digits.
std::optional<std::uint64_t> read_size(const json& value) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    // A null size counts as 0, which download() treats as no announced size and so caps the body
    // at MAX_INSTALLER_BYTES.
    if (value.is_null()) return 0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    // Unsigned values were handled above, so only signed integers reach here, and negative ones
    // are refused.
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    if (value.is_number_float()) {
        // The fraction is cut toward zero: 12.9 gives 12, and -0.5 gives -0.0, which is not below
        // zero and so reads as 0.
        const double whole = std::trunc(value.get<double>());
        // 2^64 as a double: anything at or above it does not fit.
        if (!std::isfinite(whole) || whole < 0 || whole >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(whole);
    }
    // An empty string has no digits to reject and reads as 0. The check refuses a step before n *
    // 10 + digit would pass the maximum: "18446744073709551615" is taken, and the same text ending
    // in 6 is refused.
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::uint64_t n = 0;
        for (char c : text) {
            if (!is_digit(c)) return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (n > (MAX - digit) / 10) return std::nullopt;
            n = n * 10 + digit;
        }
        return n;
    }
    return std::nullopt;
}

// "notes": an array of texts, or one text; absent results for other types.
std::optional<std::vector<std::string>> read_notes(const json& value) {
    // Null and an empty single string both give an empty list, but empty strings inside an array
    // are kept. Non-string elements are kept as their JSON text, so 3 becomes "3".
    std::vector<std::string> notes;
    if (value.is_null()) return notes;
    if (value.is_string()) {
        if (!value.get_ref<const std::string&>().empty()) notes.push_back(value.get<std::string>());
        return notes;
    }
    if (!value.is_array()) return std::nullopt;
    for (const json& element : value) {
        notes.push_back(element.is_string() ? element.get<std::string>() : element.dump());
    }
    return notes;
}

// An optional text field: null is absent, a string is taken, anything else is refused.
bool read_optional_text(const json& feed, const char* key, std::string& into) {
    // Only a present value that is neither null nor a string returns false; when the key is absent
    // or null, `into` keeps whatever it held.
    const auto it = feed.find(key);
    if (it == feed.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
}

}  // namespace

// Each note gets a bullet prefix, with one line break between notes and none at the end; no notes
// give an empty string.
std::string Release::notes_text() const {
    std::string text;
    for (const std::string& note : notes) {
        if (!text.empty()) text += '\n';
        text += "\u2022 " + note;
    }
    return text;
}

// Surrounding blanks are trimmed and any number of leading 'v' or 'V' are dropped, so " v1.2.0 "
// is read the same as "1.2.0".
std::vector<std::uint64_t> parse_version(std::string_view version) {
    while (!version.empty() && is_blank(version.front())) version.remove_prefix(1);
    while (!version.empty() && is_blank(version.back())) version.remove_suffix(1);
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
        version.remove_prefix(1);

    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        std::uint64_t n = 0;
        // Each dot-separated piece is read only up to its first non-digit, so "3rc1" gives 3 and
        // an empty piece gives 0. A piece too large for 64 bits saturates at the maximum instead
        // of being refused.
        for (std::size_t i = 0; i < piece.size() && is_digit(piece[i]); ++i) {
            const auto digit = static_cast<std::uint64_t>(piece[i] - '0');
            n = n > (MAX - digit) / 10 ? MAX : n * 10 + digit;
        }
        numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    while (numbers.size() > 1 && numbers.back() == 0) numbers.pop_back();
    return numbers;
}

// {1, 10} is greater than {1, 9}, and {1, 2, 1} is greater than {1, 2}. Because suffixes are
// ignored, "1.2-beta" equals "1.2" and is not newer.
bool is_newer(std::string_view candidate, std::string_view current) {
    // Lexicographic order: of two sequences where one is a prefix of the other,
    // the shorter is smaller.
    return parse_version(candidate) > parse_version(current);
}

// FeedRefusal::none, and any value outside the listed cases, falls through to the empty text.
const char* refusal_message(FeedRefusal refusal) {
    switch (refusal) {
        case FeedRefusal::none:
            break;
        case FeedRefusal::no_key:
            return "This copy was built without the key that vouches for updates, so it takes "
                   "none; new releases are on the download page.";
        case FeedRefusal::not_signed:
            return "The update site offers a release without a signature, so it is not trusted "
                   "and no update is offered; try again later or visit the download page.";
        case FeedRefusal::bad_signature:
            return "The update site offers a release whose signature does not match, so it is "
                   "not trusted and no update is offered; try again later or visit the download "
                   "page.";
    }
    return "";
}

std::string signature_url(std::string_view feed_url) {
    const std::size_t end = std::min(feed_url.find_first_of("?#"), feed_url.size());
    return std::string(feed_url.substr(0, end)) + SIGNATURE_SUFFIX +
           std::string(feed_url.substr(end));
}

namespace detail {

std::optional<std::string> decode_base64(std::string_view text) {
    // Padding is removed only at the end and only twice at most. An '=' anywhere else is not in
    // the alphabet and is refused below.
    if (text.size() % 4 != 0) return std::nullopt;
    if (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
        // The text has at least four characters here, so back() after removing one is still valid.
        if (text.back() == '=') text.remove_suffix(1);
    }
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        if (v < 0) return std::nullopt;
        // Each character adds 6 bits, and a byte is taken whenever 8 are pending. Bits already
        // taken may be shifted out of the 32-bit value, because only the low `count` bits are
        // still needed.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // The bits left over must be zero, so that one text gives one value.
    if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::optional<Release> parse_feed(std::string_view body) {
    // Not JSON, or not UTF-8 (the parser checks every string's bytes).
    const json feed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    // Keys other than those read below are ignored. A wrong type in any field that is read refuses
    // the whole feed.
    if (!feed.is_object()) return std::nullopt;

    Release release;
    const auto version = feed.find("version");
    const auto url = feed.find("url");
    if (version == feed.end() || url == feed.end() || !url->is_string()) return std::nullopt;
    auto version_text = scalar_text(*version);
    if (!version_text) return std::nullopt;
    release.version = std::move(*version_text);
    release.url = url->get<std::string>();

    if (!read_optional_text(feed, "sha256", release.sha256)) return std::nullopt;
    // The hash is stored in lower case so that it compares directly with the lower-case hex digest
    // that Sink::finish() produces.
    release.sha256 = lower_ascii(std::move(release.sha256));
    if (!read_optional_text(feed, "published", release.published)) return std::nullopt;
    // When the key is absent, release.size keeps its default.
    if (const auto size = feed.find("size"); size != feed.end()) {
        const auto n = read_size(*size);
        if (!n) return std::nullopt;
        release.size = *n;
    }
    if (const auto notes = feed.find("notes"); notes != feed.end()) {
        auto list = read_notes(*notes);
        if (!list) return std::nullopt;
        release.notes = std::move(*list);
    }
    return release;
}

std::string installer_file_name(std::string_view url) {
    // The path only: what follows the authority, up to the query or fragment.
    url = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t path = url.find('/', scheme + 3);
        url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
    }
    if (const std::size_t slash = url.find_last_of("/\\"); slash != std::string_view::npos)
        url.remove_prefix(slash + 1);

    std::string name;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        // Control bytes, DEL and the characters Windows forbids in names are dropped. Non-ASCII
        // bytes and percent escapes are kept as they are.
        if (byte < 0x20 || byte == 0x7f) continue;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
        name += c;
    }
    // No "." or "..", no hidden name; Windows drops trailing dots and blanks.
    const std::size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name.empty() ? "installer.exe" : name;
}

std::optional<std::array<unsigned char, 32>> parse_public_key(std::string_view text) {
    text = trim_blanks(text);
    std::string bytes;
    // A text of exactly 64 characters is read only as hex, and one bad digit refuses it without a
    // base64 attempt. Any other length must be base64 of 32 bytes.
    if (text.size() == 64) {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            auto nibble = [](char c) -> int {
                if (is_digit(c)) return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int high = nibble(text[i]);
            const int low = nibble(text[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
        }
    } else if (auto decoded = decode_base64(text)) {
        bytes = std::move(*decoded);
    }
    // A failed base64 decode, or empty or blank text, leaves no bytes, so the key is refused.
    if (bytes.size() != 32) return std::nullopt;
    std::array<unsigned char, 32> key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace detail

}  // namespace kestrova::updater

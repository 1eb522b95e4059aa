#pragma once
// Text helpers shared by the updater's two halves: the feed (feed.cpp, no
// network or crypto library, so it builds everywhere) and the download and
// signature check (updater.cpp).

#include <optional>
#include <string>
#include <string_view>

namespace kestrova::updater {

inline bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

inline std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

namespace detail {

// Strict base64 (RFC 4648, "=" padding required, nothing else inside); absent
// for anything that is not.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace detail

}  // namespace kestrova::updater

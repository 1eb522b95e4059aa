#pragma once
// A compiled regular expression in UTF mode with Unicode properties (\d, \s, \b
// and \w follow Unicode). Matching is thread-safe: one compiled pattern may be
// shared by any number of threads.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova::text {

struct Match {
    std::size_t begin = 0;  // byte offsets of the whole match in the subject
    std::size_t end = 0;
    // Group 0 is the whole match; a group that did not take part is absent.
    std::vector<std::optional<std::string_view>> groups;

    // The text of group i, empty when it did not take part.
    std::string_view group(std::size_t i) const {
        return i < groups.size() && groups[i] ? *groups[i] : std::string_view{};
    }
};

class Regex {
public:
    enum Flags : unsigned { none = 0, caseless = 1 };

    // Throws std::logic_error when the pattern does not compile: patterns are
    // the program's own, so that is a programming error.
    explicit Regex(std::string_view pattern, unsigned flags = none);
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    // First match at or after byte offset `start`; none when `start` is past the
    // end or inside a character. A subject that is not valid UTF-8 never matches
    // when searched from its beginning. From a later `start` the bytes before it
    // are checked only as far back as the pattern looks behind (\b counts), so
    // invalid bytes there can go unnoticed.
    std::optional<Match> search(std::string_view subject, std::size_t start = 0) const;
    bool matches_anywhere(std::string_view subject) const { return search(subject).has_value(); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::text

#include "core/text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace kestrova::text {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    std::uint32_t pairs = 0;  // the groups, and the whole match
    ~Impl() { pcre2_code_free(code); }
};

namespace {

// The match data of one thread, kept from search to search: a reader runs
// thousands of searches over a document, and making and freeing match data
// for each cost as much as many of the searches themselves. Large enough for
// every pattern of ours; a pattern with more groups gets its own.
constexpr std::uint32_t KEPT_PAIRS = 16;

struct KeptMatchData {
    pcre2_match_data* data = pcre2_match_data_create(KEPT_PAIRS, nullptr);
    ~KeptMatchData() { pcre2_match_data_free(data); }
};

}  // namespace

Regex::Regex(std::string_view pattern, unsigned flags) : impl_(std::make_unique<Impl>()) {
    uint32_t options = PCRE2_UTF | PCRE2_UCP;
    if (flags & caseless) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE offset = 0;
    impl_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                options, &error, &offset, nullptr);
    if (!impl_->code) {
        PCRE2_UCHAR buffer[256];
        pcre2_get_error_message(error, buffer, sizeof buffer);
        throw std::logic_error("bad pattern '" + std::string(pattern) +
                               "': " + reinterpret_cast<const char*>(buffer));
    }
    // JIT makes matching several times faster; without it the interpreter works.
    pcre2_jit_compile(impl_->code, PCRE2_JIT_COMPLETE);
    std::uint32_t groups = 0;
    pcre2_pattern_info(impl_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    impl_->pairs = groups + 1;
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Match> Regex::search(std::string_view subject, std::size_t start) const {
    if (start > subject.size()) return std::nullopt;
    struct OwnMatchData {
        pcre2_match_data* data = nullptr;
        ~OwnMatchData() { pcre2_match_data_free(data); }
    } own;
    thread_local KeptMatchData kept;
    pcre2_match_data* data = kept.data;
    if (!data || impl_->pairs > KEPT_PAIRS) {
        own.data = pcre2_match_data_create_from_pattern(impl_->code, nullptr);
        data = own.data;
    }
    if (!data) throw std::bad_alloc();
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                         subject.size(), start, 0, data, nullptr);
    if (rc < 0) return std::nullopt;  // no match, or a subject that is not valid UTF-8
    // Only the pattern's own groups: the kept data may have room for more.
    const uint32_t count = std::min(pcre2_get_ovector_count(data), impl_->pairs);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
    Match m;
    m.begin = ov[0];
    m.end = ov[1];
    m.groups.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (ov[2 * i] == PCRE2_UNSET) continue;
        m.groups[i] = subject.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
    }
    return m;
}

}  // namespace kestrova::text

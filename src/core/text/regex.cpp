#include "core/text/regex.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <stdexcept>
#include <string>

namespace kestrova::text {

struct Regex::Impl {
    pcre2_code* code = nullptr;
    ~Impl() { pcre2_code_free(code); }
};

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
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Match> Regex::search(std::string_view subject, std::size_t start) const {
    if (start > subject.size()) return std::nullopt;
    struct MatchData {
        pcre2_match_data* data;
        ~MatchData() { pcre2_match_data_free(data); }
    } md{pcre2_match_data_create_from_pattern(impl_->code, nullptr)};
    if (!md.data) throw std::bad_alloc();
    int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                         subject.size(), start, 0, md.data, nullptr);
    if (rc < 0) return std::nullopt;  // no match, or a subject that is not valid UTF-8
    uint32_t count = pcre2_get_ovector_count(md.data);
    PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.data);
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

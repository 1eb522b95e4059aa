#pragma once
// Pins the calling thread to the "C" locale for the lifetime of the object.
//
// The PDF libraries read and write real numbers with the C library's
// locale-dependent functions: in a process whose LC_NUMERIC uses a decimal comma
// (the window's toolkit sets the process locale from the environment), 595.276
// would be read as 595. The guard changes only the calling thread's locale, so
// other threads are not affected.

#include <clocale>
#include <stdexcept>

#ifdef _WIN32
#include <locale.h>
#include <string>
#else
#include <locale.h>
#endif

namespace kestrova::common {

class CLocaleScope {
public:
#ifdef _WIN32
    CLocaleScope() {
        previous_mode_ = _configthreadlocale(_ENABLE_PER_THREAD_LOCALE);
        if (const char* current = std::setlocale(LC_ALL, nullptr)) previous_ = current;
        std::setlocale(LC_ALL, "C");
    }
    ~CLocaleScope() {
        if (!previous_.empty()) std::setlocale(LC_ALL, previous_.c_str());
        _configthreadlocale(previous_mode_);
    }
#else
    CLocaleScope() : c_locale_(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr))) {
        if (c_locale_ == static_cast<locale_t>(nullptr))
            throw std::runtime_error("cannot create the C locale");
        previous_ = uselocale(c_locale_);
    }
    ~CLocaleScope() {
        uselocale(previous_);
        freelocale(c_locale_);
    }
#endif
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
#ifdef _WIN32
    int previous_mode_ = 0;
    std::string previous_;
#else
    locale_t c_locale_;
    locale_t previous_;
#endif
};

}  // namespace kestrova::common

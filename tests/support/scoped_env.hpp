#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#ifdef _WIN32
#include <filesystem>
#endif

namespace kestrova::testing {

// Sets (or, with nullopt, removes) an environment variable for the lifetime of
// the object and puts the old value back afterwards. Values are UTF-8.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
#ifdef _WIN32
        // Read back in UTF-16 too, so that a value outside the code page
        // survives the round trip.
        if (const wchar_t* old = _wgetenv(wide(name_).c_str())) old_wide_ = old;
#endif
        set(value);
    }
    ~ScopedEnv() {
#ifdef _WIN32
        set_wide(old_wide_);
#else
        set(old_);
#endif
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
#ifdef _WIN32
    static std::wstring wide(const std::string& text) {
        return std::filesystem::path(std::u8string(text.begin(), text.end())).wstring();
    }
    void set(const std::optional<std::string>& value) {
        set_wide(value ? std::optional<std::wstring>(wide(*value)) : std::nullopt);
    }
    // _wputenv_s changes the C runtime's copy and the process's own block,
    // which child processes and GetEnvironmentVariableW see. An empty value
    // removes the variable.
    void set_wide(const std::optional<std::wstring>& value) {
        _wputenv_s(wide(name_).c_str(), value ? value->c_str() : L"");
    }
    std::optional<std::wstring> old_wide_;
#else
    void set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
#endif
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace kestrova::testing

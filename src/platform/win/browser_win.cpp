// The default browser on Windows: the shell's "open" verb on the address,
// which hands it to the browser registered for the scheme and returns without
// waiting for it.
#include "platform/browser.hpp"

#include "platform/win/win_util.hpp"

#include <shellapi.h>

#include <stdexcept>

namespace kestrova::platform {
namespace {

bool is_web_address(const std::string& url) {
    auto starts = [&](const char* scheme) {
        const std::string prefix(scheme);
        if (url.size() <= prefix.size()) return false;
        for (std::size_t i = 0; i < prefix.size(); ++i) {
            const char c =
                url[i] >= 'A' && url[i] <= 'Z' ? static_cast<char>(url[i] - 'A' + 'a') : url[i];
            if (c != prefix[i]) return false;
        }
        return true;
    };
    return starts("https://") || starts("http://");
}

}  // namespace

void open_in_browser(const std::string& url) {
    // Checked here above all: the shell would also run a program given its path.
    if (!is_web_address(url)) throw std::invalid_argument("not a web address: " + url);
    const std::wstring address = win::widen(url);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = address.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) win::throw_last_error("cannot open the web browser");
}

}  // namespace kestrova::platform

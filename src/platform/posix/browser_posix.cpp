// The default browser on POSIX desktops: xdg-open, started detached so that a
// browser that starts slowly (or an opener that waits for it) never holds up
// the caller.
#include "platform/browser.hpp"

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/launch.hpp"
#include "platform/process.hpp"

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
    if (!is_web_address(url)) throw std::invalid_argument("not a web address: " + url);
    const auto opener = find_on_path("xdg-open");
    if (!opener) {
        throw std::system_error(ENOENT, std::generic_category(),
                                "cannot open the web browser (xdg-open is not installed)");
    }
    launch_detached({opener->string(), url});
}

}  // namespace kestrova::platform

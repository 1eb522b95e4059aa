/*
 * POSIX known folders. Home comes from HOME or the password database. Downloads comes from
 * XDG_DOWNLOAD_DIR in user-dirs.dirs under XDG_CONFIG_HOME or ~/.config, with home/Downloads as
 * fallback.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/known_folders.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

fs::path home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
    // getpwuid_r: the buffer size the system suggests, with a fallback.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when there is no fixed limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A zero return with found null means the real uid has no entry; "." is then returned.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr && *found->pw_dir != '\0') {
        return found->pw_dir;
    }
    return fs::path(".");
}

fs::path downloads_folder() {
    const fs::path home = home_folder();
    fs::path config = home / ".config";
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg != '\0') {
        config = xdg;
    }
    std::ifstream in(config / "user-dirs.dirs", std::ios::binary);
    if (in) {
        std::ostringstream text;
        text << in.rdbuf();
        // A read error skips the file. So does an empty or missing download entry, which falls
        // through to home/Downloads.
        if (!in.bad()) {
            const std::string dir = xdg_download_dir(text.str(), home.string());
            if (!dir.empty()) return fs::path(dir);
        }
    }
    return home / "Downloads";
}

}  // namespace kestrova::platform

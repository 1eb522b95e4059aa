#pragma once
// Opening a web address in the user's default browser. One implementation per
// platform: posix/browser_posix.cpp and win/browser_win.cpp.

#include <string>

namespace kestrova::platform {

// Hands `url` to the desktop's opener (xdg-open on Linux and other POSIX
// desktops, the shell on Windows) and returns at once, without waiting for the
// browser. Only http and https addresses are accepted, so that no file or
// program can be opened through this call.
// Throws std::invalid_argument for any other address, and std::system_error
// when the opener is missing or cannot be started.
void open_in_browser(const std::string& url);

}  // namespace kestrova::platform

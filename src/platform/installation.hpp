#pragma once
// Whether this program runs as an installation placed it. One implementation
// per platform: posix/installation_posix.cpp and win/installation_win.cpp.

namespace kestrova::platform {

// True only on Windows, when this program runs from the folder its installer
// made: the installer leaves its uninstaller "unins000.exe" (a higher number
// when several were made) beside the program. Such a copy can be replaced by
// starting a newer installer. A development build, an unpacked copy and every
// other system give false. Never throws.
bool running_from_windows_installation();

}  // namespace kestrova::platform

#pragma once
// Well-known per-user folders. One implementation per platform:
// posix/known_folders_posix.cpp and win/known_folders_win.cpp.

#include <filesystem>
#include <string>

namespace kestrova::platform {

// The user's home folder: HOME (on Windows USERPROFILE) when set and not
// empty, else what the system's user database says, else the current folder.
std::filesystem::path home_folder();

// The user's Downloads folder. Never fails: whatever goes wrong gives the home
// folder's "Downloads" subfolder. Windows asks the shell for FOLDERID_Downloads;
// elsewhere XDG_DOWNLOAD_DIR of the XDG user-dirs file is used.
std::filesystem::path downloads_folder();

// The value of XDG_DOWNLOAD_DIR in the text of a user-dirs.dirs file, with
// "$HOME" replaced by `home` and other $NAME / ${NAME} variables expanded from
// the environment (unknown ones are left as they stand); empty when the text
// has no such line. Portable so that it can be tested everywhere.
std::string xdg_download_dir(const std::string& user_dirs_text, const std::string& home);

}  // namespace kestrova::platform

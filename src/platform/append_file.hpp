#pragma once
// Appending whole records to a shared file: one write at the end of the file
// (opened for appending, so writers of other processes never overwrite each
// other), then flushed to disk. One implementation per platform:
// posix/append_file_posix.cpp and win/append_file_win.cpp.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::platform {

// Appends `bytes` to the file (created when missing; its folder must exist)
// with a single write and flushes it to disk. Throws std::system_error naming
// the failure when the file cannot be opened, written or flushed.
void append_to_file(const std::filesystem::path& path, std::string_view bytes);

// The last byte of the file, or -1 when it is empty, missing or unreadable.
int last_byte(const std::filesystem::path& path) noexcept;

// The name of the user running this process: USER or LOGNAME (USERNAME on
// Windows) when set, else what the system says; empty when nothing is known.
std::string user_name();

// The per-user folder for data the program keeps: XDG_DATA_HOME, else the
// home folder's .local/share; LOCALAPPDATA on Windows, else the profile's
// AppData\Local.
std::filesystem::path local_data_folder();

}  // namespace kestrova::platform

#pragma once
// Files only their owner may read: the per-user stores beside the check log.
// One implementation per platform: posix/private_files_posix.cpp and
// win/private_files_win.cpp (where the profile's own access rules already keep
// other users out, so these only create).

#include <filesystem>
#include <string>

namespace kestrova::platform {

// Makes `folder` (and missing parents) and, where the system has modes, gives
// the last component mode 0700 when this call creates it. Refuses, with
// std::system_error, a last component that is a symbolic link, not a folder,
// owned by another user or writable by every user (such as /tmp): nothing is
// ever created through a name that someone else controls. A folder that
// exists keeps its mode.
void make_private_folder(const std::filesystem::path& folder);

// Creates `path` as an empty file of mode 0600 with O_CREAT|O_EXCL|O_NOFOLLOW.
// Returns false when something of that name exists already (which is then left
// alone); throws std::system_error for any other failure.
bool create_private_file(const std::filesystem::path& path);

// The name of this computer ("" when the system does not say).
std::string host_name();

}  // namespace kestrova::platform

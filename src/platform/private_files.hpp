#pragma once
// Files and folders that belong to one user on a machine shared with others:
// who this process runs as, whether other users could change what is in a
// folder, and making a folder or a file that only this user can reach. One
// implementation per platform: posix/private_files_posix.cpp and
// win/private_files_win.cpp.
//
// Other users are not trusted: a folder they can write into may hold a name
// they planted (a link to one of our files, a FIFO, a file of theirs), so the
// program never follows a name in such a folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::platform {

// The account this process runs as, from the system's user database (never
// from the environment): the name the print server records as a job's owner.
// Empty when the system does not know it.
std::string account_name();

// Why other users could add, rename or remove entries in `folder`, or nothing
// when only this user (and the administrator) can. POSIX: the folder (links
// followed) is owned by another user than this process's, or its group or
// everyone may write into it. A folder that cannot be examined gives its
// reason too. A group of the user's own (the user's primary group, named
// after the user, with no other members) may write. Windows: always nothing (the installer sets the folder's rights).
std::optional<std::string> shared_write_reason(const std::filesystem::path& folder);

// True when the file at `path` (not following a link there) is a regular file
// that belongs to this process's user. Windows: true for any regular file.
bool is_own_regular_file(const std::filesystem::path& path) noexcept;

// Makes `folder` private to this user: created with its missing parents (new
// folders only the owner may enter: 0700), then checked with
// shared_write_reason. Throws std::system_error when it cannot be made and
// std::runtime_error naming the folder and the reason when other users could
// write into it.
void make_private_folder(const std::filesystem::path& folder);

// Makes the new folder `folder` (its parent must exist) that only this user
// may enter (0700). True when it was made, false when the name is taken.
// Throws std::system_error for any other failure.
bool create_private_folder(const std::filesystem::path& folder);

// Copies the bytes of `from` (a regular file, opened once and never waited on)
// into the new file `to`, which only this user may read and write (0600),
// created exclusively (never through a link or over anything already there)
// and flushed to disk. Throws std::system_error (errc::file_exists when the
// name is taken, errc::file_too_large past `max_bytes`); a partly written `to`
// is removed.
void copy_to_new_private_file(const std::filesystem::path& from, const std::filesystem::path& to,
                              std::uintmax_t max_bytes = UINTMAX_MAX);

// Gives the complete file `from` the further name `to` in the same folder and
// drops `from`, never replacing anything at `to`: a reader of the folder sees
// the file under `to` whole or not at all. Throws std::system_error
// (errc::file_exists when `to` is taken; `from` is then kept).
void publish_file(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `path` as an empty file that only this user may read and write
// (0600), exclusively and never through a link. False when something of that
// name exists already (which is then left alone); throws std::system_error for
// any other failure.
bool create_private_file(const std::filesystem::path& path);

// The name of this computer ("" when the system does not say).
std::string host_name();

}  // namespace kestrova::platform

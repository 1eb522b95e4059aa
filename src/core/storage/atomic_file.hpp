#pragma once
// Whole-file reads and writes for the per-user files. The window and the print
// agent are separate processes that share these files, so a writer must never
// let a reader see half a file, and a crash in the middle of a save must leave
// the previous file as it was.

#include <filesystem>
#include <string>
#include <string_view>

namespace kestrova::storage {

// The whole file as bytes. Throws std::filesystem::filesystem_error carrying the
// operating system's error code (missing file, no permission, a folder, ...).
std::string read_whole_file(const std::filesystem::path& path);

// Replaces `path` with exactly `bytes`, atomically: the bytes go to a new
// temporary file beside the target, named after it with a fresh random part
// and ".tmp" (for example "customers.json.3f9c0a17d2e4b851.tmp"), created
// exclusively (never through a link, over another file or into a FIFO put at
// that name), flushed to the disk, and then renamed over the target in one
// step. Readers therefore see either the old file or the new one whole, two
// writers never share a temporary file, and an interrupted save leaves the old
// file intact (at worst a stale ".tmp" remains). Missing parent folders are
// created unless `folders` is MissingFolders::fail; an existing target keeps
// its permission bits, a new one is private to the user (0600). On Windows,
// where a file that another process holds open cannot be replaced (nor, while
// it is being replaced, opened), the replace and read_whole_file wait up to
// two seconds for the other side before they fail.
//
// Throws std::filesystem::filesystem_error when a folder cannot be created or the
// temporary file cannot be written or renamed; the target is then unchanged and
// the temporary file is removed where possible.
enum class MissingFolders { create, fail };
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           MissingFolders folders = MissingFolders::create);

namespace detail {

// The temporary name of a write of `path`: a fresh random one each time.
// Tests replace it (and restore the previous one) to plant something at the
// name; not for use from several threads while it is replaced.
using TemporaryNamer = std::filesystem::path (*)(const std::filesystem::path&);
std::filesystem::path random_temporary_path(const std::filesystem::path& path);
TemporaryNamer set_temporary_namer(TemporaryNamer namer);

}  // namespace detail

}  // namespace kestrova::storage

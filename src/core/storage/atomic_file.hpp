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

// Replaces `path` with exactly `bytes`, atomically: the bytes go to a temporary
// file beside the target named after it with ".tmp" appended (for example
// "customers.json.tmp"), are flushed to the disk, and the temporary file is then
// renamed over the target in one step. Readers therefore see either the old file
// or the new one whole, and an interrupted save leaves the old file intact (at
// worst a stale ".tmp" remains, which the next save overwrites). Missing parent
// folders are created unless `folders` is MissingFolders::fail; an existing
// target keeps its permission bits.
//
// Throws std::filesystem::filesystem_error when a folder cannot be created or the
// temporary file cannot be written or renamed; the target is then unchanged and
// the temporary file is removed where possible.
enum class MissingFolders { create, fail };
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                           MissingFolders folders = MissingFolders::create);

}  // namespace kestrova::storage

#pragma once
// Handing a complete file to another process through a folder, so that the
// reader can take it at once instead of waiting for its size to hold still.
// The writer writes the file under a name nobody reads, seals it, and only
// then gives it its final name (a link or a rename); the reader asks whether
// the file it found is sealed. One implementation per platform:
// posix/handover_posix.cpp and win/handover_win.cpp.
//
// POSIX: a sealed file is a regular file of this user's own whose mode is
// exactly 0400 (read-only, for the owner only) and that no process holds open
// for writing. The mode keeps every process but the administrator's from
// opening it for writing anew, and the kernel's lease test (a read lease is
// refused while a writer holds the file open) finds a writer that opened it
// before, such as a copy of a read-only file still being made. A spooler or a
// copy that writes a file in place under its final name leaves it writable or
// open, so such a file is never taken for sealed. Where the file system has
// no leases (a network file system) no file counts as sealed.
//
// Windows: no file counts as sealed and sealing does nothing; the print
// spooler writes the port file in place.

#include <filesystem>

namespace kestrova::platform {

// Seals the complete file `path`, which this process made and wrote: POSIX
// makes it read-only for its owner (0400), never through a link. Throws
// std::system_error when the file cannot be opened or changed.
void seal_file(const std::filesystem::path& path);

// True when the file at `path` (not following a link there) is sealed, as
// described above, and not empty. Never throws and never waits: any failure
// to tell means false.
bool is_sealed_file(const std::filesystem::path& path) noexcept;

}  // namespace kestrova::platform

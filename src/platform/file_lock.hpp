#pragma once
// An exclusive, non-blocking lock on an open file, held by this process until
// it is released or the process ends (the system then drops it, so a lock file
// left behind by a dead process is simply locked anew). One implementation per
// platform: posix/file_lock_posix.cpp (flock on the whole file) and
// win/file_lock_win.cpp (LockFileEx on the file's first byte).

#include <filesystem>
#include <memory>
#include <string_view>

namespace kestrova::platform {

class FileLock {
  public:
    FileLock();
    ~FileLock();  // releases the lock
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the file (created when missing, with only the owner's rights;
    // never through a symbolic link) and tries to lock it without waiting.
    // When the lock is granted, the file's content is replaced by `content`
    // (a note for people, such as the holder's process ID) and true is
    // returned; when another process holds it, the file is closed and false is
    // returned. Throws std::system_error with the reason when the file cannot
    // be opened (a link at its name, no right to it) or is not a regular file
    // of this process's user with a single name: a lock that cannot be taken
    // is never mistaken for one that another process holds, and a file that
    // someone else made or linked there is never written.
    bool acquire(const std::filesystem::path& path, std::string_view content);

    // Unlocks and closes the file; errors are ignored. Nothing happens when
    // no lock is held. The file stays where it is.
    void release() noexcept;

    bool held() const noexcept;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::platform

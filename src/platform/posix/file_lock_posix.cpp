/*
 * POSIX FileLock: Impl holds the locked descriptor, or -1 when no lock is held, and held() and
 * release() test only that. acquire opens the file, checks its type, owner and link count, and
 * takes flock. It then rewrites the note and keeps the descriptor only after the lock is granted.
 */
#include "platform/file_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrova::platform {

struct FileLock::Impl {
    int fd = -1;
};

FileLock::FileLock() : impl_(std::make_unique<Impl>()) {}

FileLock::~FileLock() { release(); }

bool FileLock::acquire(const std::filesystem::path& path, std::string_view content) {
    // When a lock is already held, it returns true at once and ignores path and content.
    if (held()) return true;
    // O_NOFOLLOW makes open fail on a symbolic link. O_NONBLOCK keeps a FIFO at the name from
    // stalling the open.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), "cannot open the lock file " + path.string());
    }
    struct stat st {};
    // st_nlink != 1 rejects a hard link made to some other file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        throw std::system_error(EPERM, std::generic_category(),
                                "the lock file " + path.string() +
                                    " is not a file of this user's own (remove it)");
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // An interrupted flock also counts as held by another process and gives false rather than
        // an exception.
        if (error == EWOULDBLOCK || error == EINTR) return false;
        throw std::system_error(error, std::generic_category(), "cannot lock " + path.string());
    }
    // The content is only a note for people (the holder's process ID); a
    // failure to write it does not matter for the lock.
    if (::ftruncate(fd, 0) == 0) {
        std::size_t done = 0;
        while (done < content.size()) {
            const ssize_t n = ::pwrite(fd, content.data() + done, content.size() - done,
                                       static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::fsync(fd);
    }
    impl_->fd = fd;
    return true;
}

void FileLock::release() noexcept {
    if (impl_ == nullptr || impl_->fd < 0) return;
    ::flock(impl_->fd, LOCK_UN);
    ::close(impl_->fd);
    impl_->fd = -1;
}

bool FileLock::held() const noexcept { return impl_ != nullptr && impl_->fd >= 0; }

}  // namespace kestrova::platform

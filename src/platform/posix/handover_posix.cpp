#include "platform/handover.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrova::platform {

namespace {

constexpr mode_t SEALED_MODE = S_IRUSR;  // 0400

// Opens `path` for reading without following a link there and without ever
// waiting (a FIFO planted under the name does not stop us).
int open_for_look(const std::filesystem::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

void seal_file(const std::filesystem::path& path) {
    const int fd = open_for_look(path);
    if (fd < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (!S_ISREG(st.st_mode)) {
        error = EINVAL;
    } else if (::fchmod(fd, SEALED_MODE) != 0) {
        error = errno;
    }
    ::close(fd);
    if (error != 0)
        throw std::system_error(error, std::generic_category(), "cannot seal " + path.string());
}

bool is_sealed_file(const std::filesystem::path& path) noexcept {
    const int fd = open_for_look(path);
    if (fd < 0) return false;
    struct stat st {};
    bool sealed = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                  (st.st_mode & 07777) == SEALED_MODE && st.st_size > 0;
    if (sealed) {
        // A read lease is granted only while nobody holds the file open for
        // writing; it is given back at once. Should a writer open the file in
        // that moment, the kernel tells the lease holder with a signal:
        // SIGURG, which is ignored unless handled, instead of SIGIO, which
        // would end this process.
        sealed = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_RDLCK) == 0;
        if (sealed) ::fcntl(fd, F_SETLEASE, F_UNLCK);
    }
    ::close(fd);
    return sealed;
}

}  // namespace kestrova::platform

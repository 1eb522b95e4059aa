/*
 * POSIX helpers for appending bytes to a file and flushing them to disk, and for reading a file's
 * last byte. It also finds the user's name and local data folder from the environment, falling
 * back to the system.
 */
#include "platform/append_file.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "platform/known_folders.hpp"

namespace kestrova::platform {

void append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // O_APPEND places every write at the current end. A missing file is created 0644, less the
    // umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A zero-byte write sets no errno, so EIO is reported. The descriptor is closed before
        // throwing.
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            throw std::system_error(error, std::generic_category(), "cannot write " + path.string());
        }
        done += static_cast<std::size_t>(n);
    }
    // After a normal return the bytes have been flushed to the device.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), "cannot flush " + path.string());
    }
    ::close(fd);
}

int last_byte(const std::filesystem::path& path) noexcept {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    unsigned char byte = 0;
    const off_t end = ::lseek(fd, 0, SEEK_END);
    // end > 0 rules out an empty file and a failed lseek. The result is therefore -1 for an empty,
    // missing or unreadable file, and otherwise 0 to 255.
    const bool ok = end > 0 && ::pread(fd, &byte, 1, end - 1) == 1;
    ::close(fd);
    return ok ? byte : -1;
}

std::string user_name() {
    // USER, then LOGNAME, then the password entry of the real uid; empty when none gives a name.
    for (const char* name : {"USER", "LOGNAME"}) {
        if (const char* value = std::getenv(name); value != nullptr && *value != '\0') return value;
    }
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return {};
}

std::filesystem::path local_data_folder() {
    // A set, non-empty XDG_DATA_HOME is used as given.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg != '\0') {
        return std::filesystem::path(xdg);
    }
    return home_folder() / ".local" / "share";
}

}  // namespace kestrova::platform

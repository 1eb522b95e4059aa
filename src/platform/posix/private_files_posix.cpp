#include "platform/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kestrova::platform {

void make_private_folder(const std::filesystem::path& folder) {
    if (!folder.parent_path().empty()) std::filesystem::create_directories(folder.parent_path());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        throw std::system_error(errno, std::generic_category(), "cannot create " + folder.string());
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot examine " + folder.string());
    }
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode)) {
        throw std::system_error(ENOTDIR, std::generic_category(), folder.string() + " is not a folder");
    }
    if (st.st_uid != ::geteuid()) {
        throw std::system_error(EPERM, std::generic_category(), folder.string() + " belongs to another user");
    }
    // Someone else could put a link where the database's journal files go.
    if ((st.st_mode & S_IWOTH) != 0) {
        throw std::system_error(EPERM, std::generic_category(), folder.string() + " is writable by every user");
    }
}

bool create_private_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (errno == EEXIST) return false;
        throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
    }
    ::close(fd);
    return true;
}

std::string host_name() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace kestrova::platform

/*
 * POSIX private file helpers: folders and files made with owner-only rights, a test that a folder
 * cannot be written by other users, and a copy-then-name path. copy_to_new_private_file writes a
 * new 0600 file under a fresh name and flushes it. publish_file then gives it its final name by a
 * hard link, so a caller can expose the copy only once it is complete. Ownership checks use the
 * effective uid and gid.
 */
#include "platform/private_files.hpp"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrova::platform {

namespace fs = std::filesystem;

// Looks up the effective uid; returns empty when the lookup fails or finds nothing.
std::string account_name() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr) {
        return found->pw_name;
    }
    return {};
}

namespace {

// The user's own group, as systems with a group per user make it (a umask of
// 002 then leaves new folders group-writable): the group of this user's name
// that is the user's primary group and has no other members.
bool is_private_group(gid_t gid) {
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    group entry{};
    group* found = nullptr;
    // A failed lookup or unknown gid counts as not private, so a group-writable folder is then
    // refused.
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
    const bool no_members = found->gr_mem == nullptr || found->gr_mem[0] == nullptr;
    // All four must hold. Example: user "ana" whose primary group "ana" has no listed members
    // passes, while a group also listing another user does not.
    return gid == ::getegid() && no_members && found->gr_name != nullptr && account_name() == found->gr_name;
}

}  // namespace

std::optional<std::string> shared_write_reason(const fs::path& folder) {
    struct stat st {};
    // stat follows a symbolic link, so a link is judged by its target.
    if (::stat(folder.c_str(), &st) != 0) {
        return "it cannot be examined (" + std::generic_category().message(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) return std::string("it is not a folder");
    // The first reason that applies is returned; nullopt means none applies.
    if (st.st_uid != ::geteuid()) {
        return "it belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    }
    if ((st.st_mode & S_IWOTH) != 0) return std::string("every user may write into it");
    // Group write is accepted only for the user's private group, the usual result of a 002 umask.
    if ((st.st_mode & S_IWGRP) != 0 && !is_private_group(st.st_gid)) {
        return std::string("its group may write into it");
    }
    return std::nullopt;
}

bool is_own_regular_file(const fs::path& path) noexcept {
    struct stat st {};
    // lstat never follows a link, so a link to an own file gives false.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void make_private_folder(const fs::path& folder) {
    // Parents first, each made 0700 when it is missing; an existing one is
    // left as it is (it may be a shared folder such as /run/user).
    fs::path made;
    // Iterating "/a/b" yields "/", "a", "b", so "/", "/a" and "/a/b" are made in turn, each EEXIST
    // being ignored. Only the final folder is checked afterwards.
    for (const fs::path& part : folder) {
        made /= part;
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            throw std::system_error(errno, std::generic_category(), "cannot make the folder " + made.string());
        }
    }
    if (auto reason = shared_write_reason(folder)) {
        throw std::runtime_error("the folder " + folder.string() + " is not private: " + *reason);
    }
}

namespace {

// Closes the descriptor on every way out of scope, so each fail path below releases both files.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

[[noreturn]] void fail(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

bool create_private_folder(const fs::path& folder) {
    // Existing gives false without examining what is there; any other error throws.
    if (::mkdir(folder.c_str(), 0700) == 0) return true;
    if (errno == EEXIST) return false;
    fail(errno, "cannot make the folder " + folder.string());
}

void copy_to_new_private_file(const fs::path& from, const fs::path& to, std::uintmax_t max_bytes) {
    // O_NONBLOCK: a FIFO planted at the source's name must not stop us.
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (in.fd < 0) fail(errno, "cannot open " + from.string());
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) fail(errno, "cannot read " + from.string());
    if (!S_ISREG(st.st_mode)) fail(EINVAL, from.string() + " is not a regular file");
    // The size is checked here and again while reading, since the source may grow after fstat.
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes) fail(EFBIG, from.string() + " is too large");
    std::uintmax_t copied = 0;
    // O_EXCL with O_NOFOLLOW means an existing name, link or not, is never written through; it
    // makes the call throw.
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.fd < 0) fail(errno, "cannot create " + to.string());
    // errno is read as an argument before the lambda runs, so unlink cannot change the reported
    // error. The partial target is removed before throwing.
    const auto give_up = [&](int error, const std::string& what) {
        ::unlink(to.c_str());
        fail(error, what);
    };
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) give_up(errno, "cannot read " + from.string());
        if (n == 0) break;
        copied += static_cast<std::uintmax_t>(n);
        if (copied > max_bytes) give_up(EFBIG, from.string() + " is too large");
        std::size_t done = 0;
        while (done < static_cast<std::size_t>(n)) {
            const ssize_t w = ::write(out.fd, buffer.data() + done, static_cast<std::size_t>(n) - done);
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) give_up(w < 0 ? errno : EIO, "cannot write " + to.string());
            done += static_cast<std::size_t>(w);
        }
    }
    // On success the complete copy stays at `to`, mode 0600, and its descriptor closes with `out`.
    if (::fsync(out.fd) != 0) give_up(errno, "cannot flush " + to.string());
}

void publish_file(const fs::path& from, const fs::path& to) {
    // link() never replaces an existing name and does not follow a link there.
    if (::link(from.c_str(), to.c_str()) != 0) fail(errno, "cannot name " + to.string());
    ::unlink(from.c_str());
}

bool create_private_file(const fs::path& path) {
    // The file is left empty. True means this call made it; false means the name was already
    // taken.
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
    // Passing one byte less than the buffer keeps the final zero, so even a cut-off name is
    // terminated. Failure gives empty.
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace kestrova::platform

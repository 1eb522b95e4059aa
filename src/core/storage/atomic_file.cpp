#include "core/storage/atomic_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <system_error>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <memory>
#include <type_traits>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kestrova::storage {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what, const fs::path& path, int error) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

detail::TemporaryNamer temporary_namer = detail::random_temporary_path;

}  // namespace

namespace detail {

fs::path random_temporary_path(const fs::path& path) {
    static std::atomic<unsigned> serial{0};
    thread_local std::mt19937_64 random(std::random_device{}() ^
                                        (static_cast<std::uint64_t>(serial.fetch_add(1)) << 32));
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random()));
    fs::path tmp = path;
    tmp += std::string(".") + digits + ".tmp";
    return tmp;
}

TemporaryNamer set_temporary_namer(TemporaryNamer namer) {
    TemporaryNamer previous = temporary_namer;
    temporary_namer = namer != nullptr ? namer : random_temporary_path;
    return previous;
}

}  // namespace detail

namespace {

#ifdef _WIN32

[[noreturn]] void fail_windows(const char* what, const fs::path& path, DWORD error) {
    // The errors a caller tells apart are given as the C library's codes, as
    // on Linux; anything else keeps its Windows code.
    int code = 0;
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            code = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
            code = EACCES;
            break;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            code = EBUSY;
            break;
        default:
            throw fs::filesystem_error(
                what, path, std::error_code(static_cast<int>(error), std::system_category()));
    }
    fail(what, path, code);
}

// Windows refuses to open or replace a file while another process holds it
// in a way that excludes this use, and so briefly while the window and the
// print agent read and replace the same file: those failures are waited out
// for this long, a real denial is reported after it.
constexpr DWORD BUSY_WAIT_MS = 2000;
constexpr DWORD BUSY_STEP_MS = 10;

bool is_busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_ACCESS_DENIED;
}

struct HandleCloser {
    void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using FileHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

std::string read_bytes(const fs::path& path) {
    // Shared for reading, writing and deleting: a reader never keeps a writer
    // from replacing the file.
    HANDLE opened = INVALID_HANDLE_VALUE;
    for (DWORD waited = 0;; waited += BUSY_STEP_MS) {
        opened = ::CreateFileW(path.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (opened != INVALID_HANDLE_VALUE) break;
        const DWORD error = ::GetLastError();
        // A folder cannot be opened as a file: Windows says only "access denied".
        std::error_code ignored;
        if (error == ERROR_ACCESS_DENIED && fs::is_directory(path, ignored))
            fail("cannot open file", path, EISDIR);
        if (!is_busy(error) || waited >= BUSY_WAIT_MS)
            fail_windows("cannot open file", path, error);
        ::Sleep(BUSY_STEP_MS);
    }
    const FileHandle file(opened);
    // A pipe or a device (CON, a named pipe) could keep a reader waiting for
    // ever: only a file on a disk is read.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) fail("cannot read file", path, ENOTSUP);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr))
            fail_windows("cannot read file", path, ::GetLastError());
        if (got == 0) break;
        bytes.append(buffer, got);
    }
    return bytes;
}

// Puts `tmp` in the place of `target` in one step, waiting out a reader or
// another writer that holds the target at that moment.
void replace_with(const fs::path& tmp, const fs::path& target) {
    for (DWORD waited = 0;; waited += BUSY_STEP_MS) {
        if (::MoveFileExW(tmp.c_str(), target.c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return;
        const DWORD error = ::GetLastError();
        std::error_code ignored;
        if (error == ERROR_ACCESS_DENIED && fs::is_directory(target, ignored))
            fail("cannot replace file", target, EISDIR);
        if (!is_busy(error) || waited >= BUSY_WAIT_MS)
            fail_windows("cannot replace file", target, error);
        ::Sleep(BUSY_STEP_MS);
    }
}

// Writes and flushes the temporary file; the caller renames it.
void write_temporary(const fs::path& tmp, const fs::path&, std::string_view bytes, bool& created) {
    // _O_EXCL: never an existing file, and never through whatever is there.
    const int fd = _wopen(tmp.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) fail("cannot create file", tmp, errno);
    created = true;
    std::FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) {
        const int error = errno;
        _close(fd);
        fail("cannot create file", tmp, error);
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() &&
                         std::fflush(file) == 0 && _commit(_fileno(file)) == 0;
    const int error = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) fail("cannot write file", tmp, written ? errno : error);
}

void sync_folder(const fs::path&) {}  // MOVEFILE_WRITE_THROUGH made the rename durable

#else

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now so that a failing close (a delayed write error) is seen.
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

  private:
    int fd_;
};

std::string read_bytes(const fs::path& path) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; anything that is not
    // a regular file is refused right after.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) fail("cannot open file", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) fail("cannot read file", path, errno);
    if (S_ISDIR(info.st_mode)) fail("cannot read file", path, EISDIR);
    if (!S_ISREG(info.st_mode)) fail("cannot read file", path, ENOTSUP);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("cannot read file", path, errno);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

void write_temporary(const fs::path& tmp, const fs::path& target, std::string_view bytes, bool& created) {
    // A new file only (O_EXCL), never through a link (O_NOFOLLOW) and never
    // waiting on a FIFO (O_NONBLOCK): whatever another user put at the name
    // is refused, not written into. Only the owner may read it (0600); an
    // existing target's rights are taken over.
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
    if (fd.get() < 0) fail("cannot create file", tmp, errno);
    created = true;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) fail("cannot create file", tmp, EINVAL);
    if (::stat(target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        (void)::fchmod(fd.get(), info.st_mode & 0777);  // best effort: keep the file's rights
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("cannot write file", tmp, errno);
        }
        done += static_cast<std::size_t>(put);
    }
    if (::fsync(fd.get()) != 0) fail("cannot flush file", tmp, errno);
    if (fd.close() != 0) fail("cannot write file", tmp, errno);
}

void replace_with(const fs::path& tmp, const fs::path& target) { fs::rename(tmp, target); }

// Makes the rename itself durable. Best effort: some file systems refuse to
// sync a folder, and the file's content is already on the disk.
void sync_folder(const fs::path& folder) {
    Fd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY));
    if (fd.get() >= 0) (void)::fsync(fd.get());
}

#endif

}  // namespace

std::string read_whole_file(const fs::path& path) { return read_bytes(path); }

void write_file_atomically(const fs::path& path, std::string_view bytes, MissingFolders folders) {
    const fs::path folder = path.parent_path();
    if (!folder.empty() && folders == MissingFolders::create) fs::create_directories(folder);
    const fs::path tmp = temporary_namer(path);
    bool created = false;
    try {
        write_temporary(tmp, path, bytes, created);
        replace_with(tmp, path);
    } catch (...) {
        // Only the file made here is removed: what was at the name before is
        // not ours.
        std::error_code ignored;
        if (created) fs::remove(tmp, ignored);
        throw;
    }
    sync_folder(folder);
}

}  // namespace kestrova::storage

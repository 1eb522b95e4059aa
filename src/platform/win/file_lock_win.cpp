#include "platform/file_lock.hpp"

#include <windows.h>

#include <system_error>

namespace kestrova::platform {

struct FileLock::Impl {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock() : impl_(std::make_unique<Impl>()) {}

FileLock::~FileLock() { release(); }

bool FileLock::acquire(const std::filesystem::path& path, std::string_view content) {
    if (held()) return true;
    // Shared for reading and writing, so that another process can open the
    // file to try the lock itself.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot open the lock file " + path.string());
    }
    OVERLAPPED first_byte{};
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                    &first_byte)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return false;
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "cannot lock " + path.string());
    }
    // The locked first byte cannot be written through another handle, but
    // this handle holds the lock, so the note can be rewritten here.
    LARGE_INTEGER zero{};
    if (SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) && SetEndOfFile(file)) {
        DWORD written = 0;
        WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
        FlushFileBuffers(file);
    }
    impl_->file = file;
    return true;
}

void FileLock::release() noexcept {
    if (impl_ == nullptr || impl_->file == INVALID_HANDLE_VALUE) return;
    OVERLAPPED first_byte{};
    UnlockFileEx(impl_->file, 0, 1, 0, &first_byte);
    CloseHandle(impl_->file);
    impl_->file = INVALID_HANDLE_VALUE;
}

bool FileLock::held() const noexcept {
    return impl_ != nullptr && impl_->file != INVALID_HANDLE_VALUE;
}

}  // namespace kestrova::platform

#include "platform/append_file.hpp"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/known_folders.hpp"

namespace kestrova::platform {

namespace {

// What a failure message calls the file: UTF-8, whatever the code page.
std::string utf8_name(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

void append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA makes every write land at the
    // end of the file; reading is asked for only because LockFileEx needs it.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot open " + utf8_name(path));
    }
    // An append-only handle alone does not keep two processes' writes apart
    // everywhere (Wine finds the end and writes there in two steps, so one
    // record can overwrite another): writers take turns on a byte far past
    // any real end of file, which no reader ever locks.
    OVERLAPPED turn{};
    turn.Offset = 0xFFFFFFFE;
    turn.OffsetHigh = 0x7FFFFFFF;
    const bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &turn) != 0;
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD error = GetLastError();
    const bool flushed = ok && written == bytes.size() && FlushFileBuffers(file);
    const DWORD flush_error = GetLastError();
    if (locked) UnlockFileEx(file, 0, 1, 0, &turn);
    CloseHandle(file);
    if (!flushed) {
        throw std::system_error(static_cast<int>(ok ? flush_error : error), std::system_category(),
                                "cannot write " + utf8_name(path));
    }
}

int last_byte(const std::filesystem::path& path) noexcept {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    unsigned char byte = 0;
    DWORD read = 0;
    bool ok = GetFileSizeEx(file, &size) && size.QuadPart > 0;
    if (ok) {
        LARGE_INTEGER at{};
        at.QuadPart = size.QuadPart - 1;
        ok = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ReadFile(file, &byte, 1, &read, nullptr) &&
             read == 1;
    }
    CloseHandle(file);
    return ok ? byte : -1;
}

std::string user_name() {
    if (const char* value = std::getenv("USERNAME"); value != nullptr && *value != '\0') return value;
    wchar_t buffer[257];
    DWORD size = 257;
    if (GetUserNameW(buffer, &size) && size > 1) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, -1, nullptr, 0, nullptr, nullptr);
        std::string name(static_cast<std::size_t>(bytes > 0 ? bytes - 1 : 0), '\0');
        if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, buffer, -1, name.data(), bytes, nullptr, nullptr);
        return name;
    }
    return {};
}

std::filesystem::path local_data_folder() {
    if (const wchar_t* local = _wgetenv(L"LOCALAPPDATA"); local != nullptr && *local != L'\0') {
        return std::filesystem::path(local);
    }
    return home_folder() / "AppData" / "Local";
}

}  // namespace kestrova::platform

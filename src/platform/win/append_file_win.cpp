#include "platform/append_file.hpp"

#include <windows.h>

#include <cstdlib>
#include <system_error>

#include "platform/known_folders.hpp"

namespace kestrova::platform {

void append_to_file(const std::filesystem::path& path, std::string_view bytes) {
    // FILE_APPEND_DATA alone makes every write land at the end of the file.
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(),
                                "cannot open " + path.string());
    }
    DWORD written = 0;
    const BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    const DWORD error = GetLastError();
    if (!ok || written != bytes.size() || !FlushFileBuffers(file)) {
        CloseHandle(file);
        throw std::system_error(static_cast<int>(ok ? GetLastError() : error), std::system_category(),
                                "cannot write " + path.string());
    }
    CloseHandle(file);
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

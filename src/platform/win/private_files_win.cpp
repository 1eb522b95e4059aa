#include "platform/private_files.hpp"

#include "platform/win/win_util.hpp"

namespace kestrova::platform {

void make_private_folder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    if (std::filesystem::is_symlink(folder) || !std::filesystem::is_directory(folder)) {
        throw std::system_error(ERROR_DIRECTORY, std::system_category(), folder.string() + " is not a folder");
    }
}

bool create_private_file(const std::filesystem::path& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_EXISTS) return false;
        win::throw_last_error("cannot create " + path.string());
    }
    CloseHandle(file);
    return true;
}

std::string host_name() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &size)) return {};
    return win::narrow(name, size);
}

}  // namespace kestrova::platform

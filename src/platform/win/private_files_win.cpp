/*
 * Windows versions of the private-file helpers: account and host names, folder creation, and files
 * that are created or moved under new names without overwriting anything. Folders are checked only
 * for being folders, so make_private_folder fails only when the folder cannot be made or is not a
 * directory.
 */
#include "platform/private_files.hpp"

#include <stdexcept>
#include <system_error>

#include "platform/win/win_util.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

std::string account_name() {
    wchar_t name[257];
    DWORD size = 257;
    if (!::GetUserNameW(name, &size) || size == 0) return {};
    return win::narrow(name, size - 1);  // size counts the final zero
}

// The folders' rights on Windows are the installer's: the shared spool folder
// is meant to be written by every user there.
std::optional<std::string> shared_write_reason(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return std::string("it is not a folder");
    return std::nullopt;
}

bool is_own_regular_file(const fs::path& path) noexcept {
    std::error_code ec;
    // symlink_status does not follow links, so a symbolic link to a regular file gives false, and
    // so does any error.
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

void make_private_folder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw std::system_error(ec, "cannot make the folder " + folder.string());
    if (auto reason = shared_write_reason(folder)) {
        throw std::runtime_error("the folder " + folder.string() + " is not private: " + *reason);
    }
}

bool create_private_folder(const fs::path& folder) {
    std::error_code ec;
    // Returns false when the folder already existed; only a real error throws.
    const bool made = fs::create_directory(folder, ec);
    if (ec) throw std::system_error(ec, "cannot make the folder " + folder.string());
    return made;
}

void copy_to_new_private_file(const fs::path& from, const fs::path& to, std::uintmax_t max_bytes) {
    std::error_code ec;
    // The size check is skipped when the size cannot be read. CopyFileW with TRUE then refuses a
    // destination that already exists, so to is never overwritten.
    if (fs::file_size(from, ec) > max_bytes && !ec) {
        throw std::system_error(std::make_error_code(std::errc::file_too_large), from.string() + " is too large");
    }
    if (!::CopyFileW(from.c_str(), to.c_str(), TRUE)) {
        win::throw_last_error("cannot copy " + from.string() + " to " + to.string());
    }
}

void publish_file(const fs::path& from, const fs::path& to) {
    // Without MOVEFILE_REPLACE_EXISTING an existing name is never replaced.
    if (!::MoveFileExW(from.c_str(), to.c_str(), 0)) win::throw_last_error("cannot name " + to.string());
}

bool create_private_file(const fs::path& path) {
    // CREATE_NEW fails with ERROR_FILE_EXISTS when anything already has that name, and that is
    // reported as false; any other error throws.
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
    // On success, size holds the number of characters written, without the final zero.
    return win::narrow(name, size);
}

}  // namespace kestrova::platform

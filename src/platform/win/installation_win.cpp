// An installed copy is recognised by the uninstaller its installer leaves in
// the program's folder: "unins000.exe", or "unins001.exe" and up when an
// earlier one was kept.
#include "platform/installation.hpp"

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/process.hpp"

namespace kestrova::platform {
namespace {

bool is_uninstaller_name(std::wstring name) {
    for (wchar_t& c : name) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    if (name.size() != 12 || name.compare(0, 5, L"unins") != 0 || name.compare(8, 4, L".exe") != 0)
        return false;
    for (std::size_t i = 5; i < 8; ++i) {
        if (name[i] < L'0' || name[i] > L'9') return false;
    }
    return true;
}

}  // namespace

bool running_from_windows_installation() {
    try {
        const auto executable = current_executable();
        if (!executable) return false;
        std::error_code error;
        for (std::filesystem::directory_iterator it(executable->parent_path(), error), end;
             !error && it != end; it.increment(error)) {
            if (is_uninstaller_name(it->path().filename().wstring()) &&
                it->is_regular_file(error)) {
                return true;
            }
        }
    } catch (const std::exception&) {
        // An unreadable folder is no installation we can replace.
    }
    return false;
}

}  // namespace kestrova::platform

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h first: the shell headers rely on its types.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "platform/known_folders.hpp"

namespace kestrova::platform {

namespace fs = std::filesystem;

namespace {

// FOLDERID_Downloads, spelt out so that no import library is needed for the GUID.
constexpr GUID downloads_id = {
    0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}};

std::wstring wide_environment(const wchar_t* name) {
    const DWORD needed = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return {};
    std::wstring value(needed, L'\0');
    const DWORD written = ::GetEnvironmentVariableW(name, value.data(), needed);
    if (written == 0 || written >= needed) return {};
    value.resize(written);
    return value;
}

}  // namespace

fs::path home_folder() {
    if (std::wstring profile = wide_environment(L"USERPROFILE"); !profile.empty()) {
        return fs::path(profile);
    }
    const std::wstring drive = wide_environment(L"HOMEDRIVE");
    const std::wstring path = wide_environment(L"HOMEPATH");
    if (!drive.empty() && !path.empty()) return fs::path(drive + path);
    return fs::path(L".");
}

fs::path downloads_folder() {
    PWSTR found = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(downloads_id, 0, nullptr, &found);
    fs::path folder;
    if (result == S_OK && found != nullptr) folder = fs::path(found);
    // The shell allocates the string even on some failures; freeing null is fine.
    ::CoTaskMemFree(found);
    if (!folder.empty()) return folder;
    return home_folder() / "Downloads";
}

}  // namespace kestrova::platform

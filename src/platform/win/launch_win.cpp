// Detached start on Windows: CreateProcessW with DETACHED_PROCESS and
// CREATE_NEW_PROCESS_GROUP, standard streams on the NUL device.
#include "platform/launch.hpp"

#include "platform/win/win_util.hpp"

#include <stdexcept>
#include <system_error>
#include <vector>

namespace kestrova::platform {
namespace {

using win::append_quoted;
using win::Handle;
using win::throw_last_error;
using win::widen;

constexpr DWORD DETACHED_FLAGS = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;  // 520
static_assert(DETACHED_FLAGS == 520);

}  // namespace

void launch_detached(const std::vector<std::string>& command_line) {
    if (command_line.empty() || command_line.front().empty())
        throw std::invalid_argument("no program to start");

    const std::wstring program = widen(command_line.front());
    std::wstring line;
    for (std::size_t i = 0; i < command_line.size(); ++i) {
        if (i > 0) line += L' ';
        append_quoted(line, widen(command_line[i]));
    }

    // The NUL device, inheritable, for all three standard streams.
    SECURITY_ATTRIBUTES inheritable{};
    inheritable.nLength = sizeof inheritable;
    inheritable.bInheritHandle = TRUE;
    Handle null_device(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (null_device.get() == INVALID_HANDLE_VALUE) throw_last_error("cannot open the null device");

    // Only the null device is inherited: an inheritable pipe that another
    // thread is handing to a child of its own at this moment must not end up
    // in a program that outlives it, or that thread's reader would never see
    // the pipe close.
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_storage(list_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
    if (!::InitializeProcThreadAttributeList(attributes, 1, 0, &list_size))
        throw_last_error("cannot prepare the start of " + command_line.front());
    struct ListCleanup {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~ListCleanup() { ::DeleteProcThreadAttributeList(list); }
    } cleanup{attributes};
    HANDLE inherited = null_device.get();
    if (!::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited,
                                     sizeof inherited, nullptr, nullptr))
        throw_last_error("cannot prepare the start of " + command_line.front());

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_device.get();
    startup.StartupInfo.hStdOutput = null_device.get();
    startup.StartupInfo.hStdError = null_device.get();
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                          DETACHED_FLAGS | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                          &startup.StartupInfo, &info)) {
        throw_last_error("cannot start " + command_line.front());
    }
    // Not waited for: the handles are only closed.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
}

}  // namespace kestrova::platform

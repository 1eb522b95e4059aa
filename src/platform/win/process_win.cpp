/*
 * Starts child programs on Windows and collects their output; it also reads the environment, the
 * running executable's path and PATH searches. run_process quotes the arguments into one command
 * line and starts the child suspended. Only NUL as input and two pipe write ends are inheritable.
 * The child is placed in a job object that ends it and its descendants when closed, and then
 * resumed. Two drain_pipe threads fill result.out and result.err while the caller waits on the
 * process, then on the threads, against one deadline. Going past the time or output limit ends the
 * job and throws.
 */
#include "platform/process.hpp"

#include <atomic>

#include "platform/win/win_util.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

namespace kestrova::platform {
namespace {

using win::append_quoted;
using win::Handle;
using win::narrow;
using win::throw_last_error;
using win::widen;

using Clock = std::chrono::steady_clock;

// The environment block CreateProcessW wants: "name=value" entries sorted by
// name without regard to case, each ended by a NUL, and one more NUL.
std::wstring environment_block(const Environment& env) {
    std::vector<std::wstring> entries;
    for (const auto& [name, value] : env) entries.push_back(widen(name) + L"=" + widen(value));
    std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
        const auto name_a = a.substr(0, a.find(L'='));
        const auto name_b = b.substr(0, b.find(L'='));
        return ::CompareStringOrdinal(name_a.c_str(), static_cast<int>(name_a.size()),
                                      name_b.c_str(), static_cast<int>(name_b.size()),
                                      TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& e : entries) {
        block += e;
        block += L'\0';
    }
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

// Shared between run_process and one reader thread. Every pointer refers to objects on
// run_process's stack, which is why the readers must have ended before it returns.
struct ReaderState {
    HANDLE pipe = nullptr;
    std::string* sink = nullptr;
    HANDLE job = nullptr;           // ended when the output grows past the limit
    std::size_t limit = 0;
    std::atomic<bool>* over = nullptr;
};

// Drains one pipe until the writing side is closed by every holder.
DWORD WINAPI drain_pipe(LPVOID param) {
    auto* state = static_cast<ReaderState*>(param);
    char buffer[65536];
    for (;;) {
        DWORD n = 0;
        // ReadFile fails or reads nothing once every holder of the write end has closed it, and
        // that ends the loop.
        if (!::ReadFile(state->pipe, buffer, sizeof buffer, &n, nullptr) || n == 0) break;
        // The limit applies to each stream separately. With a limit of 100 and 90 bytes already
        // kept, a read of 20 gives 110, which ends the job, and those 20 bytes are not kept.
        if (state->sink->size() + n > state->limit) {
            state->over->store(true);
            ::TerminateJobObject(state->job, 1);
            break;
        }
        try {
            state->sink->append(buffer, n);
        } catch (...) {
            break;  // out of memory: stop reading, the child then ends or times out
        }
    }
    return 0;
}

std::string describe_limit(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

DWORD remaining_ms(Clock::time_point deadline) {
    const auto now = Clock::now();
    if (now >= deadline) return 0;
    // Rounding up keeps a remaining 0.3 ms from becoming a zero wait. The cap stays below
    // INFINITE, so a far deadline still means a finite wait.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    return static_cast<DWORD>(std::min<long long>(ms, 0x7FFFFFFF));
}

// Makes an inheritable pipe whose read end stays with us.
void make_pipe(Handle& read_end, Handle& write_end) {
    SECURITY_ATTRIBUTES sa{};
    sa.nLength = sizeof sa;
    sa.bInheritHandle = TRUE;
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    if (!::CreatePipe(&r, &w, &sa, 0)) throw_last_error("cannot create a pipe");
    read_end.reset(r);
    write_end.reset(w);
    // Both ends are created inheritable, then the read end loses the flag so that only the write
    // end can reach a child.
    if (!::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0)) {
        throw_last_error("cannot create a pipe");
    }
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options) {
    const std::wstring program_w = program.wstring();
    const std::wstring name_w = program.filename().wstring();
    const std::string program_u8 = narrow(program_w.data(), program_w.size());
    const std::string name_u8 = narrow(name_w.data(), name_w.size());
    std::wstring command_line;
    // The program path is quoted in as the first argument and is also passed as lpApplicationName,
    // so CreateProcessW does not search for it.
    append_quoted(command_line, program_w);
    for (const auto& a : args) {
        command_line += L' ';
        append_quoted(command_line, widen(a));
    }
    std::wstring env_block;
    if (options.environment) env_block = environment_block(*options.environment);

    Handle out_r, out_w, err_r, err_w;
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);
    SECURITY_ATTRIBUTES null_sa{};
    null_sa.nLength = sizeof null_sa;
    null_sa.bInheritHandle = TRUE;
    Handle in_null(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &null_sa,
                                 OPEN_EXISTING, 0, nullptr));
    if (!in_null) throw_last_error("cannot open NUL");

    // Only these three handles reach the child, even while other threads
    // start children with their own inheritable pipes.
    HANDLE inherited[3] = {in_null.get(), out_w.get(), err_w.get()};
    SIZE_T attr_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attr_size);
    std::vector<char> attr_storage(attr_size);
    auto* attr_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attr_storage.data());
    if (!::InitializeProcThreadAttributeList(attr_list, 1, 0, &attr_size)) {
        throw_last_error("cannot prepare the start of " + program_u8);
    }
    struct AttrListGuard {
        LPPROC_THREAD_ATTRIBUTE_LIST list;
        ~AttrListGuard() { ::DeleteProcThreadAttributeList(list); }
    } attr_guard{attr_list};
    if (!::UpdateProcThreadAttribute(attr_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                     sizeof inherited, nullptr, nullptr)) {
        throw_last_error("cannot prepare the start of " + program_u8);
    }

    // A job object ends the child and everything it starts when we kill it or
    // when this function leaves early.
    Handle job(::CreateJobObjectW(nullptr, nullptr));
    if (!job) throw_last_error("cannot create a job object");
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // KILL_ON_JOB_CLOSE ends every process in the job when the last job handle closes, so an
    // exception that destroys job also stops the child.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    ::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = in_null.get();
    si.StartupInfo.hStdOutput = out_w.get();
    si.StartupInfo.hStdError = err_w.get();
    si.lpAttributeList = attr_list;
    PROCESS_INFORMATION pi{};
    // CREATE_SUSPENDED keeps the child from running, and from starting children of its own outside
    // the job, until it has been assigned to the job.
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT |
                        CREATE_NO_WINDOW | CREATE_SUSPENDED;
    // The deadline is taken before the start, so process creation counts against time_limit, and
    // both waits below share it.
    const auto deadline = Clock::now() + options.time_limit;
    if (!::CreateProcessW(program_w.c_str(), command_line.data(), nullptr, nullptr, TRUE, flags,
                          options.environment ? env_block.data() : nullptr, nullptr,
                          &si.StartupInfo, &pi)) {
        throw_last_error("cannot start " + program_u8);
    }
    Handle process(pi.hProcess);
    Handle thread(pi.hThread);
    if (!::AssignProcessToJobObject(job.get(), process.get())) {
        ::TerminateProcess(process.get(), 1);
        throw_last_error("cannot start " + program_u8);
    }
    ::ResumeThread(thread.get());
    // Our copies of the write ends and of NUL are closed once the child holds its own; otherwise
    // the readers would never see their pipes close.
    out_w.reset();
    err_w.reset();
    in_null.reset();

    ProcessResult result;
    std::atomic<bool> over{false};
    ReaderState out_state{out_r.get(), &result.out, job.get(), options.output_limit, &over};
    ReaderState err_state{err_r.get(), &result.err, job.get(), options.output_limit, &over};
    Handle out_thread(::CreateThread(nullptr, 0, drain_pipe, &out_state, 0, nullptr));
    Handle err_thread(::CreateThread(nullptr, 0, drain_pipe, &err_state, 0, nullptr));
    // Whatever happens next, the readers must have ended before their state
    // goes out of scope: ending the job closes the pipes' writing side.
    struct ReaderGuard {
        HANDLE job;
        HANDLE threads[2];
        bool done = false;
        // On any early exit, including a failed CreateThread or a timeout, the job is ended so the
        // pipes close, and each reader that was started is waited for; a null thread handle is
        // skipped.
        ~ReaderGuard() {
            if (done) return;
            ::TerminateJobObject(job, 1);
            for (HANDLE t : threads) {
                if (t) ::WaitForSingleObject(t, INFINITE);
            }
        }
    } reader_guard{job.get(), {out_thread.get(), err_thread.get()}};
    if (!out_thread || !err_thread) throw_last_error("cannot start a reader thread");

    // Ends the job, waits for the process itself to end, then throws; the guard's destructor then
    // waits for the readers.
    auto timed_out = [&] {
        ::TerminateJobObject(job.get(), 1);
        ::WaitForSingleObject(process.get(), INFINITE);
        throw ProcessTimeout(name_u8 + " did not finish within " +
                             describe_limit(options.time_limit) + " and was stopped");
    };

    // A child still running at the deadline, or a failed wait, counts as a timeout.
    if (::WaitForSingleObject(process.get(), remaining_ms(deadline)) != WAIT_OBJECT_0) {
        timed_out();
    }
    HANDLE threads[2] = {out_thread.get(), err_thread.get()};
    // The readers can outlast the process when one of its descendants still holds a write end;
    // they get only what remains of the same deadline.
    if (::WaitForMultipleObjects(2, threads, TRUE, remaining_ms(deadline)) != WAIT_OBJECT_0) {
        timed_out();
    }
    reader_guard.done = true;
    // A child killed for too much output ends with code 1, so this flag is checked before the exit
    // code and reports the limit instead.
    if (over.load()) {
        throw ProcessOutputLimit(name_u8 + " wrote more than " + std::to_string(options.output_limit) +
                                 " bytes and was stopped");
    }

    DWORD code = 0;
    ::GetExitCodeProcess(process.get(), &code);
    result.exit_code = static_cast<int>(code);
    return result;
}

Environment current_environment() {
    Environment env;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (block == nullptr) return env;
    for (const wchar_t* p = block; *p != L'\0';) {
        const std::wstring entry(p);
        p += entry.size() + 1;
        // Entries such as "=C:=C:\work" keep the per-drive folders; they are
        // no variables.
        const auto eq = entry.find(L'=', 1);
        // The search for '=' starts at index 1. With "PATH=C:\x" it finds 4, giving the name
        // "PATH" and the value "C:\x". Entries with no '=' are skipped too.
        if (entry.empty() || entry[0] == L'=' || eq == std::wstring::npos) continue;
        env.emplace(narrow(entry.data(), eq), narrow(entry.data() + eq + 1, entry.size() - eq - 1));
    }
    ::FreeEnvironmentStringsW(block);
    return env;
}

std::optional<std::filesystem::path> current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::nullopt;
        // n equal to the buffer size means the path was cut short. The buffer then doubles from
        // 260 through 520, 1040 and so on up to 33280 characters, and a path still cut short after
        // that gives nullopt.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        if (buffer.size() > 32768) return std::nullopt;
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

// Tells an unset variable (nullopt) from one set to an empty value (empty string). The last error
// is cleared first so that a zero result is not judged by an older error code.
std::optional<std::wstring> read_variable_if_set(const wchar_t* name) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::wstring();
    }
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    // A successful second call returns the length without the final zero, which is below n. If the
    // value grew between the two calls, got is at least n and the result is empty.
    value.resize(got < n ? got : 0);
    return value;
}

// Unlike read_variable_if_set, an unset variable and an empty one both give an empty string.
std::wstring read_variable(const wchar_t* name) {
    const DWORD n = ::GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = ::GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got);
    return value;
}

// Splits at sep, removes one pair of surrounding double quotes and drops empty parts, so
// "a;;\"C:\\x\";" gives a and C:\x.
std::vector<std::wstring> split(const std::wstring& text, wchar_t sep) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(sep, start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring part = text.substr(start, end - start);
        if (part.size() >= 2 && part.front() == L'"' && part.back() == L'"') {
            part = part.substr(1, part.size() - 2);
        }
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

bool iequals(const std::wstring& a, const std::wstring& b) {
    return ::CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                  static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::string> environment_variable(const std::string& name) {
    const auto value = read_variable_if_set(widen(name).c_str());
    if (!value) return std::nullopt;
    return narrow(value->data(), value->size());
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    if (name.empty()) return std::nullopt;
    const std::wstring name_w = widen(name);
    std::wstring pathext = read_variable(L"PATHEXT");
    if (pathext.empty()) pathext = L".COM;.EXE;.BAT;.CMD";
    const std::vector<std::wstring> exts = split(pathext, L';');

    // A name that already carries an executable extension is only tried as it
    // is; otherwise each extension is tried in PATHEXT's order.
    std::vector<std::wstring> candidates;
    const std::wstring ext = std::filesystem::path(name_w).extension().wstring();
    // With PATHEXT ".COM;.EXE", "git" is tried as git.COM and then git.EXE in each PATH folder in
    // turn, and the first regular file wins. "tool.exe" matches .EXE without regard to case and is
    // tried alone.
    const bool has_ext = std::any_of(exts.begin(), exts.end(),
                                     [&](const std::wstring& e) { return iequals(e, ext); });
    if (has_ext) {
        candidates.push_back(name_w);
    } else {
        for (const auto& e : exts) candidates.push_back(name_w + e);
    }

    for (const auto& dir : split(read_variable(L"PATH"), L';')) {
        for (const auto& c : candidates) {
            const std::filesystem::path candidate = std::filesystem::path(dir) / c;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
        }
    }
    return std::nullopt;
}

long long current_process_id() noexcept { return static_cast<long long>(GetCurrentProcessId()); }

}  // namespace kestrova::platform

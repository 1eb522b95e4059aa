#pragma once
// Running a program as a child process and waiting for it: argv only (never a
// shell), both output streams captured, a time limit. Plus the few process facts
// that finding a helper program needs (our own executable, the environment, the
// search path). One implementation per platform: posix/process_posix.cpp and
// win/process_win.cpp.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::platform {

// A full environment: name -> value, UTF-8.
using Environment = std::map<std::string, std::string>;

struct ProcessOptions {
    // The child's whole environment; absent: it inherits ours.
    std::optional<Environment> environment;
    // After this long the child (and whatever it started itself) is killed and
    // reaped, and run_process throws ProcessTimeout.
    std::chrono::milliseconds time_limit{std::chrono::seconds(300)};
    // When both outputs together grow past this many bytes, the child is
    // killed and run_process throws ProcessOutputLimit.
    std::size_t output_limit = 256u * 1024 * 1024;
};

struct ProcessResult {
    // The exit status. On POSIX a child ended by a signal gives minus the
    // signal's number.
    int exit_code = 0;
    std::string out;  // standard output, raw bytes
    std::string err;  // standard error, raw bytes
};

// The child ran longer than its time limit and was killed.
class ProcessTimeout : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The child wrote more than its output limit and was killed.
class ProcessOutputLimit : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Runs `program` (a path; the search path is not consulted) with `args` as
// argv[1..]; argv[0] is the program path. Standard input is empty; standard
// output and standard error are read as they come, so a child that fills one
// pipe while we wait on the other cannot stall. Waits until the child has
// ended and both streams are closed, or until the time limit.
// Throws std::system_error when the program cannot be started (missing, not
// executable) or a pipe cannot be made, ProcessTimeout after the limit and
// ProcessOutputLimit past the output limit. POSIX: the child is killed when the
// thread that started it ends, so a process that dies takes its children along.
// Safe to call from several threads at once: each child receives only its own
// pipes.
ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options = {});

// A copy of this process's environment.
Environment current_environment();

// The value of one variable of this process's environment, in UTF-8; absent
// when it is not set.
std::optional<std::string> environment_variable(const std::string& name);

// The path of this process's executable; absent when the system does not tell.
std::optional<std::filesystem::path> current_executable();

// The first program called `name` in the folders of the PATH variable (on
// Windows also `name` with each extension of PATHEXT); absent when none is
// found. Only regular files that may be executed count.
std::optional<std::filesystem::path> find_on_path(const std::string& name);

// This process's ID.
long long current_process_id() noexcept;

}  // namespace kestrova::platform

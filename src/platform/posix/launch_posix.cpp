// Detached start on POSIX: a double fork. The intermediate child exits at once
// and is reaped here, so the program we start is adopted by init and never
// becomes a zombie of a long-running parent (the print agent starts the window
// many times over its life). A close-on-exec pipe carries the errno of a failed
// exec back, so a missing program is still reported to the caller.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "platform/launch.hpp"

extern char** environ;

namespace kestrova::platform {
namespace {

// Only async-signal-safe calls from here on: the parent may have other threads.
[[noreturn]] void report_and_exit(int fd, int error) {
    ssize_t ignored = ::write(fd, &error, sizeof error);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void become_program(char* const* argv, int error_fd) {
    if (::setsid() < 0) report_and_exit(error_fd, errno);
    const int null_fd = ::open("/dev/null", O_RDWR);
    if (null_fd < 0) report_and_exit(error_fd, errno);
    for (int fd = 0; fd < 3; ++fd) {
        if (::dup2(null_fd, fd) < 0) report_and_exit(error_fd, errno);
    }
    if (null_fd > 2) ::close(null_fd);
    // The program starts with default signal handling and nothing blocked,
    // whatever the parent's threads had set up.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGHUP, SIG_DFL);
    ::execve(argv[0], argv, environ);
    report_and_exit(error_fd, errno);
}

}  // namespace

void launch_detached(const std::vector<std::string>& command_line) {
    if (command_line.empty() || command_line.front().empty())
        throw std::invalid_argument("no program to start");

    // Everything the children need is prepared before fork.
    std::vector<std::string> storage = command_line;
    std::vector<char*> argv;
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "cannot create a pipe");
    const int read_fd = fds[0];
    const int write_fd = fds[1];

    const pid_t middle = ::fork();
    if (middle < 0) {
        const int error = errno;
        ::close(read_fd);
        ::close(write_fd);
        throw std::system_error(error, std::generic_category(), "cannot start " + storage[0]);
    }
    if (middle == 0) {
        ::close(read_fd);
        const pid_t program = ::fork();
        if (program < 0) report_and_exit(write_fd, errno);
        if (program == 0) become_program(argv.data(), write_fd);
        ::_exit(0);
    }

    ::close(write_fd);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    // End of file: the program's exec succeeded and closed its copy of the pipe.
    int child_error = 0;
    std::size_t got = 0;
    while (got < sizeof child_error) {
        const ssize_t n =
            ::read(read_fd, reinterpret_cast<char*>(&child_error) + got, sizeof child_error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(read_fd);
    if (got == sizeof child_error) {
        throw std::system_error(child_error, std::generic_category(),
                                "cannot start " + storage[0]);
    }
}

}  // namespace kestrova::platform

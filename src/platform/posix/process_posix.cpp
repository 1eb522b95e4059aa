#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace kestrova::platform {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void throw_errno(int error, const std::string& what) {
    throw std::system_error(error, std::generic_category(), what);
}

// A file descriptor that is closed when it goes out of scope.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

// Both ends are close-on-exec: a child started at the same time by another
// thread must not inherit them, or our reader would never see end-of-file. The
// write end reaches our own child through dup2, which clears the flag on the
// copy.
void make_pipe(Fd& read_end, Fd& write_end) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw_errno(errno, "cannot create a pipe");
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
}

// Kills and reaps the child on every way out of run_process that has not
// reaped it already (time-out, an exception while reading), so no zombie and
// no orphaned helper is left behind.
class Child {
  public:
    explicit Child(pid_t pid) : pid_(pid) {}
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() {
        if (!reaped_) kill_and_reap();
    }

    // The child runs in its own process group, so this also ends whatever it
    // started (a shell script's commands, for instance).
    void kill_and_reap() noexcept {
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

    // Non-blocking: the exit code once the child has ended.
    std::optional<int> try_reap() {
        int status = 0;
        pid_t r;
        do {
            r = ::waitpid(pid_, &status, WNOHANG);
        } while (r < 0 && errno == EINTR);
        if (r == 0) return std::nullopt;
        reaped_ = true;
        if (r < 0) throw_errno(errno, "cannot wait for a child process");
        if (WIFEXITED(status)) return WEXITSTATUS(status);
        if (WIFSIGNALED(status)) return -WTERMSIG(status);
        return -1;
    }

  private:
    pid_t pid_;
    bool reaped_ = false;
};

std::string describe_limit(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// Starts the child: its own process group, no blocked signals, default
// SIGPIPE handling, standard input empty, both outputs into our pipes, and
// SIGKILL when the thread that started it ends (a killed checker takes its
// recognisers with it). Between fork and exec only async-signal-safe calls are
// made: the parent may have other threads. An exec failure comes back through
// a close-on-exec pipe.
pid_t start_child(const char* program, char* const* argv, char* const* envp, int out_fd, int err_fd) {
    Fd status_r, status_w;
    make_pipe(status_r, status_w);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw_errno(errno, std::string("cannot start ") + program);
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        ::setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (null_fd < 0 || ::dup2(null_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) {
            const int error = errno;
            (void)!::write(status_w.get(), &error, sizeof error);
            ::_exit(127);
        }
        ::execve(program, argv, envp);
        const int error = errno;
        (void)!::write(status_w.get(), &error, sizeof error);
        ::_exit(127);
    }
    status_w.reset();
    int error = 0;
    ssize_t got;
    do {
        got = ::read(status_r.get(), &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    if (got == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        throw_errno(error, std::string("cannot start ") + program);
    }
    return pid;
}

}  // namespace

ProcessResult run_process(const std::filesystem::path& program,
                          const std::vector<std::string>& args, const ProcessOptions& options) {
    const std::string program_path = program.string();

    std::vector<std::string> argv_storage;
    argv_storage.reserve(args.size() + 1);
    argv_storage.push_back(program_path);
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_storage;
    std::vector<char*> envp;
    if (options.environment) {
        for (const auto& [name, value] : *options.environment)
            env_storage.push_back(name + "=" + value);
        for (auto& e : env_storage) envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    Fd out_r, out_w, err_r, err_w;
    make_pipe(out_r, out_w);
    make_pipe(err_r, err_w);

    const auto deadline = Clock::now() + options.time_limit;
    const pid_t pid = start_child(program_path.c_str(), argv.data(),
                                  options.environment ? envp.data() : environ, out_w.get(), err_w.get());
    Child child(pid);
    out_w.reset();
    err_w.reset();

    ProcessResult result;
    auto timed_out = [&] {
        child.kill_and_reap();
        throw ProcessTimeout(program.filename().string() + " did not finish within " +
                             describe_limit(options.time_limit) + " and was stopped");
    };

    // Read both streams until both are closed.
    char buffer[65536];
    while (out_r.get() >= 0 || err_r.get() >= 0) {
        const auto now = Clock::now();
        if (now >= deadline) timed_out();
        const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        pollfd fds[2] = {{out_r.get(), POLLIN, 0}, {err_r.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(remaining, 1000)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw_errno(errno, "cannot wait for the output of " + program_path);
        }
        Fd* ends[2] = {&out_r, &err_r};
        std::string* sinks[2] = {&result.out, &result.err};
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                if (result.out.size() + result.err.size() + static_cast<std::size_t>(n) > options.output_limit) {
                    child.kill_and_reap();
                    throw ProcessOutputLimit(program.filename().string() + " wrote more than " +
                                             std::to_string(options.output_limit) + " bytes and was stopped");
                }
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                ends[i]->reset();
            }
        }
    }

    // Both streams are closed; the child is ending or has ended.
    for (;;) {
        if (auto code = child.try_reap()) {
            result.exit_code = *code;
            return result;
        }
        const auto now = Clock::now();
        if (now >= deadline) timed_out();
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(5), deadline - now));
    }
}

Environment current_environment() {
    Environment env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (eq == nullptr || eq == *e) continue;
        env.emplace(std::string(*e, static_cast<std::size_t>(eq - *e)), std::string(eq + 1));
    }
    return env;
}

std::optional<std::string> environment_variable(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

std::optional<std::filesystem::path> current_executable() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
}

std::optional<std::filesystem::path> find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr || name.empty()) return std::nullopt;
    const std::string dirs(path);
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        // An empty entry would mean the working folder, which is never a
        // place to pick up a helper program from.
        if (end > start) {
            const std::filesystem::path candidate =
                std::filesystem::path(dirs.substr(start, end - start)) / name;
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) &&
                ::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

long long current_process_id() noexcept { return static_cast<long long>(::getpid()); }

}  // namespace kestrova::platform

#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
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
// write end reaches our own child through posix_spawn's dup2, which clears the
// flag on the copy.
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

// The sort of spawn attributes every child gets: its own process group, no
// blocked signals, and default SIGPIPE handling even when we ignore it.
class SpawnAttributes {
  public:
    SpawnAttributes() {
        if (int e = ::posix_spawnattr_init(&attr_); e != 0) throw_errno(e, "posix_spawnattr_init");
        sigset_t none;
        sigemptyset(&none);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setpgroup(&attr_, 0);
        ::posix_spawnattr_setsigmask(&attr_, &none);
        ::posix_spawnattr_setsigdefault(&attr_, &defaults);
        ::posix_spawnattr_setflags(
            &attr_, static_cast<short>(POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                       POSIX_SPAWN_SETSIGDEF));
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attr_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &attr_; }

  private:
    posix_spawnattr_t attr_;
};

class FileActions {
  public:
    FileActions() {
        if (int e = ::posix_spawn_file_actions_init(&actions_); e != 0) {
            throw_errno(e, "posix_spawn_file_actions_init");
        }
    }
    ~FileActions() { ::posix_spawn_file_actions_destroy(&actions_); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

  private:
    posix_spawn_file_actions_t actions_;
};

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

    FileActions actions;
    ::posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(actions.get(), out_w.get(), 1);
    ::posix_spawn_file_actions_adddup2(actions.get(), err_w.get(), 2);
    SpawnAttributes attributes;

    const auto deadline = Clock::now() + options.time_limit;
    pid_t pid = 0;
    const int spawn_error =
        ::posix_spawn(&pid, program_path.c_str(), actions.get(), attributes.get(), argv.data(),
                      options.environment ? envp.data() : environ);
    if (spawn_error != 0) throw_errno(spawn_error, "cannot start " + program_path);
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

/*
 * Runs a throwaway PostgreSQL server for tests. The constructor makes a temporary folder, runs
 * initdb there, forks the server with only a Unix socket in that folder, and polls pg_isready
 * until it answers. new_database then runs createdb and returns a connection URI. stop, also
 * called by the destructor and on a failed start, shuts the server down and deletes the folder.
 * Under root, every server program runs through setpriv as an unprivileged user, and the folder is
 * handed to that user first.
 */
#include "support/postgres_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The unprivileged uid and gid the server runs as under root: nobody/nogroup.
constexpr uid_t SERVER_UID = 65534;
constexpr gid_t SERVER_GID = 65534;

// The newest installed server's programs: /usr/lib/postgresql/<version>/bin.
std::optional<fs::path> server_bin() {
    // Keeps only version folders holding both initdb and postgres, then sorts them by the folder
    // name's number, so 16 ranks above 9, which a text comparison would reverse.
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        if (fs::exists(entry.path() / "bin" / "initdb") && fs::exists(entry.path() / "bin" / "postgres")) {
            found.push_back(entry.path() / "bin");
        }
    }
    if (found.empty()) return std::nullopt;
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        return std::atoi(a.parent_path().filename().c_str()) < std::atoi(b.parent_path().filename().c_str());
    });
    return found.back();
}

bool as_root() { return ::geteuid() == 0; }

// argv of `program args...`, through setpriv under root.
std::vector<std::string> server_argv(const fs::path& program, const std::vector<std::string>& args) {
    // Under root the program is prefixed with setpriv, which switches the uid and gid and drops
    // supplementary groups before running it.
    std::vector<std::string> argv;
    if (as_root()) {
        argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(SERVER_UID), "--regid=" + std::to_string(SERVER_GID),
                "--clear-groups", "--"};
    }
    argv.push_back(program.string());
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// lchown changes symbolic links themselves, not their targets; the first failure throws.
void chown_tree(const fs::path& root) {
    if (::chown(root.c_str(), SERVER_UID, SERVER_GID) != 0) throw std::runtime_error("cannot chown " + root.string());
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (::lchown(entry.path().c_str(), SERVER_UID, SERVER_GID) != 0) {
            throw std::runtime_error("cannot chown " + entry.path().string());
        }
    }
}

}  // namespace

// Gives the reason the server cannot be started, or nothing when it can.
std::optional<std::string> PostgresServer::unavailable_reason() {
    if (!server_bin()) return std::string("the PostgreSQL server is not installed (scripts/bootstrap installs it)");
    if (as_root() && !fs::exists("/usr/bin/setpriv")) return std::string("setpriv is missing");
    return std::nullopt;
}

PostgresServer::PostgresServer() {
    const auto bin = server_bin();
    if (!bin) throw std::runtime_error(*unavailable_reason());
    // Under /tmp, not the build folder: the server's uid must be able to reach
    // it, and the socket's path must stay short.
    std::string pattern = (fs::temp_directory_path() / "kestrova-pg-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so pattern holds the new folder's path.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder for PostgreSQL");
    root_ = pattern;
    try {
        // Handed over before initdb, which runs as the server user and must write inside the
        // folder.
        if (as_root()) chown_tree(root_);
        // Trust authentication for user kestrova and no syncing keep setup fast; initdb has up to
        // 120 s.
        const auto argv = server_argv(*bin / "initdb", {"-D", (root_ / "data").string(), "-U", "kestrova", "-A",
                                                        "trust", "-E", "UTF8", "--locale=C", "--no-sync",
                                                        "--no-instructions"});
        const auto made = platform::run_process(argv.front(), {argv.begin() + 1, argv.end()}, {std::nullopt, 120s});
        if (made.exit_code != 0) throw std::runtime_error("initdb failed:\n" + made.out + made.err);

        // An empty listen_addresses disables TCP, so clients reach the server only through the
        // socket in root_.
        const auto server = server_argv(*bin / "postgres",
                                         {"-D", (root_ / "data").string(), "-k", root_.string(), "-c",
                                          "listen_addresses=", "-c", "fsync=off", "-c", "max_connections=40"});
        const fs::path log_file = root_ / "server.log";
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot start PostgreSQL");
        if (pid_ == 0) {
            // Ends with the test process, should that die first.
            ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
            // The child reads from /dev/null and writes both output streams to server.log, which
            // log() returns; 127 is the exit status if execv fails.
            const int null_fd = ::open("/dev/null", O_RDONLY);
            const int out_fd = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null_fd >= 0) ::dup2(null_fd, 0);
            if (out_fd >= 0) {
                ::dup2(out_fd, 1);
                ::dup2(out_fd, 2);
            }
            std::vector<char*> args;
            for (const auto& arg : server) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            ::execv(args.front(), args.data());
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        for (;;) {
            int status = 0;
            // An early exit is caught without blocking, and pid_ is cleared so stop does not
            // signal a reaped process.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("PostgreSQL ended at start:\n" + log());
            }
            const auto ready = platform::run_process(*bin / "pg_isready", {"-h", root_.string(), "-U", "kestrova"},
                                                     {std::nullopt, 10s});
            if (ready.exit_code == 0) break;
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("PostgreSQL did not answer within 30 s:\n" + log());
            }
            std::this_thread::sleep_for(50ms);
        }
    } catch (...) {
        stop();
        throw;
    }
}

PostgresServer::~PostgresServer() { stop(); }

std::string PostgresServer::new_database(const std::string& name) const {
    const auto made = platform::run_process(*server_bin() / "createdb", {"-h", root_.string(), "-U", "kestrova", name},
                                            {std::nullopt, 30s});
    if (made.exit_code != 0) throw std::runtime_error("createdb failed: " + made.err + "\n" + log());
    return "postgresql:///" + name + "?host=" + root_.string() + "&user=kestrova";
}

// Returns an empty string when the log file cannot be read.
std::string PostgresServer::log() const {
    std::ifstream in(root_ / "server.log");
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// SIGINT asks for a fast shutdown, polled every 50 ms up to 400 times; if the server is still
// running, SIGKILL and a blocking wait follow. Resetting pid_ makes a second call skip this part.
void PostgresServer::stop() noexcept {
    if (pid_ > 0) {
        ::kill(pid_, SIGINT);  // fast shutdown
        bool ended = false;
        for (int i = 0; i < 400 && !ended; ++i) {  // up to 20 s
            int status = 0;
            ended = ::waitpid(pid_, &status, WNOHANG) == pid_;
            if (!ended) std::this_thread::sleep_for(50ms);
        }
        if (!ended) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
        }
        pid_ = -1;
    }
    if (!root_.empty()) {
        std::error_code ec;
        // Removal errors go into ec, so stop stays noexcept.
        fs::remove_all(root_, ec);
    }
}

}  // namespace kestrova::testing

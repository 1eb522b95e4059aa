/*
 * Runs a private CUPS scheduler for tests inside a fresh temporary root. The constructor builds
 * the root, links the system's CUPS programs into it, writes both config files, starts cupsd in
 * the foreground, polls `lpstat -r` until the scheduler answers, then runs install_printer.sh
 * against this server. client_environment points every client program at the private socket, and
 * run and add_file_queue go through it. stop ends cupsd and deletes the root; the destructor and a
 * failing constructor both call it. Callers check unavailable_reason before constructing.
 */
#include "support/cups_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kestrova::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const fs::path system_cups_lib = "/usr/lib/cups";

// Tries PATH first, then a few fixed sbin/bin folders that PATH may lack, and returns the first
// executable candidate found.
std::optional<fs::path> find_program(const std::string& name) {
    if (auto found = platform::find_on_path(name)) return found;
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/sbin"}) {
        const fs::path candidate = fs::path(dir) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The stream's state is checked only after writing, so a failed open or a failed write both end in
// the throw.
void write_text(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

fs::path install_script() {
    // Beside the test data: tests/data -> packaging/linux.
    return fs::path(KESTROVA_TEST_DATA_DIR).parent_path().parent_path() / "packaging" / "linux" /
           "install_printer.sh";
}

}  // namespace

// Returns a message for the first missing prerequisite, checked in order (programs, then the
// filter folder, then root), or nullopt when all are present.
std::optional<std::string> CupsServer::unavailable_reason() {
    for (const char* program : {"cupsd", "lpadmin", "lpstat", "lp"}) {
        if (!find_program(program)) {
            return std::string(program) +
                   " is not installed (Debian packages cups, cups-client, cups-bsd)";
        }
    }
    if (!fs::is_directory(system_cups_lib / "filter")) {
        return "no CUPS program folder " + system_cups_lib.string();
    }
    if (::geteuid() != 0) return std::string("a private cupsd with our backend needs root");
    return std::nullopt;
}

CupsServer::CupsServer() {
    // Under /tmp rather than the build folder: the socket path must stay short.
    std::string pattern = (fs::temp_directory_path() / "kestrova-cups-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, which is why the pattern is passed as a writable
    // buffer.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make " + pattern);
    root_ = pattern;
    try {
        // Other users print here too and reach their own spool folders.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        // lib/backend starts empty as a real folder; the install script later puts the backend
        // there.
        for (const char* dir :
             {"log", "requests", "tmp", "cache", "state", "home", "lib/backend"}) {
            fs::create_directories(root_ / dir);
        }
        // Everything CUPS runs from its program folder, except that our backend
        // lives only here and not in the system's backend folder.
        for (const auto& entry : fs::directory_iterator(system_cups_lib)) {
            // Skipped because lib/backend already exists as a real folder, so a symlink of that
            // name would fail.
            if (entry.path().filename() == "backend") continue;
            fs::create_symlink(entry.path(), root_ / "lib" / entry.path().filename());
        }
        const std::string r = root_.string();
        write_text(root_ / "cups-files.conf",
                   "ServerRoot " + r + "\nRequestRoot " + r + "/requests\nTempDir " + r +
                       "/tmp\nCacheDir " + r + "/cache\nStateDir " + r + "/state\nAccessLog " + r +
                       "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r +
                       "/log/page_log\nPrintcap " + r + "/printcap\nFileDevice Yes\nServerBin " +
                       r + "/lib\n");
        // The stock "authenticated" policy, which the virtual printer's queue
        // uses: a job's sender must prove who they are (a local program does
        // so by the socket's peer credentials).
        write_text(root_ / "cupsd.conf",
                   "Listen " + r +
                       "/cups.sock\nBrowsing No\nWebInterface No\n"
                       "DefaultAuthType Basic\nErrorPolicy abort-job\nLogLevel info\n"
                       "<Location />\n  Order deny,allow\n</Location>\n"
                       "<Policy default>\n"
                       "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n"
                       "<Policy authenticated>\n"
                       "  <Limit Create-Job Print-Job Print-URI Validate-Job>\n"
                       "    AuthType Default\n    Order deny,allow\n  </Limit>\n"
                       "  <Limit Send-Document Send-URI Hold-Job Release-Job Restart-Job Purge-Jobs "
                       "Set-Job-Attributes Cancel-Job CUPS-Move-Job CUPS-Get-Document>\n"
                       "    AuthType Default\n    Require user @OWNER @SYSTEM\n    Order deny,allow\n"
                       "  </Limit>\n"
                       "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                       "</Policy>\n");

        const fs::path cupsd = *find_program("cupsd");
        const std::string conf = (root_ / "cupsd.conf").string();
        const std::string files_conf = (root_ / "cups-files.conf").string();
        const std::string out = (root_ / "log" / "cupsd.out").string();
        // Taken before the fork so the child can tell whether the parent died before
        // PR_SET_PDEATHSIG took effect.
        const pid_t parent = ::getpid();
        pid_ = ::fork();
        if (pid_ < 0) throw std::runtime_error("cannot fork for cupsd");
        if (pid_ == 0) {
            // Only async-signal-safe calls here: the test process may have threads.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // If the parent already exited between fork and prctl, no death signal would ever
            // arrive, so the child gives up instead of leaving an orphan cupsd.
            if (::getppid() != parent) ::_exit(127);
            const int null_fd = ::open("/dev/null", O_RDONLY);
            const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (null_fd >= 0) ::dup2(null_fd, 0);
            if (out_fd >= 0) {
                ::dup2(out_fd, 1);
                ::dup2(out_fd, 2);
            }
            ::setpgid(0, 0);
            ::execl(cupsd.c_str(), cupsd.c_str(), "-f", "-c", conf.c_str(), "-s",
                    files_conf.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }

        const auto deadline = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            int status = 0;
            // An early exit, including exec failure (status 127), is reported with the logs; pid_
            // is cleared so stop neither signals nor waits for it.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                throw std::runtime_error("cupsd ended at start:\n" + error_log());
            }
            // Each probe may take up to 5 s, so the whole wait can run past 20 s by up to one
            // probe.
            const auto answer = run("lpstat", {"-r"}, 5s);
            if (answer.out.find("scheduler is running") != std::string::npos) break;
            if (std::chrono::steady_clock::now() > deadline) {
                throw std::runtime_error("cupsd did not answer within 20 s:\n" + error_log());
            }
            std::this_thread::sleep_for(50ms);
        }

        // Runs with the client environment so the script's CUPS commands reach this private
        // scheduler, not the system one.
        const auto installed =
            platform::run_process("/bin/sh",
                                  {install_script().string(), "--spool", spool().string(),
                                   "--backend-dir", (root_ / "lib" / "backend").string()},
                                  {client_environment(), 30s});
        if (installed.exit_code != 0) {
            throw std::runtime_error("install_printer.sh failed (" +
                                     std::to_string(installed.exit_code) + "): " + installed.err +
                                     installed.out + "\n" + error_log());
        }
    } catch (...) {
        // A constructor that throws never runs the destructor, so cleanup of the child and the
        // root happens here before rethrowing.
        stop();
        throw;
    }
}

CupsServer::~CupsServer() { stop(); }

// SIGTERM, then up to 200 polls 50 ms apart; if cupsd is still running, SIGKILL and a blocking
// waitpid reap it.
void CupsServer::stop() noexcept {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        bool ended = false;
        for (int i = 0; i < 200 && !ended; ++i) {  // up to 10 s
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
        // The error_code overload keeps a failed removal from throwing out of this noexcept
        // function.
        fs::remove_all(root_, ec);
    }
}

// A copy of the current environment with CUPS_SERVER aimed at the private socket; LC_ALL=C with
// LANG and LANGUAGE removed keeps tool output in the C locale, which the "scheduler is running"
// match relies on.
platform::Environment CupsServer::client_environment() const {
    platform::Environment env = platform::current_environment();
    env["CUPS_SERVER"] = (root_ / "cups.sock").string();
    env["LC_ALL"] = "C";
    env["HOME"] = (root_ / "home").string();
    env.erase("LANG");
    env.erase("LANGUAGE");
    return env;
}

platform::ProcessResult CupsServer::run(const std::string& program,
                                        const std::vector<std::string>& args,
                                        std::chrono::milliseconds limit) const {
    // Throws only when the program cannot be found; a non-zero exit is returned to the caller in
    // the result.
    const auto path = find_program(program);
    if (!path) throw std::runtime_error(program + " not found");
    return platform::run_process(*path, args, {client_environment(), limit});
}

void CupsServer::add_file_queue(const std::string& name, const fs::path& output,
                                const fs::path& ppd) const {
    const auto result =
        run("lpadmin", {"-p", name, "-E", "-v", "file://" + output.string(), "-P", ppd.string()});
    if (result.exit_code != 0) {
        throw std::runtime_error("lpadmin could not add " + name + ": " + result.err);
    }
}

std::string CupsServer::error_log() const {
    std::ostringstream text;
    // Both logs are concatenated; a file that cannot be opened is skipped silently, giving an
    // empty string when neither exists.
    for (const char* name : {"log/error_log", "log/cupsd.out"}) {
        std::ifstream in(root_ / name, std::ios::binary);
        if (in) text << in.rdbuf();
    }
    return text.str();
}

}  // namespace kestrova::testing

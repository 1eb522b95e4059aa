/*
 * Handles that play other users, made only through bare() or account() and holding a name, uid and
 * gid. Files are handed to the user with lchown. Processes run as the user through setpriv with
 * the uid and gid replaced and supplementary groups cleared: run waits through
 * platform::run_process, and start forks and returns at once. unavailable_reason checks for root
 * and setpriv, which these steps need.
 */
#include "support/other_user.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

namespace kestrova::testing {

namespace fs = std::filesystem;

namespace {

// An absolute path, so run and start never search PATH for setpriv.
const char* const SETPRIV = "/usr/bin/setpriv";

}  // namespace

std::optional<std::string> OtherUser::unavailable_reason() {
    // Checks the effective uid, the one that decides whether chown and useradd are allowed.
    if (::geteuid() != 0) return std::string("playing other users needs root");
    if (::access(SETPRIV, X_OK) != 0) return std::string("setpriv is not installed (Debian package util-linux)");
    return std::nullopt;
}

// The group is the same number as the uid, and the name is made from it: bare(4321) is named "uid
// 4321".
OtherUser OtherUser::bare(uid_t uid) { return OtherUser("uid " + std::to_string(uid), uid, uid); }

OtherUser OtherUser::account(const std::string& name) {
    // useradd gets 30 seconds. Its failure is ignored when the account exists afterwards.
    if (::getpwnam(name.c_str()) == nullptr) {
        const auto made = platform::run_process(
            "/usr/sbin/useradd",
            {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", "--user-group", name},
            {std::nullopt, std::chrono::seconds(30)});
        // Another test process may have made it in the meantime.
        if (made.exit_code != 0 && ::getpwnam(name.c_str()) == nullptr) {
            throw std::runtime_error("useradd " + name + " failed: " + made.err);
        }
    }
    // Looked up again after a possible creation. The entry is read at once, since getpwnam's
    // result may be overwritten by a later lookup.
    const passwd* entry = ::getpwnam(name.c_str());
    if (entry == nullptr) throw std::runtime_error("no account " + name);
    return OtherUser(name, entry->pw_uid, entry->pw_gid);
}

// lchown changes symbolic links themselves, not their targets. The walk happens only when path is
// a real directory, not a link to one, and links inside are not followed. The first failure
// throws, leaving entries already changed as they are.
void OtherUser::own(const fs::path& path) const {
    if (::lchown(path.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot chown " + path.string());
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(path, ec))) {
        for (const auto& entry : fs::recursive_directory_iterator(path)) {
            if (::lchown(entry.path().c_str(), uid_, gid_) != 0) {
                throw std::runtime_error("cannot chown " + entry.path().string());
            }
        }
    }
}

fs::path OtherUser::make_folder(const fs::path& folder) const {
    // Parents are created but keep their owner and mode; only folder itself gets 0700 and the new
    // owner. The chmod result is not checked.
    fs::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
    own(folder);
    return folder;
}

std::vector<std::string> OtherUser::command(const std::string& program,
                                            const std::vector<std::string>& args) const {
    // Example: uid 1001, gid 1001, program "id", args {"-u"} gives "--reuid=1001 --regid=1001
    // --clear-groups -- id -u". The "--" keeps program arguments from being read as setpriv
    // options.
    std::vector<std::string> all = {"--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                    "--clear-groups", "--", program};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

platform::ProcessResult OtherUser::run(const std::string& program, const std::vector<std::string>& args,
                                       const platform::Environment& env,
                                       std::chrono::milliseconds limit) const {
    return platform::run_process(SETPRIV, command(program, args), {env, limit});
}

pid_t OtherUser::start(const std::string& program, const std::vector<std::string>& args,
                       const platform::Environment& env) const {
    // The argv and envp arrays are built before fork, so the child only calls execve and _exit.
    // The child gets exactly env and inherits no other variables.
    std::vector<std::string> argv_text = command(program, args);
    argv_text.insert(argv_text.begin(), SETPRIV);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(SETPRIV, argv.data(), envp.data());
        ::_exit(127);
    }
    // A failed fork throws; in the child, a failed execve ends with status 127.
    if (pid < 0) throw std::runtime_error("cannot fork");
    return pid;
}

}  // namespace kestrova::testing

#pragma once
// Other users of the machine, for tests where users matter: real uids that
// processes run as (through setpriv), with files and folders handed to them by
// chown. Needs root, which CI has; tests skip elsewhere with the reason.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::testing {

class OtherUser {
  public:
    // Why other users cannot be played here (not root, no setpriv), or nothing.
    static std::optional<std::string> unavailable_reason();

    // A bare uid with no account: the uid is also its group.
    static OtherUser bare(uid_t uid);
    // The account `name`, made when the machine has none (a system account
    // without home or login, with a group of its own). Throws
    // std::runtime_error when it cannot be made.
    static OtherUser account(const std::string& name);

    const std::string& name() const { return name_; }
    uid_t uid() const { return uid_; }
    gid_t gid() const { return gid_; }

    // Hands `path`, and everything in it, to this user.
    void own(const std::filesystem::path& path) const;
    // Makes `folder` (with parents) and hands it to this user, mode 0700.
    std::filesystem::path make_folder(const std::filesystem::path& folder) const;

    // The program and arguments to run `program args...` as this user.
    std::vector<std::string> command(const std::string& program, const std::vector<std::string>& args) const;
    // Runs `program args...` as this user with the given environment and
    // limit, like platform::run_process.
    platform::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                                const platform::Environment& env,
                                std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
    // Starts `program args...` as this user without waiting; returns its process
    // ID. The caller kills and reaps it.
    pid_t start(const std::string& program, const std::vector<std::string>& args,
                const platform::Environment& env) const;

  private:
    OtherUser(std::string name, uid_t uid, gid_t gid) : name_(std::move(name)), uid_(uid), gid_(gid) {}
    std::string name_;
    uid_t uid_;
    gid_t gid_;
};

}  // namespace kestrova::testing

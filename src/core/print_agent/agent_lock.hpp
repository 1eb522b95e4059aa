#pragma once
// One print agent per spool folder: the agent holds an exclusive lock on its
// lock file for as long as it runs. The system drops the lock when the agent's
// process ends, so a lock file left by a killed agent needs no clean-up.
//
// The lock belongs to the user: it lives in the user's own runtime folder, not
// in the spool folder, so that nobody else can plant a file or a link there,
// and one user's agent never keeps another user's from starting. (On Windows
// the spool folder is the machine's and one agent serves it, so the lock stays
// in the spool folder there.)

#include <filesystem>
#include <optional>

#include "core/printer/spool.hpp"  // LOCK_FILE_NAME
#include "platform/file_lock.hpp"

namespace kestrova {

// The folder of this user's agent locks: "Tarvik Kestrova" in $XDG_RUNTIME_DIR
// when that names an absolute folder, else in the per-user data folder. On
// Windows: the spool folder.
std::filesystem::path lock_folder(const std::filesystem::path& spool);

// The lock file of the agent that serves `spool`, in `folder`:
// "agent {16 hex digits}.lock", the digits a hash of the spool folder's
// absolute path, so that agents of different spool folders (tests, special
// set-ups) never meet. On Windows: "agent.lock".
std::filesystem::path lock_path(const std::filesystem::path& spool, const std::filesystem::path& folder);

class AgentLock {
  public:
    // The lock of the agent serving `spool` (default: spool_dir()), kept in
    // `folder` (default: lock_folder(spool)).
    explicit AgentLock(const std::optional<std::filesystem::path>& spool = std::nullopt,
                       const std::optional<std::filesystem::path>& folder = std::nullopt);

    const std::filesystem::path& path() const { return path_; }

    // Makes the lock folder when needed (private to the user) and tries the
    // lock without waiting: true when this process now holds it (the file
    // then names this process and the spool folder, for people); false when
    // another process holds it. Throws std::system_error or std::runtime_error
    // with the reason when the lock cannot be tried at all: a folder that other
    // users may write into, a link or another user's file at the lock's name.
    bool acquire();
    // Gives the lock up; the file stays.
    void release() noexcept;
    bool held() const noexcept { return lock_.held(); }

  private:
    std::filesystem::path spool_;
    std::filesystem::path path_;
    platform::FileLock lock_;
};

// True only when another process of this user holds the agent lock of the
// spool folder (default: spool_dir()); probes by taking the lock and giving it
// back at once. A lock that cannot be tried counts as no agent: nothing would
// then be sure to pick up a job. Never throws.
bool agent_is_running(const std::optional<std::filesystem::path>& spool = std::nullopt,
                      const std::optional<std::filesystem::path>& folder = std::nullopt) noexcept;

}  // namespace kestrova

#pragma once
// One print agent per spool folder: the agent holds an exclusive lock on
// "agent.lock" in the folder for as long as it runs. The system drops the lock
// when the agent's process ends, so a lock file left by a killed agent needs
// no clean-up.

#include <filesystem>
#include <optional>

#include "core/printer/spool.hpp"  // LOCK_FILE_NAME
#include "platform/file_lock.hpp"

namespace kestrova {

class AgentLock {
  public:
    // The lock of this spool folder (default: spool_dir()).
    explicit AgentLock(const std::optional<std::filesystem::path>& spool = std::nullopt);

    const std::filesystem::path& path() const { return path_; }

    // Creates the spool folder when needed and tries the lock without
    // waiting: true when this process now holds it (the file then holds this
    // process's ID, for people); false when another process holds it or the
    // file cannot be opened.
    bool acquire();
    // Gives the lock up; the file stays.
    void release() noexcept;
    bool held() const noexcept { return lock_.held(); }

  private:
    std::filesystem::path path_;
    platform::FileLock lock_;
};

// True when another process holds the agent lock of the spool folder (default:
// spool_dir()). Probes by taking the lock and giving it back at once.
bool agent_is_running(const std::optional<std::filesystem::path>& spool = std::nullopt);

}  // namespace kestrova

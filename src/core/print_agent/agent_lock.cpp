#include "core/print_agent/agent_lock.hpp"

#include <string>
#include <system_error>

#include "core/printer/spool.hpp"
#include "platform/process.hpp"

namespace kestrova {

AgentLock::AgentLock(const std::optional<std::filesystem::path>& spool)
    : path_((spool ? *spool : printer::spool_dir()) / printer::LOCK_FILE_NAME) {}

bool AgentLock::acquire() {
    std::error_code ec;
    std::filesystem::create_directories(path_.parent_path(), ec);
    return lock_.acquire(path_, std::to_string(platform::current_process_id()));
}

void AgentLock::release() noexcept { lock_.release(); }

bool agent_is_running(const std::optional<std::filesystem::path>& spool) {
    AgentLock probe(spool);
    if (!probe.acquire()) return true;
    probe.release();
    return false;
}

}  // namespace kestrova

/*
 * Finds and takes the per-user exclusive lock that marks a running print agent for one spool
 * folder. lock_folder picks the folder and lock_path names the file from a hash of spool_key.
 * AgentLock fixes both paths at construction, so acquire and release always work on the same file.
 * agent_is_running probes by acquiring the lock and releasing it at once.
 */
#include "core/print_agent/agent_lock.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <system_error>

#include "core/common/paths.hpp"
#include "core/printer/spool.hpp"
#include "core/version.hpp"
#include "platform/append_file.hpp"
#include "platform/private_files.hpp"
#include "platform/process.hpp"

namespace kestrova {

namespace fs = std::filesystem;

namespace {

// The spool folder as one stable text: absolute, with "." and ".." resolved
// and links followed as far as the folder exists.
std::string spool_key(const fs::path& spool) {
    std::error_code ec;
    fs::path key = fs::weakly_canonical(fs::absolute(spool, ec), ec);
    // When either step fails, the lexically normalised input is used instead, so a key still comes
    // out, though with links not followed.
    if (ec) key = spool.lexically_normal();
    return path_to_utf8(key);
}

// 64-bit FNV-1a: stable across runs and builds, which std::hash is not.
std::uint64_t fnv1a(const std::string& text) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

}  // namespace

fs::path lock_folder(const fs::path& spool) {
#ifdef _WIN32
    return spool;
#else
    (void)spool;
    // A relative value is ignored because it would depend on the current working folder.
    if (auto runtime = platform::environment_variable("XDG_RUNTIME_DIR")) {
        const fs::path folder = path_from_utf8(*runtime);
        if (folder.is_absolute()) return folder / APP_DIR_NAME;
    }
    return platform::local_data_folder() / APP_DIR_NAME;
#endif
}

fs::path lock_path(const fs::path& spool, const fs::path& folder) {
#ifdef _WIN32
    (void)spool;
    return folder / printer::LOCK_FILE_NAME;
#else
    // Sixteen hex digits plus the terminating null; the zero padding of %016llx keeps every lock
    // name the same length.
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(fnv1a(spool_key(spool))));
    return folder / ("agent " + std::string(digits) + ".lock");
#endif
}

// path_ is computed from spool_, so spool_ must stay declared before path_ for the member order to
// initialise it first.
AgentLock::AgentLock(const std::optional<fs::path>& spool, const std::optional<fs::path>& folder)
    : spool_(spool ? *spool : printer::spool_dir()),
      path_(lock_path(spool_, folder ? *folder : lock_folder(spool_))) {}

bool AgentLock::acquire() {
    // A second call while held returns true without rewriting the file.
    if (held()) return true;
    platform::make_private_folder(path_.parent_path());
    const std::string note = std::to_string(platform::current_process_id()) + "\n" +
                             spool_key(spool_) + "\n";
    return lock_.acquire(path_, note);
}

void AgentLock::release() noexcept { lock_.release(); }

bool agent_is_running(const std::optional<fs::path>& spool, const std::optional<fs::path>& folder) noexcept {
    try {
        AgentLock probe(spool, folder);
        // False here means another process holds the lock.
        if (!probe.acquire()) return true;
        probe.release();
    } catch (...) {
        // A lock that cannot even be tried is no agent's.
    }
    return false;
}

}  // namespace kestrova

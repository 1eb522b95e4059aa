#pragma once
// A private CUPS scheduler for tests: its own configuration, spool, logs and
// socket in a fresh folder, so the machine's own CUPS (if any) is neither used
// nor changed, with the virtual printer installed by
// packaging/linux/install_printer.sh. The server is stopped with SIGTERM when
// the object goes; it is also told to end if the test process dies first.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace kestrova::testing {

class CupsServer {
  public:
    // Why a private server cannot run here (CUPS not installed, not root), or
    // nothing when it can. A test calls GTEST_SKIP with the reason.
    static std::optional<std::string> unavailable_reason();

    // Starts cupsd, waits (up to 20 s) until it answers, and installs the queue
    // "Tarvik_Kestrova" writing into spool(). Throws std::runtime_error with the
    // server's error log when any step fails; nothing is left running then.
    CupsServer();
    ~CupsServer();
    CupsServer(const CupsServer&) = delete;
    CupsServer& operator=(const CupsServer&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The virtual printer's spool folder: each user's jobs arrive in the
    // folder named after the user in it (user_spool).
    std::filesystem::path spool() const { return root_ / "tarvik-spool"; }
    std::filesystem::path user_spool(const std::string& user) const { return spool() / user; }
    // What a CUPS client needs to talk to this server: CUPS_SERVER, LC_ALL=C
    // (untranslated output) and a HOME of its own (lpoptions writes there).
    platform::Environment client_environment() const;

    // Runs a CUPS client program (found on PATH or in /usr/sbin) against this
    // server with a time limit. Throws std::runtime_error when it is not found.
    platform::ProcessResult run(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    // Adds a file-backed queue (stand-in for a real printer) whose jobs are
    // written to `output` by the PPD `ppd` (for example cups-filters'
    // Generic-PDF). Throws std::runtime_error when lpadmin fails.
    void add_file_queue(const std::string& name, const std::filesystem::path& output,
                        const std::filesystem::path& ppd) const;

    // The server's error log, for failure messages.
    std::string error_log() const;

  private:
    void stop() noexcept;

    std::filesystem::path root_;
    pid_t pid_ = -1;
};

}  // namespace kestrova::testing

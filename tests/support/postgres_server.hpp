#pragma once
// A private PostgreSQL server for tests: initdb in a fresh folder under /tmp,
// the server listening only on a Unix socket in that folder, stopped and the
// folder removed when the object goes. PostgreSQL refuses to run as root, so
// under root (as in CI) the server runs as an unprivileged uid through setpriv,
// with the folder owned by that uid; otherwise as the test's own user.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace kestrova::testing {

class PostgresServer {
  public:
    // Why a private server cannot run here (no server programs installed), or
    // nothing when it can. A test calls GTEST_SKIP with the reason.
    static std::optional<std::string> unavailable_reason();

    // Makes the cluster, starts the server and waits (up to 30 s) until it
    // takes connections. Throws std::runtime_error with the server's log when
    // a step fails; nothing is left running then.
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // Creates an empty database and returns its postgresql:// address (socket
    // folder and user in the address, no password: the cluster trusts local
    // connections). Throws std::runtime_error when createdb fails.
    std::string new_database(const std::string& name) const;

    const std::filesystem::path& root() const { return root_; }
    std::string log() const;

  private:
    void stop() noexcept;

    std::filesystem::path root_;
    pid_t pid_ = -1;
};

}  // namespace kestrova::testing

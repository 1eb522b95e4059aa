#pragma once
// SHA-256 of a stream of bytes, from the system's own cryptography: OpenSSL's
// libcrypto on POSIX (posix/sha256_posix.cpp), the CNG provider (BCrypt) on
// Windows (win/sha256_win.cpp).

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace kestrova::platform {

class Sha256 {
  public:
    // Throws std::runtime_error when the system offers no SHA-256.
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds bytes to the digest. Throws std::runtime_error when the system
    // fails to take them.
    void update(std::string_view bytes);

    // The digest of everything added, in lower-case hexadecimal (64 digits).
    // Called once; the object takes no bytes after it.
    std::string finish_hex();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kestrova::platform

/*
 * Computes a SHA-256 digest through OpenSSL's EVP interface: the constructor creates and
 * initialises a context held in Impl, update feeds bytes into it, and finish_hex finalises it once
 * and writes each digest byte as two lower-case hex digits.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace kestrova::platform {

struct Sha256::Impl {
    EVP_MD_CTX* context = nullptr;
    ~Impl() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    impl_->context = EVP_MD_CTX_new();
    if (impl_->context == nullptr || EVP_DigestInit_ex(impl_->context, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // Empty input is skipped without calling OpenSSL.
    if (!bytes.empty() && EVP_DigestUpdate(impl_->context, bytes.data(), bytes.size()) != 1) {
        throw std::runtime_error("SHA-256 failed");
    }
}

std::string Sha256::finish_hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(impl_->context, digest, &length) != 1) throw std::runtime_error("SHA-256 failed");
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so byte 0xa7 becomes "a7".
        hex += HEX[digest[i] >> 4];
        hex += HEX[digest[i] & 0xf];
    }
    return hex;
}

}  // namespace kestrova::platform

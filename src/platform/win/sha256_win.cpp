// SHA-256 through the CNG provider that every Windows since Vista has; no
// third-party library is needed.
#include "platform/sha256.hpp"

#include "platform/win/win_util.hpp"

#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace kestrova::platform {

// Holds the CNG provider handle, the hash handle and the buffer the hash object lives in. The
// destructor body releases the hash before the provider, and the buffer member is freed only after
// that body has run.
struct Sha256::Impl {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    std::vector<UCHAR> object;
    ~Impl() {
        if (hash != nullptr) ::BCryptDestroyHash(hash);
        if (algorithm != nullptr) ::BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

namespace {

// NTSTATUS values of zero and above are success codes.
bool succeeded(NTSTATUS status) { return status >= 0; }

}  // namespace

// Opens the SHA-256 provider, asks how many bytes its hash object needs, and creates the hash
// inside object. If a step throws, impl_ is already built, so Impl's destructor releases whatever
// was opened.
Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
    DWORD object_size = 0;
    ULONG got = 0;
    if (!succeeded(::BCryptOpenAlgorithmProvider(&impl_->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) ||
        !succeeded(::BCryptGetProperty(impl_->algorithm, BCRYPT_OBJECT_LENGTH,
                                       reinterpret_cast<PUCHAR>(&object_size), sizeof object_size, &got, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
    impl_->object.resize(object_size);
    if (!succeeded(::BCryptCreateHash(impl_->algorithm, &impl_->hash, impl_->object.data(), object_size,
                                      nullptr, 0, 0))) {
        throw std::runtime_error("SHA-256 is not available");
    }
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
    // BCryptHashData takes at most 4 GiB - 1 at a time.
    while (!bytes.empty()) {
        // Data goes in pieces of at most 0x40000000 bytes, so 3 GiB takes three calls.
        const auto part = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 0x40000000));
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        if (!succeeded(::BCryptHashData(impl_->hash, data, part, 0))) throw std::runtime_error("SHA-256 failed");
        bytes.remove_prefix(part);
    }
}

std::string Sha256::finish_hex() {
    UCHAR digest[32];
    if (!succeeded(::BCryptFinishHash(impl_->hash, digest, sizeof digest, 0))) {
        throw std::runtime_error("SHA-256 failed");
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string hex;
    // Each of the 32 digest bytes becomes two lowercase hex digits, high nibble first, so 0x3c
    // gives "3c" and the result has 64 characters.
    for (UCHAR byte : digest) {
        hex += HEX[byte >> 4];
        hex += HEX[byte & 0xf];
    }
    return hex;
}

}  // namespace kestrova::platform

#pragma once
// Ed25519 keys and signatures for the update feed, for the people who publish a
// release (kestrova-sign-feed) and for tests. The program itself only checks
// signatures (core/updater); nothing here is linked into it.
//
// The private key is kept as a PKCS#8 PEM text, the form `openssl genpkey
// -algorithm ed25519` writes, so either tool can make or use it. The public key
// and signatures travel as base64 of their raw bytes (32 and 64 bytes).
//
// Every function throws std::runtime_error with OpenSSL's reason when a step
// fails. No function logs or prints a key.

#include <string>
#include <string_view>

namespace kestrova::feed_signing {

// A fresh key pair: the private key in PEM and the public key in base64.
struct KeyPair {
    std::string private_pem;
    std::string public_base64;
};
KeyPair make_key_pair();

// The public key, in base64, of a private key in PEM.
std::string public_key_of(std::string_view private_pem);

// The signature of exactly `data` by the private key, in base64 (88 characters).
std::string sign(std::string_view private_pem, std::string_view data);

}  // namespace kestrova::feed_signing

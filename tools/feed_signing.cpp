// Ed25519 over OpenSSL's EVP interface.
#include "feed_signing.hpp"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kestrova::feed_signing {
namespace {

// Each deleter lets a unique_ptr free its OpenSSL object on every path, including when fail throws
// partway through a function.
struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextFree {
    void operator()(EVP_PKEY_CTX* context) const { EVP_PKEY_CTX_free(context); }
};
struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Takes the oldest entry from OpenSSL's per-thread error queue and appends its text to `what`. It
// then clears the rest of the queue so a later failure does not report a stale reason. With an
// empty queue only `what` is used.
[[noreturn]] void fail(const std::string& what) {
    const unsigned long code = ERR_get_error();
    std::string reason = what;
    if (code != 0) {
        std::array<char, 256> text{};
        ERR_error_string_n(code, text.data(), text.size());
        reason += ": ";
        reason += text.data();
    }
    ERR_clear_error();
    throw std::runtime_error(reason);
}

std::string base64(const unsigned char* data, std::size_t size) {
    // Four characters per three input bytes, rounded up, plus one for the NUL that EVP_EncodeBlock
    // writes. For example, 32 bytes give 4 × 11 + 1 = 45, and the string is trimmed to the
    // returned 44. 64 bytes give 88.
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data,
                                  static_cast<int>(size));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

// The memory BIO reads the PEM text in place without copying it. PEM_read_bio_PrivateKey accepts
// any key type, so Ed25519 is checked afterwards.
Key read_private_key(std::string_view pem) {
    const std::unique_ptr<BIO, BioFree> in(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!in) fail("cannot read the private key");
    Key key(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
    if (!key) fail("the private key is not a PEM private key");
    // A wrong key type leaves nothing in OpenSSL's error queue, so this throws directly instead of
    // through fail.
    if (EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
        throw std::runtime_error("the private key is not an Ed25519 key");
    return key;
}

// `size` is both the buffer's capacity and the length written. Requiring exactly 32 keeps a short
// result from being encoded with trailing zero bytes.
std::string public_base64(EVP_PKEY* key) {
    std::array<unsigned char, 32> raw{};
    std::size_t size = raw.size();
    if (EVP_PKEY_get_raw_public_key(key, raw.data(), &size) != 1 || size != raw.size())
        fail("cannot take the public key");
    return base64(raw.data(), raw.size());
}

}  // namespace

KeyPair make_key_pair() {
    const std::unique_ptr<EVP_PKEY_CTX, ContextFree> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1) fail("cannot make a key");
    EVP_PKEY* made = nullptr;
    // `made` is owned by `key` at once, so it is freed even if writing the PEM fails below.
    if (EVP_PKEY_keygen(context.get(), &made) != 1) fail("cannot make a key");
    const Key key(made);

    // A secure-memory BIO holds the unencrypted PKCS#8 text of the private key, since no cipher is
    // passed to the writer.
    const std::unique_ptr<BIO, BioFree> out(BIO_new(BIO_s_secmem()));
    if (!out ||
        PEM_write_bio_PrivateKey(out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("cannot write the private key");
    char* data = nullptr;
    // `data` points into the BIO's own buffer, which is not NUL-terminated. It is copied by length
    // into the string before `out` is freed.
    const long length = BIO_get_mem_data(out.get(), &data);
    KeyPair pair{std::string(data, static_cast<std::size_t>(length)), public_base64(key.get())};
    return pair;
}

std::string public_key_of(std::string_view private_pem) {
    // The temporary Key lives until the end of the full expression, so the raw pointer stays valid
    // during public_base64.
    return public_base64(read_private_key(private_pem).get());
}

std::string sign(std::string_view private_pem, std::string_view data) {
    const Key key = read_private_key(private_pem);
    const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    // Ed25519 signs the message itself: no separate digest is named.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        fail("cannot sign");
    std::array<unsigned char, 64> signature{};
    std::size_t size = signature.size();
    // Ed25519 can only be signed in one shot: EVP_DigestSign takes the whole message at once. The
    // signature length must come out as exactly 64 bytes.
    if (EVP_DigestSign(context.get(), signature.data(), &size,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
        size != signature.size())
        fail("cannot sign");
    return base64(signature.data(), signature.size());
}

}  // namespace kestrova::feed_signing

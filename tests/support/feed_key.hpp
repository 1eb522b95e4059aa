#pragma once
// A key that signs update feeds, made for one test. While it lives the updater
// trusts its public key in place of the built-in one, so a test can publish a
// signed feed on its own server; no private key is kept anywhere.

#include <string>
#include <string_view>

#include "feed_signing.hpp"
#include "support/https_server.hpp"

namespace kestrova::testing {

class TestFeedKey {
  public:
    TestFeedKey();
    // The updater goes back to its built-in key.
    ~TestFeedKey();
    TestFeedKey(const TestFeedKey&) = delete;
    TestFeedKey& operator=(const TestFeedKey&) = delete;

    const std::string& public_key() const { return pair_.public_base64; }
    // The signature of `body` as a feed's ".sig" file holds it.
    std::string sign(std::string_view body) const;
    // Serves `body` at `path` and its signature at `path` + ".sig".
    void serve_signed(HttpsServer& server, const std::string& path, const std::string& body) const;

  private:
    feed_signing::KeyPair pair_;
};

}  // namespace kestrova::testing

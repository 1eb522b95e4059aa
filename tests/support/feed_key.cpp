/*
 * Makes a fresh signing key pair for each object and installs its public half as the updater's
 * trusted key until the object is destroyed. serve_signed registers the body and its signature, so
 * a client fetching a feed from the test server can verify it.
 */
#include "support/feed_key.hpp"

#include "core/updater/updater.hpp"

namespace kestrova::testing {

TestFeedKey::TestFeedKey() : pair_(feed_signing::make_key_pair()) {
    updater::detail::set_public_key(pair_.public_base64);
}

TestFeedKey::~TestFeedKey() { updater::detail::set_public_key(std::nullopt); }

std::string TestFeedKey::sign(std::string_view body) const {
    return feed_signing::sign(pair_.private_pem, body) + "\n";
}

void TestFeedKey::serve_signed(HttpsServer& server, const std::string& path,
                               const std::string& body) const {
    server.serve(path, {.body = body});
    server.serve(path + updater::SIGNATURE_SUFFIX, {.body = sign(body)});
}

}  // namespace kestrova::testing

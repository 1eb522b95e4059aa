// The updater: the feed, its signature and the installer download against a
// real HTTPS server on this machine, the signing tool as a publisher runs it,
// and the detached starts of the installer and the browser through stand-in
// programs.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include <cstdio>

#include "core/updater/updater.hpp"
#include "feed_signing.hpp"
#include "support/expect_throw_msg.hpp"
#include "support/feed_key.hpp"
#include "support/https_server.hpp"
#include "support/scoped_env.hpp"
#include "support/stand_in.hpp"
#include "support/temp_dir.hpp"

namespace kestrova::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::HttpsServer;
using testing::Response;
using testing::ScopedEnv;
using testing::TempDir;
using testing::TestFeedKey;

// update_url uses UPDATE_URL_ENV when it is set and non-empty, and UPDATE_URL otherwise; SITE_URL
// never follows the variable. The constants must keep their shape: an https site ending in a
// slash, the feed at latest.json below it, and a user agent ending in the version.
TEST(update_url, environment_replaces_the_feed_but_not_the_site) {
    const std::string site = SITE_URL;
    EXPECT_EQ(site.rfind("https://", 0), 0u);
    EXPECT_EQ(site.back(), '/');
    EXPECT_EQ(std::string(UPDATE_URL), site + "latest.json");
    EXPECT_EQ(std::string(USER_AGENT), std::string("TarvikKestrova/") + VERSION);
    {
        // nullopt stands for an unset variable.
        ScopedEnv unset(UPDATE_URL_ENV, std::nullopt);
        EXPECT_EQ(update_url(), UPDATE_URL);
    }
    {
        // An empty value is treated like an unset one.
        ScopedEnv empty(UPDATE_URL_ENV, "");
        EXPECT_EQ(update_url(), UPDATE_URL);
    }
    ScopedEnv other(UPDATE_URL_ENV, "https://mirror.example/feed.json");
    EXPECT_EQ(update_url(), "https://mirror.example/feed.json");
    // The site is what open_download_page opens, so a mirrored feed must not redirect users to
    // another download page.
    EXPECT_EQ(std::string(SITE_URL), site);
}

// ----- against a real HTTPS server -----

std::string feed(const std::string& version, const std::string& url,
                 const std::string& extra = "") {
    // `extra` is pasted raw before the closing brace, so it must start with a comma to keep the
    // body valid JSON.
    return R"({"version": ")" + version + R"(", "url": ")" + url + R"(")" + extra + "}";
}

// A fresh HTTPS server whose certificate the updater trusts for the test, and
// a feed key of the test's own that the updater trusts meanwhile.
class ServerTest : public ::testing::Test {
  protected:
    // The updater trusts this server's own certificate while the fixture lives; the destructor
    // drops that trust so it does not reach later tests.
    ServerTest() { detail::set_extra_ca_file(server.certificate()); }
    ~ServerTest() override { detail::set_extra_ca_file(std::nullopt); }

    // Serves `response` at `path` and the signature of its body beside it.
    void serve_signed(const std::string& path, Response response) {
        // The signature is taken from response.body before the next line moves `response` away,
        // after which its body could no longer be relied on.
        server.serve(path + SIGNATURE_SUFFIX, {.body = key.sign(response.body)});
        server.serve(path, std::move(response));
    }

    // The release has version 9.9, the server's address, the real digest of `body`, and size 0
    // (unknown), so a download of it verifies unless a test changes what is served.
    Release release_for(const std::string& path, const std::string& body) {
        server.serve(path, {.body = body});
        return {"9.9", server.url(path), testing::sha256_hex(body), 0, "", {}};
    }

    HttpsServer server;
    TempDir dir;
    TestFeedKey key;
};

TEST_F(ServerTest, offers_only_a_newer_release_and_says_who_asks) {
    const struct {
        const char* version;
        bool offered;
    } cases[] = {{"1.1.7", true}, {VERSION, false}, {"1.1.5", false}, {"v1.1.6.0", false}};
    for (const auto& c : cases) {
        // Serving the path again each round replaces the previous feed, so each check sees that
        // round's version.
        serve_signed("/latest.json",
                     {.body = feed(c.version, "https://x.example/s.exe", R"(, "notes": "Fixes")")});
        const auto release = check_for_update(VERSION, server.url("/latest.json"));
        EXPECT_EQ(release.has_value(), c.offered) << c.version;
        if (release) {
            EXPECT_EQ(release->version, c.version);
            EXPECT_EQ(release->notes_text(), "\u2022 Fixes");
        }
    }
    for (const auto& request : server.requests()) EXPECT_EQ(request.user_agent, USER_AGENT);

    // The default feed address comes from the environment when it is set.
    ScopedEnv feed_address(UPDATE_URL_ENV, server.url("/latest.json"));
    serve_signed("/latest.json", {.body = feed("1.1.7", "https://x.example/s.exe")});
    ASSERT_TRUE(check_for_update());
    EXPECT_EQ(check_for_update()->version, "1.1.7");
}

// Only /latest.json has a signature beside it; nothing is served at /real.json.sig, so success
// shows that the signature is not looked for beside the redirect target.
TEST_F(ServerTest, follows_https_redirects_to_the_feed) {
    server.serve("/latest.json", {.status = 302, .body = "", .location = server.url("/real.json")});
    // The signature lies beside the address asked for, not the one redirected to.
    const std::string body = feed("2.0", "https://x.example/s.exe");
    server.serve("/real.json", {.body = body});
    server.serve("/latest.json.sig", {.body = key.sign(body)});
    const auto release = fetch_latest(server.url("/latest.json"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "2.0");
}

// Every transport, redirect, status, size or content problem must give neither a release nor a
// refusal, so a caller cannot tell it from being offline; the refusals are kept for key and
// signature problems, as the later tests show.
TEST_F(ServerTest, a_feed_that_cannot_be_fetched_or_read_is_absent) {
    HttpsServer plain(HttpsServer::Transport::plain);
    plain.serve("/latest.json", {.body = feed("9.0", "https://x.example/s.exe")});
    const std::string good = feed("9.0", "https://x.example/s.exe");
    // The notes alone are MAX_FEED_BYTES long, so the JSON around them pushes the body over the
    // limit.
    const std::string huge = feed("9.0", "https://x.example/s.exe",
                                  R"(, "notes": ")" + std::string(MAX_FEED_BYTES, 'x') + R"(")");
    server.serve("/to-plain", {.status = 302, .location = plain.url("/latest.json")});
    // A redirect to itself, which the client must give up on instead of following without end.
    server.serve("/loop", {.status = 302, .location = server.url("/loop")});
    // Each signed, so that only the fault named is left.
    serve_signed("/error", {.status = 500, .body = good});
    serve_signed("/huge", {.body = huge});
    serve_signed("/huge-unannounced", {.body = huge, .content_length = false});
    serve_signed("/no-url", {.body = R"({"version": "9.0"})"});
    serve_signed("/not-json", {.body = "<html>maintenance</html>"});
    serve_signed("/list", {.body = "[" + good + "]"});
    serve_signed("/unannounced", {.body = good, .content_length = false});

    const std::pair<const char*, std::string> cases[] = {
        {"plain http", plain.url("/latest.json")},
        {"redirect to plain http", server.url("/to-plain")},
        {"redirect loop", server.url("/loop")},
        {"server error", server.url("/error")},
        {"missing path", server.url("/nothing-here")},
        {"huge feed", server.url("/huge")},
        {"huge feed without length", server.url("/huge-unannounced")},
        {"feed without url", server.url("/no-url")},
        {"not JSON", server.url("/not-json")},
        {"top level not an object", server.url("/list")},
        {"not an address", "latest.json"},
        {"nobody listening", "https://127.0.0.1:1/latest.json"},
    };
    for (const auto& [name, url] : cases) {
        // The second argument limits the wait; 3 seconds keeps one hanging case from holding up
        // the whole test.
        const FeedCheck check = read_feed(url, 3s);
        EXPECT_FALSE(check.release) << name;
        EXPECT_EQ(check.refusal, FeedRefusal::none) << name << ": no different from offline";
    }
    // The plain server records no request, so neither the direct http address nor the redirect to
    // it was ever contacted.
    EXPECT_TRUE(plain.requests().empty()) << "no plain-http request is ever sent";
    // Without a length the body simply ends at the close.
    EXPECT_TRUE(fetch_latest(server.url("/unannounced"), 3s));
}

// The same signed feed is accepted while the test certificate is trusted and refused once that
// trust is dropped, so certificate checking alone decides. check_for_update from "0.1" then offers
// nothing either.
TEST_F(ServerTest, an_untrusted_certificate_gives_no_release) {
    serve_signed("/latest.json", {.body = feed("9.0", "https://x.example/s.exe")});
    ASSERT_TRUE(fetch_latest(server.url("/latest.json")));
    detail::set_extra_ca_file(std::nullopt);
    EXPECT_FALSE(fetch_latest(server.url("/latest.json")));
    EXPECT_FALSE(check_for_update("0.1", server.url("/latest.json")));
}

// One server says nothing and the other stops mid-body. With a 1 second limit each fetch must fail
// within 5 seconds, which leaves slack for slow machines while still catching an absent time-out.
TEST_F(ServerTest, a_stalled_server_gives_no_release_within_the_time_out) {
    server.serve("/silent", {.body = feed("9.0", "u"), .stall = Response::Stall::before_headers});
    server.serve("/half", {.body = feed("9.0", "u"), .stall = Response::Stall::mid_body});
    for (const char* path : {"/silent", "/half"}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(fetch_latest(server.url(path), 1s)) << path;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << path;
    }
}

// ----- the feed's signature -----

TEST_F(ServerTest, believes_only_a_feed_signed_with_the_trusted_key) {
    const std::string body = feed("9.0", "https://x.example/s.exe", R"(, "notes": "Fixes")");
    const std::string other_body = feed("9.1", "https://x.example/s.exe");
    // A key pair the updater does not know, giving signatures that are well formed but from the
    // wrong key.
    const auto stranger = feed_signing::make_key_pair();
    struct Case {
        const char* name;
        std::optional<Response> signature;  // absent: none is served (404)
        FeedRefusal refusal;
    };
    // not_signed means no signature could be fetched (absent or HTTP error). bad_signature means
    // one was fetched but does not fit the body under the trusted key. Surrounding blanks and CRLF
    // are trimmed before checking.
    const Case cases[] = {
        {"valid", Response{.body = key.sign(body)}, FeedRefusal::none},
        {"valid with CRLF and blanks", Response{.body = "  " + key.sign(body) + "\r\n"},
         FeedRefusal::none},
        {"missing", std::nullopt, FeedRefusal::not_signed},
        {"server error", Response{.status = 500, .body = key.sign(body)}, FeedRefusal::not_signed},
        {"another key", Response{.body = feed_signing::sign(stranger.private_pem, body)},
         FeedRefusal::bad_signature},
        {"another feed", Response{.body = key.sign(other_body)}, FeedRefusal::bad_signature},
        {"empty", Response{.body = ""}, FeedRefusal::bad_signature},
        {"not base64", Response{.body = std::string(88, '!')}, FeedRefusal::bad_signature},
        {"too short", Response{.body = key.sign(body).substr(0, 44)}, FeedRefusal::bad_signature},
        {"the public key", Response{.body = key.public_key()}, FeedRefusal::bad_signature},
    };
    // Each case gets its own path, "/1/latest.json" and so on, so a signature served for one case
    // never sits beside the next; the "missing" case relies on this to get a 404.
    int n = 0;
    for (const Case& c : cases) {
        const std::string path = "/" + std::to_string(++n) + "/latest.json";
        server.serve(path, {.body = body});
        if (c.signature) server.serve(path + ".sig", *c.signature);
        const FeedCheck check = read_feed(server.url(path));
        EXPECT_EQ(check.refusal, c.refusal) << c.name;
        EXPECT_EQ(check.release.has_value(), c.refusal == FeedRefusal::none) << c.name;
        // The refusal must pass unchanged through look_for_update and check_for_update. "0.1"
        // makes 9.0 newer, so only the signature decides.
        EXPECT_EQ(look_for_update("0.1", server.url(path)).refusal, c.refusal) << c.name;
        EXPECT_EQ(check_for_update("0.1", server.url(path)).has_value(),
                  c.refusal == FeedRefusal::none)
            << c.name;
    }
}

// The suffix goes after the path and before any query or fragment: "/f.json?a=1#b" becomes
// "/f.json.sig?a=1#b".
TEST_F(ServerTest, the_signature_lies_beside_the_feed_with_its_query_kept) {
    const std::string body = feed("9.0", "https://x.example/s.exe");
    serve_signed("/feeds/latest.json", {.body = body});
    const FeedCheck check = read_feed(server.url("/feeds/latest.json?channel=stable"));
    ASSERT_TRUE(check.release);
    // The last request recorded is the signature's, so it is fetched after the feed and keeps the
    // feed's query.
    EXPECT_EQ(server.requests().back().target, "/feeds/latest.json.sig?channel=stable");

    EXPECT_EQ(signature_url("https://x.example/latest.json"), "https://x.example/latest.json.sig");
    EXPECT_EQ(signature_url("https://x.example/f.json?a=1#b"),
              "https://x.example/f.json.sig?a=1#b");
    EXPECT_EQ(signature_url("https://x.example/f.json#b"), "https://x.example/f.json.sig#b");
}

// Empty text, text that is no key, and "AAAA" all leave no usable key. look_for_update must then
// refuse with no_key before sending anything, as the empty request log shows.
TEST_F(ServerTest, without_a_key_no_feed_is_fetched_or_believed) {
    serve_signed("/latest.json", {.body = feed("9.0", "https://x.example/s.exe")});
    for (const char* key_text : {"", "not a key", "AAAA"}) {
        detail::set_public_key(key_text);
        const FeedCheck check = look_for_update("0.1", server.url("/latest.json"));
        EXPECT_FALSE(check.release) << key_text;
        EXPECT_EQ(check.refusal, FeedRefusal::no_key) << key_text;
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(public_key, is_read_from_base64_or_hex_and_checks_signatures) {
    const auto pair = feed_signing::make_key_pair();
    // The base64 from the tool is decoded to key bytes; the hex built below from those bytes must
    // decode to the same value.
    const auto from_base64 = detail::parse_public_key(pair.public_base64);
    ASSERT_TRUE(from_base64);
    std::string hex;
    for (const unsigned char byte : *from_base64) {
        // Capital digits, so the hex parser is checked with upper case.
        static constexpr char DIGITS[] = "0123456789ABCDEF";
        hex += DIGITS[byte >> 4];
        hex += DIGITS[byte & 0xf];
    }
    // Blanks and a newline around the hex are trimmed.
    EXPECT_EQ(detail::parse_public_key(" " + hex + "\n"), from_base64);

    // Each refused text is one byte short, unpadded, or has one character outside its alphabet;
    // for example, 40 base64 characters give 30 bytes, and "AA==" adds 1 more, making 31.
    const std::pair<const char*, std::string> refused[] = {
        {"empty", ""},
        {"base64 of 31 bytes", pair.public_base64.substr(0, 40) + "AA=="},
        {"base64 without padding", pair.public_base64.substr(0, 43)},
        {"hex of 31 bytes", hex.substr(0, 62)},
        {"hex with a stray letter", hex.substr(0, 63) + "g"},
        {"base64 with a stray character", "*" + pair.public_base64.substr(1)},
    };
    for (const auto& [name, text] : refused) EXPECT_FALSE(detail::parse_public_key(text)) << name;

    const std::string body = "{\"version\": \"1\", \"url\": \"u\"}";
    const std::string signature = feed_signing::sign(pair.private_pem, body);
    EXPECT_TRUE(detail::verify_signature(body, signature, *from_base64));
    // One added blank in the body is enough to fail verification.
    EXPECT_FALSE(detail::verify_signature(body + " ", signature, *from_base64));
    // An empty key verifies nothing.
    EXPECT_FALSE(detail::verify_signature(body, signature, {}));
}

// Runs the signing tool with `arguments` and gives its exit status and output.
std::pair<int, std::string> run_sign_feed(const std::string& arguments) {
    // The tool's path is single-quoted so blanks in it survive the shell; callers quote their
    // arguments the same way, so none may contain a single quote. stderr is discarded so only
    // standard output is captured.
    const std::string command =
        std::string("'") + KESTROVA_SIGN_FEED + "' " + arguments + " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {-1, ""};
    std::string out;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    const int status = ::pclose(pipe);
    // pclose gives a wait status; a normal exit yields its code, while a signal or a failed pclose
    // gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST_F(ServerTest, a_feed_signed_with_the_tool_is_believed) {
    const std::string key_file = (dir / "release.key").string();
    const std::string feed_file = (dir / "latest.json").string();
    // new-key prints the public key on standard output; that text is compared with public-key's
    // output and reused for verify and set_public_key.
    const auto [made, public_key] = run_sign_feed("new-key '" + key_file + "'");
    ASSERT_EQ(made, 0);
    struct stat info {};
    ASSERT_EQ(::stat(key_file.c_str(), &info), 0);
    // Only the owner's read and write bits may be set.
    EXPECT_EQ(info.st_mode & 0777, 0600u) << "the private key is for its owner only";
    // A second new-key on the same file must fail and leave the first key, whose public key is
    // checked next.
    EXPECT_NE(run_sign_feed("new-key '" + key_file + "'").first, 0) << "a key is never replaced";
    EXPECT_EQ(run_sign_feed("public-key '" + key_file + "'").second, public_key);

    testing::write_file(feed_file, R"({"version": "3.0"})");
    EXPECT_NE(run_sign_feed("sign '" + key_file + "' '" + feed_file + "'").first, 0)
        << "a feed without an installer address is not signed";
    // A refused signing leaves no .sig file behind.
    EXPECT_FALSE(fs::exists(feed_file + ".sig"));

    const std::string body = feed("3.0", "https://x.example/s.exe");
    testing::write_file(feed_file, body);
    ASSERT_EQ(run_sign_feed("sign '" + key_file + "' '" + feed_file + "'").first, 0);
    EXPECT_EQ(run_sign_feed("verify '" + public_key + "' '" + feed_file + "'").first, 0);

    // The program, built with that public key, believes what was published.
    detail::set_public_key(public_key);
    // Both files are served exactly as the tool wrote them, so the updater sees the same bytes
    // that were signed.
    server.serve("/latest.json", {.body = testing::read_file(feed_file)});
    server.serve("/latest.json.sig", {.body = testing::read_file(feed_file + ".sig")});
    const auto release = fetch_latest(server.url("/latest.json"));
    ASSERT_TRUE(release);
    EXPECT_EQ(release->version, "3.0");

    // A feed changed after signing no longer fits.
    testing::write_file(feed_file, feed("3.1", "https://x.example/s.exe"));
    // Exit status 1, not merely nonzero, marks a signature that does not fit.
    EXPECT_EQ(run_sign_feed("verify '" + public_key + "' '" + feed_file + "'").first, 1);
}

// ----- downloads -----

struct ProgressLog {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    // The function captures `this`, so the log must outlive every call of what it returns.
    ProgressFunction function() {
        return [this](std::uint64_t done, std::uint64_t total) { calls.emplace_back(done, total); };
    }
};

TEST_F(ServerTest, downloads_and_verifies_the_installer_in_pieces) {
    // Two full pieces plus 1000 bytes give three progress calls: one after each piece and one at
    // the end. The byte pattern from i*7 + i/251 varies, so a repeated or misplaced piece would
    // change the content.
    std::string body(2 * DOWNLOAD_PIECE + 1000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 + i / 251);
    // The release's size is 0, so each progress total comes from the response's Content-Length.
    Release release = release_for("/files/KestrovaSetup-9.9.exe", body);
    // Without a size from the feed the response's length gives the total.

    ProgressLog log;
    // The nested folders do not exist yet and must be created, with the name taken from the url's
    // last segment.
    const fs::path file = download(release, dir / "updates" / "new", log.function());
    EXPECT_EQ(file, dir / "updates" / "new" / "KestrovaSetup-9.9.exe");
    EXPECT_EQ(testing::read_file(file), body);
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
        {DOWNLOAD_PIECE, body.size()},
        {2 * DOWNLOAD_PIECE, body.size()},
        {body.size(), body.size()}};
    EXPECT_EQ(log.calls, expected);
    EXPECT_EQ(server.requests().back().user_agent, USER_AGENT);

    // The digest may be written in capitals; an existing file is replaced.
    for (char& c : release.sha256)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Other content is put in place first, so the comparison below shows that the new download
    // replaced it.
    testing::write_file(file, "old");
    EXPECT_EQ(download(release, dir / "updates" / "new"), file);
    EXPECT_EQ(testing::read_file(file), body);
}

TEST_F(ServerTest, downloads_into_a_kept_temporary_folder_by_default) {
    // TMPDIR points at a fresh folder, so the default target can be found: a subfolder named
    // "kestrova-update-" followed by something, inside TMPDIR, and left in place afterwards.
    TempDir system_temp;
    ScopedEnv tmpdir("TMPDIR", system_temp.path().string());
    const Release release = release_for("/setup.exe", "installer bytes");
    const fs::path file = download(release);
    EXPECT_EQ(file.parent_path().parent_path(), system_temp.path());
    EXPECT_EQ(file.parent_path().filename().string().rfind("kestrova-update-", 0), 0u);
    EXPECT_EQ(file.filename(), "setup.exe");
    EXPECT_EQ(testing::read_file(file), "installer bytes");
}

// Without Content-Length the total reported is the release's size, or 0 when that size is 0 too.
// One piece plus 10 bytes gives two calls.
TEST_F(ServerTest, progress_total_falls_back_to_the_feed_size_then_zero) {
    const std::string body(DOWNLOAD_PIECE + 10, 'x');
    Release release = release_for("/setup.exe", body);
    // Serving again replaces the body from release_for with the same bytes but no length, so the
    // digest still fits.
    server.serve("/setup.exe", {.body = body, .content_length = false});
    for (const std::uint64_t size : {std::uint64_t{0}, std::uint64_t{body.size()}}) {
        release.size = size;
        ProgressLog log;
        download(release, dir.path(), log.function());
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> expected = {
            {DOWNLOAD_PIECE, size}, {body.size(), size}};
        EXPECT_EQ(log.calls, expected) << "size " << size;
    }
}

// The digest belongs to other bytes. download must throw and leave the folder empty, so no partial
// or rejected file stays.
TEST_F(ServerTest, a_corrupt_download_is_deleted) {
    Release release = release_for("/setup.exe", "the real installer");
    server.serve("/setup.exe", {.body = "a tampered installer"});
    EXPECT_THROW_MSG(download(release, dir.path()), std::runtime_error,
                     "The downloaded installer is corrupt (checksum mismatch); try again later.");
    EXPECT_FALSE(fs::exists(dir / "setup.exe"));
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(ServerTest, an_installer_larger_than_announced_is_refused_and_nothing_is_left) {
    TempDir system_temp;
    ScopedEnv tmpdir("TMPDIR", system_temp.path().string());
    // The digest fits the longer body: only the size can stop it.
    const std::string body(2 * DOWNLOAD_PIECE + 10, 'x');
    struct Case {
        const char* name;
        bool content_length;
        std::optional<fs::path> target;
        std::size_t pieces_written;  // before the excess showed
    };
    const Case cases[] = {
        {"its length says so", true, std::nullopt, 0},
        {"found while it arrives", false, std::nullopt, 1},
        {"found while it arrives, into a given folder", false, dir / "target", 1},
    };
    for (const Case& c : cases) {
        Release release = release_for("/setup.exe", body);
        // The size is one piece plus 5 bytes against a body of two pieces plus 10. The first piece
        // still fits and is reported; the second would go past the size, so the download stops
        // there.
        release.size = DOWNLOAD_PIECE + 5;
        server.serve("/setup.exe", {.body = body, .content_length = c.content_length});
        ProgressLog log;
        EXPECT_THROW_MSG(download(release, c.target, log.function()), std::runtime_error,
                         LARGER_THAN_ANNOUNCED)
            << c.name;
        EXPECT_EQ(log.calls.size(), c.pieces_written) << c.name;
        // Even with a given target, nothing may be left in the temporary folder.
        EXPECT_TRUE(fs::is_empty(system_temp.path())) << c.name;
        if (c.target) {
            EXPECT_TRUE(fs::is_empty(*c.target)) << c.name;
        }
    }

    // Exactly the announced size is taken.
    Release exact = release_for("/setup.exe", body);
    // A size equal to the body must pass, so the limit is exceeded only by bytes beyond it.
    exact.size = body.size();
    server.serve("/setup.exe", {.body = body, .content_length = false});
    EXPECT_EQ(testing::read_file(download(exact, dir / "exact")), body);

    // More than any installer may be is not even asked for.
    const std::size_t asked = server.requests().size();
    // 2,000,000,000 bytes appear as 2000 MB, so the message counts a million bytes to the MB. The
    // request count stays unchanged, so this is refused before anything is asked for.
    exact.size = 2'000'000'000;
    EXPECT_THROW_MSG(download(exact, dir / "huge"), std::runtime_error,
                     "The release announces an installer of 2000 MB, more than the 512 MB "
                     "accepted here; download it from the download page instead.");
    EXPECT_EQ(server.requests().size(), asked);
    EXPECT_FALSE(fs::exists(dir / "huge"));
}

// A trickle keeps data flowing, so the 30 second time-out for silence never fires; the fifth
// argument, 1 second, bounds the whole transfer.
TEST_F(ServerTest, a_download_that_never_stalls_still_ends_at_its_total_time) {
    const std::string body(1000, 'x');
    const Release release = release_for("/setup.exe", body);
    server.serve("/setup.exe", {.body = body, .stall = Response::Stall::trickle});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW_MSG(download(release, dir.path(), {}, 30s, 1s), std::runtime_error,
                     "Cannot download the installer: it took longer than 1 second.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ServerTest, refuses_an_unverifiable_or_plain_http_download_before_fetching) {
    Release release = release_for("/setup.exe", "bytes");
    const fs::path target = dir / "target";
    for (const std::string& sha : {std::string(), std::string(63, 'a'), std::string(64, 'g'),
                                   std::string(65, 'a'), " " + release.sha256}) {
        Release unverifiable = release;
        unverifiable.sha256 = sha;
        EXPECT_THROW_MSG(download(unverifiable, target), std::runtime_error, NO_CHECKSUM) << sha;
    }
    HttpsServer plain(HttpsServer::Transport::plain);
    plain.serve("/setup.exe", {.body = "bytes"});
    Release insecure = release;
    insecure.url = plain.url("/setup.exe");
    EXPECT_THROW_MSG(download(insecure, target), std::runtime_error,
                     "The installer's address is not an https address, so it cannot be "
                     "downloaded safely; download it from the download page instead.");

    // Both checks come before any request, so the target folder is never created and neither
    // server records anything.
    EXPECT_FALSE(fs::exists(target)) << "nothing is written";
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(plain.requests().empty());
}

// The client resolves dot segments before sending, so "/a/../../x" arrives as "/x". "..%2F" is not
// decoded and stays one segment, saved as "%2F". Each case uses a fresh folder.
TEST_F(ServerTest, saves_under_a_plain_name_inside_the_target) {
    const std::string body = "installer";
    const std::string sha = testing::sha256_hex(body);
    const struct {
        const char* path;  // as served: the client resolves dot segments itself
        const char* url_tail;
        const char* name;
    } cases[] = {
        {"/dl/", "/dl/", "installer.exe"}, {"/dl/..%2F", "/dl/..%2F", "%2F"},
        {"/x", "/a/../../x", "x"},         {"/setup.exe", "/setup.exe?q=1", "setup.exe"},
        {"/", "/?q=1", "installer.exe"},
    };
    for (const auto& c : cases) {
        server.serve(c.path, {.body = body});
        TempDir target;
        const Release release{"9.9", server.url(c.url_tail), sha, 0, "", {}};
        const fs::path file = download(release, target.path());
        EXPECT_EQ(file, target / c.name) << c.url_tail;
        EXPECT_EQ(testing::read_file(file), body) << c.url_tail;
    }
}

TEST_F(ServerTest, network_and_http_failures_reach_the_caller) {
    Release release = release_for("/setup.exe", "bytes");
    server.serve("/setup.exe", {.status = 404, .body = "not here"});
    EXPECT_THROW_MSG(download(release, dir.path()), std::runtime_error,
                     "Cannot download the installer: the server answered with HTTP status 404.");
    EXPECT_TRUE(fs::is_empty(dir.path())) << "an error page is not saved";

    // A redirect from https to an http address must be refused with its own message.
    server.serve("/setup.exe", {.status = 302, .location = "http://127.0.0.1:1/setup.exe"});
    EXPECT_THROW_MSG(download(release, dir.path()), std::runtime_error,
                     "Cannot download the installer: the server sent the download on to an "
                     "address that is not https.");

    // Trust is dropped for this one case and restored right after, so the later cases reach the
    // server again.
    detail::set_extra_ca_file(std::nullopt);
    server.serve("/setup.exe", {.body = "bytes"});
    EXPECT_THROW_MSG(download(release, dir.path()), std::runtime_error,
                     "Cannot download the installer: the server's certificate could not be "
                     "verified.");
    detail::set_extra_ca_file(server.certificate());

    // A stalled transfer ends after the time-out.
    server.serve("/setup.exe",
                 {.body = std::string(1000, 'x'), .stall = Response::Stall::mid_body});
    const auto start = std::chrono::steady_clock::now();
    // The fourth argument limits silence; the body stalls mid-way, so this limit ends the
    // download.
    EXPECT_THROW_MSG(download(release, dir.path(), {}, 1s), std::runtime_error,
                     "Cannot download the installer: the server did not answer in time.");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);

    // A file that cannot be made: the target is a file.
    server.serve("/setup.exe", {.body = "bytes"});
    testing::write_file(dir / "occupied", "");
    // The target is a regular file, so making the folder fails with a filesystem_error.
    EXPECT_THROW(download(release, dir / "occupied"), std::filesystem::filesystem_error);
    fs::create_directories(dir / "blocked" / "setup.exe");
    // A folder occupies the installer's path, so the file cannot be opened;
    // std::filesystem::filesystem_error derives from std::system_error, so either type passes
    // here.
    EXPECT_THROW(download(release, dir / "blocked"), std::system_error);
}

TEST_F(ServerTest, an_exception_from_the_progress_function_stops_the_download) {
    const Release release = release_for("/setup.exe", std::string(3 * DOWNLOAD_PIECE, 'x'));
    int calls = 0;
    // The progress function's exception passes through unchanged, and no later piece is reported:
    // one call out of three pieces.
    EXPECT_THROW_MSG(download(release, dir.path(),
                              [&](std::uint64_t, std::uint64_t) {
                                  ++calls;
                                  throw std::logic_error("cancelled");
                              }),
                     std::logic_error, "cancelled");
    EXPECT_EQ(calls, 1);
}

// ----- starting the installer and the browser -----

// Waits (up to a generous limit) for a file that a detached program writes.
std::optional<std::string> wait_for_file(const fs::path& path) {
    // Polls every 20 ms for up to 20 seconds and reads the file as soon as it exists, so the
    // writer must make it appear whole.
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < give_up) {
        if (fs::exists(path)) return testing::read_file(path);
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

// A stand-in program that writes its arguments, one a line, to `out` (through
// a temporary name, so that the file appears whole).
fs::path recording_program(const fs::path& folder, const std::string& name, const fs::path& out) {
    // printf '%s\n' "$@" writes each argument on its own line; mv within the same folder makes the
    // file appear at once. The paths are single-quoted, so they must not contain a single quote.
    return testing::write_script(folder, name,
                                 "printf '%s\\n' \"$@\" > '" + out.string() + ".tmp' && mv '" +
                                     out.string() + ".tmp' '" + out.string() + "'");
}

// The program name contains a blank, so its path must reach the system as one piece. The arguments
// are /SILENT, /NORESTART and /SP-, and /RELAUNCH=1 is added only when a relaunch is asked for. A
// nonexistent program throws system_error, and can_install_here must be false on this platform.
TEST(install, starts_the_installer_silently_without_waiting) {
    TempDir dir;
    const struct {
        bool relaunch;
        const char* arguments;
    } cases[] = {{true, "/SILENT\n/NORESTART\n/SP-\n/RELAUNCH=1\n"},
                 {false, "/SILENT\n/NORESTART\n/SP-\n"}};
    for (const auto& c : cases) {
        const fs::path out = dir / (c.relaunch ? "relaunch" : "plain");
        install(recording_program(dir.path(), "Setup 9.9.exe", out), c.relaunch);
        EXPECT_EQ(wait_for_file(out), c.arguments);
    }
    EXPECT_THROW(install(dir / "missing.exe"), std::system_error);
    EXPECT_FALSE(can_install_here());
}

TEST(open_download_page, opens_the_built_in_site_even_with_another_feed) {
    TempDir dir;
    const fs::path out = dir / "opened";
    // The recording xdg-open is put first on PATH, so it runs in place of the system's.
    recording_program(dir / "bin", "xdg-open", out);
    const char* path = std::getenv("PATH");
    // When PATH is unset, /usr/bin:/bin follows the test folder so the script can still find mv.
    ScopedEnv search_path("PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
    // The feed points at a mirror, yet the address opened must still be SITE_URL.
    ScopedEnv feed_address(UPDATE_URL_ENV, "https://mirror.example/latest.json");
    open_download_page();
    EXPECT_EQ(wait_for_file(out), std::string(SITE_URL) + "\n");
}

}  // namespace
}  // namespace kestrova::updater

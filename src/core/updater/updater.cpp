// The updater over libcurl (HTTPS) and OpenSSL's EVP interface (SHA-256).
// Neither library appears in the header.
#include "core/updater/updater.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/common/paths.hpp"
#include "core/updater/feed_text.hpp"
#include "core/common/temp_folder.hpp"
#include "platform/browser.hpp"
#include "platform/installation.hpp"
#include "platform/launch.hpp"
#include "platform/process.hpp"

#ifndef KESTROVA_SITE_URL
#error "KESTROVA_SITE_URL must be defined by the build"
#endif
#ifndef KESTROVA_UPDATE_PUBLIC_KEY
#error "KESTROVA_UPDATE_PUBLIC_KEY must be defined by the build (empty for none)"
#endif

namespace kestrova::updater {

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// "TarvikKestrova/" and the version, spelled out at compile time so that the
// constant needs no start-up code.
constexpr const char USER_AGENT_PREFIX[] = "TarvikKestrova/";
constexpr std::size_t VERSION_LENGTH = std::char_traits<char>::length(VERSION);
constexpr auto USER_AGENT_TEXT = [] {
    std::array<char, sizeof USER_AGENT_PREFIX + VERSION_LENGTH> text{};
    std::size_t at = 0;
    for (const char* c = USER_AGENT_PREFIX; *c != '\0'; ++c) text[at++] = *c;
    for (const char* c = VERSION; *c != '\0'; ++c) text[at++] = *c;
    return text;
}();

}  // namespace

const char* const SITE_URL = KESTROVA_SITE_URL;
const char* const UPDATE_URL = KESTROVA_SITE_URL "latest.json";
const char* const USER_AGENT = USER_AGENT_TEXT.data();

namespace {

// At most this many redirects are followed (a download site commonly sends the
// installer's address on to a mirror once).
constexpr long MAX_REDIRECTS = 5;

bool starts_with_https(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = url[i];
        if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != scheme[i])
            return false;
    }
    return true;
}

// "20 minutes", "1 second": how long a limit was, for a message.
std::string duration_text(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms >= 60000 && ms % 60000 == 0) {
        const auto minutes = ms / 60000;
        return std::to_string(minutes) + (minutes == 1 ? " minute" : " minutes");
    }
    const auto seconds = std::max<long long>(1, (ms + 999) / 1000);
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// libcurl wants one global initialisation before any handle exists; a static
// local makes that happen once, whichever thread gets here first.
bool curl_ready() {
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

std::mutex extra_ca_mutex;
std::optional<fs::path> extra_ca_file;

std::optional<fs::path> current_extra_ca_file() {
    const std::lock_guard lock(extra_ca_mutex);
    return extra_ca_file;
}

// Adds the test's certificates to the store libcurl has already filled from
// the system's. Called by libcurl before each handshake.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* file) {
    X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
    const auto* path = static_cast<const std::string*>(file);
    return X509_STORE_load_file(store, path->c_str()) == 1 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

struct EasyCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One GET with everything the feed and the download share. The object owns
// what the handle points at (error text, CA file name, its own address for the
// progress function), so it stays in place and must outlive perform().
class Request {
  public:
    // `timeout` bounds connecting and every wait for data, `total_time` the
    // whole transfer from here on.
    Request(const std::string& url, std::chrono::milliseconds timeout,
            std::chrono::milliseconds total_time)
        : url_(url),
          timeout_(timeout),
          total_time_(total_time),
          started_(std::chrono::steady_clock::now()) {
        if (!curl_ready()) throw std::runtime_error("the network library could not be started");
        handle_.reset(curl_easy_init());
        if (!handle_) throw std::runtime_error("the network library could not be started");
        CURLcode ok = CURLE_OK;
        auto set = [&](CURLoption option, auto value) {
            if (ok == CURLE_OK) ok = curl_easy_setopt(handle_.get(), option, value);
        };
        set(CURLOPT_ERRORBUFFER, error_.data());
        set(CURLOPT_URL, url_.c_str());
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_USERAGENT, USER_AGENT);
        // https only, for the first address and for every redirect.
        set(CURLOPT_PROTOCOLS_STR, "https");
        set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, MAX_REDIRECTS);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        // No signals: the calls run on background threads.
        set(CURLOPT_NOSIGNAL, 1L);
        // Connecting, the TLS handshake included, may take `timeout`; after
        // that watch_progress() gives up once nothing has arrived for as long.
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(timeout, total_time).count()));
        // watch_progress() also ends the transfer at `total_time`; libcurl's own
        // limit, a little later, is the backstop should it not be called.
        set(CURLOPT_TIMEOUT_MS, static_cast<long>((total_time + std::chrono::seconds(5)).count()));
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, &Request::watch_progress);
        set(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        if (const auto extra = current_extra_ca_file()) {
            ca_file_ = path_to_utf8(*extra);
            set(CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
            set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&ca_file_));
        }
        if (ok != CURLE_OK) throw std::runtime_error(curl_easy_strerror(ok));
    }
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    CURL* get() const { return handle_.get(); }

    // The final response's status (after redirects); 0 before any response.
    long status() const {
        long code = 0;
        curl_easy_getinfo(handle_.get(), CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    // A reason for the user after perform() failed with `code`.
    std::string reason(CURLcode code) const {
        if (overdue_ || (code == CURLE_OPERATION_TIMEDOUT &&
                         std::chrono::steady_clock::now() - started_ >= total_time_))
            return "it took longer than " + duration_text(total_time_);
        if (stalled_) return "the server did not answer in time";
        switch (code) {
            case CURLE_OPERATION_TIMEDOUT:
                return "the server did not answer in time";
            case CURLE_COULDNT_RESOLVE_HOST:
                return "the server could not be found";
            case CURLE_COULDNT_CONNECT:
                return "the server could not be reached";
            case CURLE_PEER_FAILED_VERIFICATION:
            case CURLE_SSL_CACERT_BADFILE:
                return "the server's certificate could not be verified";
            case CURLE_UNSUPPORTED_PROTOCOL:
                return "the server sent the download on to an address that is not https";
            case CURLE_TOO_MANY_REDIRECTS:
                return "the server redirected too many times";
            case CURLE_PARTIAL_FILE:
                return "the connection ended before the whole file arrived";
            default:
                break;
        }
        return error_[0] != '\0' ? std::string(error_.data()) : curl_easy_strerror(code);
    }

  private:
    // The time-out on every read. libcurl's own low-speed limit averages over
    // several seconds, so a server that stops after a burst would be given far
    // longer; here any sign of progress (the handshake done, header or body
    // bytes) restarts the clock. libcurl calls this often while data flows and
    // about once a second while it does not.
    static int watch_progress(void* self, curl_off_t, curl_off_t body_bytes, curl_off_t,
                              curl_off_t) {
        auto* request = static_cast<Request*>(self);
        const auto clock = std::chrono::steady_clock::now();
        // A server that keeps sending a trickle never stalls; this bounds it.
        if (clock - request->started_ >= request->total_time_) {
            request->overdue_ = true;
            return 1;
        }
        curl_off_t handshake = 0;
        curl_easy_getinfo(request->handle_.get(), CURLINFO_APPCONNECT_TIME_T, &handshake);
        long header_bytes = 0;
        curl_easy_getinfo(request->handle_.get(), CURLINFO_HEADER_SIZE, &header_bytes);
        const Progress now{handshake > 0, header_bytes, body_bytes};
        if (!request->seen_ || now != request->progress_) {
            request->seen_ = true;
            request->progress_ = now;
            request->last_progress_ = clock;
            return 0;
        }
        if (clock - request->last_progress_ < request->timeout_) return 0;
        request->stalled_ = true;
        return 1;  // ends the transfer with CURLE_ABORTED_BY_CALLBACK
    }

    struct Progress {
        bool connected = false;
        long header_bytes = 0;
        curl_off_t body_bytes = 0;
        bool operator==(const Progress&) const = default;
    };

    std::string url_;
    std::chrono::milliseconds timeout_;
    std::chrono::milliseconds total_time_;
    std::chrono::steady_clock::time_point started_;
    bool overdue_ = false;
    bool seen_ = false;
    Progress progress_;
    std::chrono::steady_clock::time_point last_progress_;
    bool stalled_ = false;
    std::string ca_file_;
    std::array<char, CURL_ERROR_SIZE> error_{};
    std::unique_ptr<CURL, EasyCleanup> handle_;
};

bool is_success(long status) { return status >= 200 && status <= 299; }

// ----- the feed -----

struct TextBody {
    std::size_t limit = 0;
    std::string text;
};

size_t collect_text(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<TextBody*>(user);
    const std::size_t n = size * count;
    if (body->text.size() + n > body->limit) return CURL_WRITEFUNC_ERROR;
    body->text.append(data, n);
    return n;
}

// One small text (the feed, its signature) read whole: its status and body, or
// absent when nothing usable arrived (no network, a time-out, more than
// `limit` bytes). An HTTP error status is a result, with whatever body came.
struct Fetched {
    long status = 0;
    std::string body;
};

std::optional<Fetched> fetch_text(const std::string& url, std::chrono::milliseconds timeout,
                                  std::chrono::milliseconds total_time, std::size_t limit) {
    if (total_time.count() <= 0) return std::nullopt;
    Request request(url, timeout, total_time);
    TextBody body{limit, {}};
    CURLcode ok = curl_easy_setopt(request.get(), CURLOPT_WRITEFUNCTION, &collect_text);
    if (ok == CURLE_OK) ok = curl_easy_setopt(request.get(), CURLOPT_WRITEDATA, &body);
    // Refused before reading when the server announces a longer body.
    if (ok == CURLE_OK)
        ok = curl_easy_setopt(request.get(), CURLOPT_MAXFILESIZE_LARGE,
                              static_cast<curl_off_t>(limit));
    if (ok == CURLE_OK) ok = curl_easy_perform(request.get());
    if (ok != CURLE_OK) return std::nullopt;
    return Fetched{request.status(), std::move(body.text)};
}

// ----- signatures -----

std::mutex public_key_mutex;
std::optional<std::string> public_key_override;

std::optional<std::array<unsigned char, 32>> current_public_key() {
    const std::lock_guard lock(public_key_mutex);
    return detail::parse_public_key(public_key_override.value_or(KESTROVA_UPDATE_PUBLIC_KEY));
}

struct KeyCleanup {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// ----- the download -----

struct DigestCleanup {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Where the body goes while it arrives: whole pieces of DOWNLOAD_PIECE bytes
// are written, digested and reported; the last, shorter piece when the body
// has ended. The file is only made once a successful response starts, so an
// HTTP error leaves nothing behind.
class Sink {
  public:
    // At most `limit` body bytes are taken.
    Sink(const Request& request, fs::path file, std::uint64_t size_from_feed, std::uint64_t limit,
         const ProgressFunction& progress)
        : request_(request),
          file_(std::move(file)),
          size_from_feed_(size_from_feed),
          limit_(limit),
          progress_(progress),
          digest_(EVP_MD_CTX_new()) {
        if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1)
            throw std::runtime_error("Cannot download the installer: SHA-256 is not available.");
        piece_.reserve(DOWNLOAD_PIECE);
    }

    static size_t receive(char* data, size_t size, size_t count, void* user) {
        auto* sink = static_cast<Sink*>(user);
        // Nothing may be thrown through libcurl: the exception is kept and
        // rethrown after the transfer has stopped.
        try {
            sink->take(data, size * count);
            return size * count;
        } catch (const TooLarge&) {
            sink->too_large_ = true;
            return CURL_WRITEFUNC_ERROR;
        } catch (...) {
            sink->error_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }

    // The failure met inside receive(), if any.
    std::exception_ptr error() const { return error_; }
    std::optional<long> refused_status() const { return refused_status_; }
    // True when the body announced or brought more than the limit.
    bool too_large() const { return too_large_; }

    // Closes and deletes what was written.
    void discard() {
        out_.close();
        std::error_code ignored;
        fs::remove(file_, ignored);
    }

    // After the whole body arrived: writes the last piece, closes the file and
    // gives the digest in lower-case hexadecimal.
    std::string finish() {
        start();
        write_piece();
        out_.close();
        if (!out_) fail_writing();
        std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(digest_.get(), md.data(), &length) != 1)
            throw std::runtime_error("Cannot download the installer: SHA-256 is not available.");
        static constexpr char HEX[] = "0123456789abcdef";
        std::string hex;
        for (unsigned int i = 0; i < length; ++i) {
            hex += HEX[md[i] >> 4];
            hex += HEX[md[i] & 0xf];
        }
        return hex;
    }

  private:
    struct Refused {};
    struct TooLarge {};

    void start() {
        if (started_) return;
        started_ = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(request_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length >= 0) {
            total_ = static_cast<std::uint64_t>(length);
            // Refused before a file is made.
            if (total_ > limit_) throw TooLarge{};
        } else {
            total_ = size_from_feed_;
        }
        out_.open(file_, std::ios::binary | std::ios::trunc);
        if (!out_) fail_writing();
    }

    void take(const char* data, std::size_t n) {
        if (!started_) {
            const long status = request_.status();
            if (!is_success(status)) {
                refused_status_ = status;
                throw Refused{};
            }
            start();
        }
        if (n > limit_ - (done_ + piece_.size())) throw TooLarge{};
        while (n > 0) {
            const std::size_t part = std::min(n, DOWNLOAD_PIECE - piece_.size());
            piece_.insert(piece_.end(), data, data + part);
            data += part;
            n -= part;
            if (piece_.size() == DOWNLOAD_PIECE) write_piece();
        }
    }

    void write_piece() {
        if (piece_.empty()) return;
        out_.write(piece_.data(), static_cast<std::streamsize>(piece_.size()));
        if (!out_) fail_writing();
        if (EVP_DigestUpdate(digest_.get(), piece_.data(), piece_.size()) != 1)
            throw std::runtime_error("Cannot download the installer: SHA-256 is not available.");
        done_ += piece_.size();
        piece_.clear();
        if (progress_) progress_(done_, total_);
    }

    [[noreturn]] void fail_writing() const {
        const int error = errno != 0 ? errno : EIO;
        throw std::system_error(error, std::generic_category(),
                                "Cannot save the installer as " + path_to_utf8(file_));
    }

    const Request& request_;
    fs::path file_;
    std::uint64_t size_from_feed_;
    std::uint64_t limit_;
    const ProgressFunction& progress_;
    std::unique_ptr<EVP_MD_CTX, DigestCleanup> digest_;
    std::vector<char> piece_;
    std::ofstream out_;
    bool started_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::optional<long> refused_status_;
    bool too_large_ = false;
    std::exception_ptr error_;
};

[[noreturn]] void fail_download(const std::string& reason) {
    throw std::runtime_error("Cannot download the installer: " + reason + ".");
}

}  // namespace

std::string update_url() {
    if (auto value = platform::environment_variable(UPDATE_URL_ENV); value && !value->empty())
        return *value;
    return UPDATE_URL;
}

FeedCheck read_feed(const std::string& url, std::chrono::milliseconds timeout) {
    if (!starts_with_https(url) || timeout.count() <= 0) return {};
    const auto key = current_public_key();
    if (!key) return {std::nullopt, FeedRefusal::no_key};
    try {
        const auto deadline = std::chrono::steady_clock::now() + FEED_TOTAL_TIME;
        auto remaining = [&] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
        };
        const auto feed = fetch_text(url, timeout, remaining(), MAX_FEED_BYTES);
        if (!feed || !is_success(feed->status)) return {};
        const auto signature =
            fetch_text(signature_url(url), timeout, remaining(), MAX_SIGNATURE_BYTES);
        if (!signature) return {};
        if (!is_success(signature->status)) return {std::nullopt, FeedRefusal::not_signed};
        if (!detail::verify_signature(feed->body, signature->body, *key))
            return {std::nullopt, FeedRefusal::bad_signature};
        return {detail::parse_feed(feed->body), FeedRefusal::none};
    } catch (const std::exception&) {
        // No network library, no memory: the same as no newer release.
        return {};
    }
}

std::optional<Release> fetch_latest(const std::string& url, std::chrono::milliseconds timeout) {
    return read_feed(url, timeout).release;
}

FeedCheck look_for_update(const std::string& current, const std::string& url,
                          std::chrono::milliseconds timeout) {
    FeedCheck check = read_feed(url, timeout);
    if (check.release && !is_newer(check.release->version, current)) check.release.reset();
    return check;
}

std::optional<Release> check_for_update(const std::string& current, const std::string& url,
                                        std::chrono::milliseconds timeout) {
    return look_for_update(current, url, timeout).release;
}

fs::path download(const Release& release, const std::optional<fs::path>& target,
                  const ProgressFunction& progress, std::chrono::milliseconds timeout,
                  std::chrono::milliseconds total_time) {
    // An installer runs with the user's rights (on Windows usually elevated), so
    // one that cannot be verified is not fetched at all.
    if (!is_sha256_hex(release.sha256)) throw std::runtime_error(NO_CHECKSUM);
    if (!starts_with_https(release.url))
        throw std::runtime_error(
            "The installer's address is not an https address, so it cannot be downloaded "
            "safely; download it from the download page instead.");
    if (timeout.count() <= 0 || total_time.count() <= 0)
        throw std::invalid_argument("the download time-outs must be positive");
    constexpr std::uint64_t MB = 1000000;
    if (release.size > MAX_INSTALLER_BYTES)
        throw std::runtime_error("The release announces an installer of " +
                                 std::to_string(release.size / MB) + " MB, more than the " +
                                 std::to_string(MAX_INSTALLER_BYTES / MB) +
                                 " MB accepted here; download it from the download page instead.");
    const std::uint64_t limit = release.size != 0 ? release.size : MAX_INSTALLER_BYTES;
    const std::string expected = lower_ascii(release.sha256);

    std::optional<Request> request;
    try {
        request.emplace(release.url, timeout, total_time);
    } catch (const std::runtime_error& e) {
        fail_download(e.what());
    }

    fs::path folder;
    bool own_folder = false;
    if (target) {
        folder = *target;
        fs::create_directories(folder);
    } else {
        // Kept after use: the installer runs from it once this program has ended.
        folder = TempFolder("kestrova-update-").release();
        own_folder = true;
    }
    const fs::path file = folder / path_from_utf8(detail::installer_file_name(release.url));

    Sink sink(*request, file, release.size, limit, progress);
    CURL* handle = request->get();
    CURLcode ok = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Sink::receive);
    if (ok == CURLE_OK) ok = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (ok == CURLE_OK)
        ok = curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_PIECE));
    // libcurl refuses an announced length beyond the limit before the body.
    if (ok == CURLE_OK)
        ok = curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
    if (ok == CURLE_OK) ok = curl_easy_perform(handle);

    if (sink.too_large() || ok == CURLE_FILESIZE_EXCEEDED) {
        // Nothing of an installer that is not the announced one is kept.
        sink.discard();
        std::error_code ignored;
        if (own_folder) fs::remove_all(folder, ignored);
        if (release.size != 0) throw std::runtime_error(LARGER_THAN_ANNOUNCED);
        throw std::runtime_error("The installer is larger than the " +
                                 std::to_string(MAX_INSTALLER_BYTES / MB) +
                                 " MB accepted here, so it was not kept; download it from the "
                                 "download page instead.");
    }
    if (sink.refused_status()) {
        fail_download("the server answered with HTTP status " +
                      std::to_string(*sink.refused_status()));
    }
    if (sink.error()) std::rethrow_exception(sink.error());
    if (ok != CURLE_OK) fail_download(request->reason(ok));
    // A response without a body (the write function never ran).
    if (!is_success(request->status()))
        fail_download("the server answered with HTTP status " + std::to_string(request->status()));

    if (sink.finish() != expected) {
        std::error_code ignored;
        fs::remove(file, ignored);
        throw std::runtime_error(CHECKSUM_MISMATCH);
    }
    return file;
}

bool can_install_here() { return platform::running_from_windows_installation(); }

void install(const fs::path& installer, bool relaunch) {
    std::vector<std::string> command{path_to_utf8(installer), "/SILENT", "/NORESTART", "/SP-"};
    if (relaunch) command.emplace_back("/RELAUNCH=1");
    platform::launch_detached(command);
}

void open_download_page() { platform::open_in_browser(SITE_URL); }

namespace detail {

bool verify_signature(std::string_view body, std::string_view signature_text,
                      const std::array<unsigned char, 32>& public_key) {
    const auto signature = detail::decode_base64(trim_blanks(signature_text));
    if (!signature || signature->size() != 64) return false;
    const std::unique_ptr<EVP_PKEY, KeyCleanup> key(EVP_PKEY_new_raw_public_key(
        EVP_PKEY_ED25519, nullptr, public_key.data(), public_key.size()));
    const std::unique_ptr<EVP_MD_CTX, DigestCleanup> context(EVP_MD_CTX_new());
    if (!key || !context) return false;
    // Ed25519 signs the message itself: no separate digest is named.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(),
                            reinterpret_cast<const unsigned char*>(signature->data()),
                            signature->size(), reinterpret_cast<const unsigned char*>(body.data()),
                            body.size()) == 1;
}

void set_public_key(std::optional<std::string> key_text) {
    const std::lock_guard lock(public_key_mutex);
    public_key_override = std::move(key_text);
}

void set_extra_ca_file(std::optional<fs::path> file) {
    const std::lock_guard lock(extra_ca_mutex);
    extra_ca_file = std::move(file);
}

}  // namespace detail

}  // namespace kestrova::updater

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

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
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

// Strict base64 (RFC 4648, "=" padding required, nothing else inside); absent
// for anything that is not.
std::optional<std::string> decode_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
        if (text.back() == '=') text.remove_suffix(1);
    }
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xff);
        }
    }
    // The bits left over must be zero, so that one text gives one value.
    if ((bits & ((1u << count) - 1)) != 0) return std::nullopt;
    return bytes;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

struct KeyCleanup {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};

// A JSON value as the text a feed meant: strings as they are, numbers as
// written by the serializer.
std::optional<std::string> scalar_text(const json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_number()) return value.dump();
    return std::nullopt;
}

// "size": a non-negative whole number (a fraction cut off) or a string of digits.
std::optional<std::uint64_t> read_size(const json& value) {
    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    if (value.is_null()) return 0;
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const auto n = value.get<std::int64_t>();
        if (n < 0) return std::nullopt;
        return static_cast<std::uint64_t>(n);
    }
    if (value.is_number_float()) {
        const double whole = std::trunc(value.get<double>());
        // 2^64 as a double: anything at or above it does not fit.
        if (!std::isfinite(whole) || whole < 0 || whole >= 18446744073709551616.0)
            return std::nullopt;
        return static_cast<std::uint64_t>(whole);
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        std::uint64_t n = 0;
        for (char c : text) {
            if (!is_digit(c)) return std::nullopt;
            const auto digit = static_cast<std::uint64_t>(c - '0');
            if (n > (MAX - digit) / 10) return std::nullopt;
            n = n * 10 + digit;
        }
        return n;
    }
    return std::nullopt;
}

// "notes": an array of texts, or one text; absent results for other types.
std::optional<std::vector<std::string>> read_notes(const json& value) {
    std::vector<std::string> notes;
    if (value.is_null()) return notes;
    if (value.is_string()) {
        if (!value.get_ref<const std::string&>().empty()) notes.push_back(value.get<std::string>());
        return notes;
    }
    if (!value.is_array()) return std::nullopt;
    for (const json& element : value) {
        notes.push_back(element.is_string() ? element.get<std::string>() : element.dump());
    }
    return notes;
}

// An optional text field: null is absent, a string is taken, anything else is refused.
bool read_optional_text(const json& feed, const char* key, std::string& into) {
    const auto it = feed.find(key);
    if (it == feed.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    into = it->get<std::string>();
    return true;
}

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

std::string Release::notes_text() const {
    std::string text;
    for (const std::string& note : notes) {
        if (!text.empty()) text += '\n';
        text += "\u2022 " + note;
    }
    return text;
}

std::string update_url() {
    if (auto value = platform::environment_variable(UPDATE_URL_ENV); value && !value->empty())
        return *value;
    return UPDATE_URL;
}

std::vector<std::uint64_t> parse_version(std::string_view version) {
    while (!version.empty() && is_blank(version.front())) version.remove_prefix(1);
    while (!version.empty() && is_blank(version.back())) version.remove_suffix(1);
    while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
        version.remove_prefix(1);

    constexpr auto MAX = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> numbers;
    for (;;) {
        const std::size_t dot = version.find('.');
        const std::string_view piece = version.substr(0, dot);
        std::uint64_t n = 0;
        for (std::size_t i = 0; i < piece.size() && is_digit(piece[i]); ++i) {
            const auto digit = static_cast<std::uint64_t>(piece[i] - '0');
            n = n > (MAX - digit) / 10 ? MAX : n * 10 + digit;
        }
        numbers.push_back(n);
        if (dot == std::string_view::npos) break;
        version.remove_prefix(dot + 1);
    }
    while (numbers.size() > 1 && numbers.back() == 0) numbers.pop_back();
    return numbers;
}

bool is_newer(std::string_view candidate, std::string_view current) {
    // Lexicographic order: of two sequences where one is a prefix of the other,
    // the shorter is smaller.
    return parse_version(candidate) > parse_version(current);
}

const char* refusal_message(FeedRefusal refusal) {
    switch (refusal) {
        case FeedRefusal::none:
            break;
        case FeedRefusal::no_key:
            return "This copy was built without the key that vouches for updates, so it takes "
                   "none; new releases are on the download page.";
        case FeedRefusal::not_signed:
            return "The update site offers a release without a signature, so it is not trusted "
                   "and no update is offered; try again later or visit the download page.";
        case FeedRefusal::bad_signature:
            return "The update site offers a release whose signature does not match, so it is "
                   "not trusted and no update is offered; try again later or visit the download "
                   "page.";
    }
    return "";
}

std::string signature_url(std::string_view feed_url) {
    const std::size_t end = std::min(feed_url.find_first_of("?#"), feed_url.size());
    return std::string(feed_url.substr(0, end)) + SIGNATURE_SUFFIX +
           std::string(feed_url.substr(end));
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

std::optional<Release> parse_feed(std::string_view body) {
    // Not JSON, or not UTF-8 (the parser checks every string's bytes).
    const json feed = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (!feed.is_object()) return std::nullopt;

    Release release;
    const auto version = feed.find("version");
    const auto url = feed.find("url");
    if (version == feed.end() || url == feed.end() || !url->is_string()) return std::nullopt;
    auto version_text = scalar_text(*version);
    if (!version_text) return std::nullopt;
    release.version = std::move(*version_text);
    release.url = url->get<std::string>();

    if (!read_optional_text(feed, "sha256", release.sha256)) return std::nullopt;
    release.sha256 = lower_ascii(std::move(release.sha256));
    if (!read_optional_text(feed, "published", release.published)) return std::nullopt;
    if (const auto size = feed.find("size"); size != feed.end()) {
        const auto n = read_size(*size);
        if (!n) return std::nullopt;
        release.size = *n;
    }
    if (const auto notes = feed.find("notes"); notes != feed.end()) {
        auto list = read_notes(*notes);
        if (!list) return std::nullopt;
        release.notes = std::move(*list);
    }
    return release;
}

std::string installer_file_name(std::string_view url) {
    // The path only: what follows the authority, up to the query or fragment.
    url = url.substr(0, url.find_first_of("?#"));
    if (const std::size_t scheme = url.find("://"); scheme != std::string_view::npos) {
        const std::size_t path = url.find('/', scheme + 3);
        url = path == std::string_view::npos ? std::string_view{} : url.substr(path);
    }
    if (const std::size_t slash = url.find_last_of("/\\"); slash != std::string_view::npos)
        url.remove_prefix(slash + 1);

    std::string name;
    for (char c : url) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) continue;
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) continue;
        name += c;
    }
    // No "." or "..", no hidden name; Windows drops trailing dots and blanks.
    const std::size_t first = name.find_first_not_of(". ");
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.pop_back();
    return name.empty() ? "installer.exe" : name;
}

std::optional<std::array<unsigned char, 32>> parse_public_key(std::string_view text) {
    text = trim_blanks(text);
    std::string bytes;
    if (text.size() == 64) {
        for (std::size_t i = 0; i < text.size(); i += 2) {
            auto nibble = [](char c) -> int {
                if (is_digit(c)) return c - '0';
                if (c >= 'a' && c <= 'f') return c - 'a' + 10;
                if (c >= 'A' && c <= 'F') return c - 'A' + 10;
                return -1;
            };
            const int high = nibble(text[i]);
            const int low = nibble(text[i + 1]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes += static_cast<char>(high * 16 + low);
        }
    } else if (auto decoded = decode_base64(text)) {
        bytes = std::move(*decoded);
    }
    if (bytes.size() != 32) return std::nullopt;
    std::array<unsigned char, 32> key{};
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

bool verify_signature(std::string_view body, std::string_view signature_text,
                      const std::array<unsigned char, 32>& public_key) {
    const auto signature = decode_base64(trim_blanks(signature_text));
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

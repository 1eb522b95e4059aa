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
    Request(const std::string& url, std::chrono::milliseconds timeout)
        : url_(url), timeout_(timeout) {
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
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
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
        curl_off_t handshake = 0;
        curl_easy_getinfo(request->handle_.get(), CURLINFO_APPCONNECT_TIME_T, &handshake);
        long header_bytes = 0;
        curl_easy_getinfo(request->handle_.get(), CURLINFO_HEADER_SIZE, &header_bytes);
        const Progress now{handshake > 0, header_bytes, body_bytes};
        const auto clock = std::chrono::steady_clock::now();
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

struct FeedBody {
    std::string text;
    bool too_long = false;
};

size_t collect_feed(char* data, size_t size, size_t count, void* user) {
    auto* body = static_cast<FeedBody*>(user);
    const std::size_t n = size * count;
    if (body->text.size() + n > MAX_FEED_BYTES) {
        body->too_long = true;
        return CURL_WRITEFUNC_ERROR;
    }
    body->text.append(data, n);
    return n;
}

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
    Sink(const Request& request, fs::path file, std::uint64_t size_from_feed,
         const ProgressFunction& progress)
        : request_(request),
          file_(std::move(file)),
          size_from_feed_(size_from_feed),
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
        } catch (...) {
            sink->error_ = std::current_exception();
            return CURL_WRITEFUNC_ERROR;
        }
    }

    // The failure met inside receive(), if any.
    std::exception_ptr error() const { return error_; }
    std::optional<long> refused_status() const { return refused_status_; }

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

    void start() {
        if (started_) return;
        started_ = true;
        curl_off_t length = -1;
        if (curl_easy_getinfo(request_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length >= 0) {
            total_ = static_cast<std::uint64_t>(length);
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
    const ProgressFunction& progress_;
    std::unique_ptr<EVP_MD_CTX, DigestCleanup> digest_;
    std::vector<char> piece_;
    std::ofstream out_;
    bool started_ = false;
    std::uint64_t done_ = 0;
    std::uint64_t total_ = 0;
    std::optional<long> refused_status_;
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

std::optional<Release> fetch_latest(const std::string& url, std::chrono::milliseconds timeout) {
    if (!starts_with_https(url) || timeout.count() <= 0) return std::nullopt;
    try {
        Request request(url, timeout);
        FeedBody body;
        CURLcode ok = curl_easy_setopt(request.get(), CURLOPT_WRITEFUNCTION, &collect_feed);
        if (ok == CURLE_OK) ok = curl_easy_setopt(request.get(), CURLOPT_WRITEDATA, &body);
        // Refused before reading when the server announces a longer body.
        if (ok == CURLE_OK)
            ok = curl_easy_setopt(request.get(), CURLOPT_MAXFILESIZE_LARGE,
                                  static_cast<curl_off_t>(MAX_FEED_BYTES));
        if (ok == CURLE_OK) ok = curl_easy_perform(request.get());
        if (ok != CURLE_OK || !is_success(request.status())) return std::nullopt;
        return detail::parse_feed(body.text);
    } catch (const std::exception&) {
        // No network library, no memory: the same as no newer release.
        return std::nullopt;
    }
}

std::optional<Release> check_for_update(const std::string& current, const std::string& url,
                                        std::chrono::milliseconds timeout) {
    auto release = fetch_latest(url, timeout);
    if (release && is_newer(release->version, current)) return release;
    return std::nullopt;
}

fs::path download(const Release& release, const std::optional<fs::path>& target,
                  const ProgressFunction& progress, std::chrono::milliseconds timeout) {
    // An installer runs with the user's rights (on Windows usually elevated), so
    // one that cannot be verified is not fetched at all.
    if (!is_sha256_hex(release.sha256)) throw std::runtime_error(NO_CHECKSUM);
    if (!starts_with_https(release.url))
        throw std::runtime_error(
            "The installer's address is not an https address, so it cannot be downloaded "
            "safely; download it from the download page instead.");
    if (timeout.count() <= 0) throw std::invalid_argument("the download time-out must be positive");
    const std::string expected = lower_ascii(release.sha256);

    std::optional<Request> request;
    try {
        request.emplace(release.url, timeout);
    } catch (const std::runtime_error& e) {
        fail_download(e.what());
    }

    fs::path folder;
    if (target) {
        folder = *target;
        fs::create_directories(folder);
    } else {
        // Kept after use: the installer runs from it once this program has ended.
        folder = TempFolder("kestrova-update-").release();
    }
    const fs::path file = folder / path_from_utf8(detail::installer_file_name(release.url));

    Sink sink(*request, file, release.size, progress);
    CURL* handle = request->get();
    CURLcode ok = curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Sink::receive);
    if (ok == CURLE_OK) ok = curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    if (ok == CURLE_OK)
        ok = curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(DOWNLOAD_PIECE));
    if (ok == CURLE_OK) ok = curl_easy_perform(handle);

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

void set_extra_ca_file(std::optional<fs::path> file) {
    const std::lock_guard lock(extra_ca_mutex);
    extra_ca_file = std::move(file);
}

}  // namespace detail

}  // namespace kestrova::updater

/*
 * Builds a loopback test web server and the SHA-256 helper. For TLS, the constructor makes a P-256
 * key, a self-signed certificate written into the object's temporary folder, and a server context.
 * It then binds a listening socket on a port the kernel picks and starts the accept thread.
 * accept_loop waits on the listening socket and a wake pipe, records each new descriptor and gives
 * it a thread running handle. handle reads the request head, records it, copies the configured
 * Response under the mutex and writes it, stalling if asked. The destructor sets stopping_, shuts
 * down open sockets, wakes the condition variable and the pipe, and joins every thread before
 * closing descriptors.
 */
#include "support/https_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kestrova::testing {

namespace fs = std::filesystem;

namespace {

// Appends the oldest entry of this thread's OpenSSL error queue to the message, so it is only
// informative after an OpenSSL call has failed.
[[noreturn]] void fail(const std::string& what) {
    char reason[256] = "";
    ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
    throw std::runtime_error("test server: " + what + ": " + reason);
}

// A deleter that calls the matching OpenSSL free function, so the aliases below release keys,
// certificates, contexts and connections on every exit path, including exceptions thrown by fail.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Freer<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Freer<X509, X509_free>>;
using Context = std::unique_ptr<SSL_CTX, Freer<SSL_CTX, SSL_CTX_free>>;
using Connection = std::unique_ptr<SSL, Freer<SSL, SSL_free>>;

// The certificate is passed as both issuer and subject because it signs itself. The temporary
// extension is freed whether or not adding it succeeded.
void add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext == nullptr) fail("cannot make a certificate extension");
    const int ok = X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
    if (ok != 1) fail("cannot add a certificate extension");
}

// A self-signed certificate for 127.0.0.1 and localhost, valid for a day, that
// is also its own CA, so that a client can trust it alone.
Certificate make_certificate(EVP_PKEY* key) {
    Certificate cert(X509_new());
    if (!cert) fail("cannot make a certificate");
    // The value 2 means X.509 version 3, the version that allows the extensions added below.
    X509_set_version(cert.get(), 2);
    // The process id plus one keeps the serial number positive.
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), static_cast<long>(::getpid()) + 1);
    // Starts an hour in the past so the certificate is already valid when a client checks it right
    // after creation.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
    // Issuer equal to subject makes the certificate self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key);
    add_extension(cert.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign");
    add_extension(cert.get(), NID_subject_key_identifier, "hash");
    add_extension(cert.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    if (X509_sign(cert.get(), key, EVP_sha256()) == 0) fail("cannot sign the certificate");
    return cert;
}

// Any status not listed gets the placeholder phrase "Status", so a test can configure any code.
const char* reason_phrase(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        default:
            return "Status";
    }
}

// A header's value from a request head, found without regard to case.
std::string header_value(const std::string& head, const std::string& name) {
    // The head and the searched "\r\n<name>:" are both lowercased, so the match ignores case.
    // Lowercasing keeps positions, so the value is cut from the original head with its case
    // intact. The leading CRLF means only a whole header at the start of a line matches, never the
    // request line. Example: "GET / HTTP/1.1\r\nuser-agent: x/1\r\n\r\n" with "User-Agent" gives
    // "x/1". A missing header gives an empty string.
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string key = "\r\n" + name + ":";
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t at = lower.find(key);
    if (at == std::string::npos) return {};
    std::size_t begin = at + key.size();
    // Only spaces after the colon are skipped. If no line end follows, end is npos and substr
    // takes the rest of the head.
    const std::size_t end = head.find("\r\n", begin);
    while (begin < end && head[begin] == ' ') ++begin;
    return head.substr(begin, end - begin);
}

}  // namespace

// Declared only in this file, so the header needs no OpenSSL headers. handle uses context for each
// connection.
struct HttpsServer::Tls {
    Key key;
    Certificate cert;
    Context context;
};

HttpsServer::HttpsServer(Transport transport) : transport_(transport) {
    if (transport_ == Transport::tls) {
        // Held in a unique_ptr while built, so a fail() part way frees what was made. It is moved
        // into the raw tls_ only once every step has succeeded.
        auto tls = std::make_unique<Tls>();
        tls->key.reset(EVP_EC_gen("P-256"));
        if (!tls->key) fail("cannot make a key");
        tls->cert = make_certificate(tls->key.get());
        // The file lives in the temporary folder dir_, so it goes when the server does.
        certificate_ = dir_ / "server.pem";
        std::unique_ptr<FILE, int (*)(FILE*)> pem(std::fopen(certificate_.c_str(), "w"),
                                                  &std::fclose);
        if (!pem || PEM_write_X509(pem.get(), tls->cert.get()) != 1)
            fail("cannot write " + certificate_.string());
        // Closed before going on, so the PEM file is complete when a test hands certificate() to a
        // client.
        pem.reset();
        tls->context.reset(SSL_CTX_new(TLS_server_method()));
        if (!tls->context || SSL_CTX_use_certificate(tls->context.get(), tls->cert.get()) != 1 ||
            SSL_CTX_use_PrivateKey(tls->context.get(), tls->key.get()) != 1)
            fail("cannot set up TLS");
        tls_ = tls.release();
    }

    // Port 0 makes the kernel choose a free port, and getsockname reads the chosen port back into
    // address. The backlog of 16 bounds pending connections.
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_fd_, 16) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(wake_, O_CLOEXEC) != 0) {
        // errno is saved before close can change it. tls_ is freed here because a destructor does
        // not run when the constructor throws.
        const std::string reason = std::strerror(errno);
        if (listen_fd_ >= 0) ::close(listen_fd_);
        delete tls_;
        throw std::runtime_error("test server: cannot listen: " + reason);
    }
    // The accept thread starts last, after every member it reads has been set.
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
}

HttpsServer::~HttpsServer() {
    {
        // stopping_ is set under the same lock that accept_loop checks, so each socket is either
        // shut down here or never registered.
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Wakes connections blocked in a read or a write.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // Releases handlers blocked in hold() or in the trickle wait.
    stopped_.notify_all();
    // One byte on the wake pipe makes poll in accept_loop return; the loop then ends. A failed
    // write is ignored.
    const char byte = 0;
    ssize_t ignored = ::write(wake_[1], &byte, 1);
    (void)ignored;
    // The acceptor is joined first, so connections_ no longer grows while it is iterated.
    acceptor_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_fd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    // Freed only after every handler has been joined, because handlers use its context.
    delete tls_;
}

// Replaces any earlier response for the same path; handlers copy it when a request arrives, so it
// applies to later requests.
void HttpsServer::serve(const std::string& path, Response response) {
    std::lock_guard lock(mutex_);
    responses_[path] = std::move(response);
}

std::string HttpsServer::url(const std::string& path) const {
    return std::string(transport_ == Transport::tls ? "https" : "http") +
           "://127.0.0.1:" + std::to_string(port_) + path;
}

// Returns a copy taken under the lock, because handler threads append concurrently.
std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Removes every entry equal to fd when closing.
void HttpsServer::track(int fd, bool open) {
    std::lock_guard lock(mutex_);
    if (open) {
        open_fds_.push_back(fd);
    } else {
        open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
    }
}

void HttpsServer::accept_loop() {
    for (;;) {
        pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Waits without a time-out. EINTR is retried; any other poll error ends the loop quietly.
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // The wake pipe is checked before the listening socket, so no connection is accepted once
        // the destructor has written to it.
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, such as a client that gave up, just leads to waiting again.
        if (fd < 0) continue;
        std::lock_guard lock(mutex_);
        // A connection accepted after stopping_ was set is closed at once, because the
        // destructor's shutdown pass has already run.
        if (stopping_) {
            ::close(fd);
            return;
        }
        // Registered before its thread starts, so the destructor can shut it down even before
        // handle runs.
        open_fds_.push_back(fd);
        // Threads are only joined in the destructor, so connections_ holds one entry per
        // connection ever accepted.
        connections_.emplace_back([this, fd] { handle(fd); });
    }
}

void HttpsServer::handle(int fd) {
    // A client that hangs up early makes our writes fail with EPIPE; the signal
    // that comes with it stays blocked on this thread instead of ending the test.
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
    // Ten-second receive and send limits end a read or write on a client that stops talking; a
    // timed-out call returns a failure, and the handler gives up.
    timeval limit{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    Connection ssl;
    // ssl is null on a plain server, so these two lambdas choose between TLS and the bare socket.
    auto receive = [&](char* data, int size) {
        return ssl ? SSL_read(ssl.get(), data, size)
                   : static_cast<int>(::recv(fd, data, static_cast<size_t>(size), 0));
    };
    auto send_all = [&](std::string_view data) {
        while (!data.empty()) {
            // Writes at most 64 KiB per call because the OpenSSL sizes are int. A partial write
            // resumes where it stopped. Returns false on error or time-out.
            const int chunk = static_cast<int>(std::min<std::size_t>(data.size(), 65536));
            const int n = ssl ? SSL_write(ssl.get(), data.data(), chunk)
                              : static_cast<int>(::send(fd, data.data(), static_cast<size_t>(chunk),
                                                        MSG_NOSIGNAL));
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    };

    // An immediately invoked lambda, so every early return still reaches the cleanup after it.
    [&] {
        if (tls_ != nullptr) {
            ssl.reset(SSL_new(tls_->context.get()));
            // A failed handshake ends the connection with no response.
            if (!ssl || SSL_set_fd(ssl.get(), fd) != 1 || SSL_accept(ssl.get()) != 1) {
                ERR_clear_error();
                ssl.reset();
                return;
            }
        }
        std::string head;
        char buffer[4096];
        // Reads until the blank line that ends the head, or until at least 64 KiB are buffered.
        // Any request body is never read.
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
            const int n = receive(buffer, sizeof buffer);
            if (n <= 0) return;
            head.append(buffer, static_cast<std::size_t>(n));
        }
        // "GET /path?query HTTP/1.1"
        const std::size_t first = head.find(' ');
        // "GET /a?x=1 HTTP/1.1" gives target "/a?x=1" and path "/a". A request line without two
        // spaces gets no response.
        const std::size_t second = head.find(' ', first + 1);
        if (first == std::string::npos || second == std::string::npos) return;
        const std::string target = head.substr(first + 1, second - first - 1);
        const std::string path = target.substr(0, target.find('?'));

        Response response;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the lookup, so requests answered with 404 are recorded too. The
            // response is copied under the lock, so a concurrent serve() cannot change it while it
            // is sent.
            requests_.push_back({target, header_value(head, "User-Agent")});
            if (auto it = responses_.find(path); it != responses_.end()) {
                response = it->second;
            } else {
                response.status = 404;
                response.body = "not found";
            }
        }
        // Blocks until the destructor sets stopping_; the socket stays open meanwhile.
        auto hold = [&] {
            std::unique_lock lock(mutex_);
            stopped_.wait(lock, [&] { return stopping_; });
        };
        // before_headers: nothing is sent, and the connection is held.
        if (response.stall == Response::Stall::before_headers) return hold();

        // Every response closes the connection, so each connection carries one request.
        std::string headers = "HTTP/1.1 " + std::to_string(response.status) + " " +
                              reason_phrase(response.status) + "\r\nConnection: close\r\n";
        // With content_length false, the client learns where the body ends only from the close.
        if (response.content_length)
            headers += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (!response.location.empty()) headers += "Location: " + response.location + "\r\n";
        headers += "\r\n";
        if (!send_all(headers)) return;
        // mid_body: a 10-byte body sends 5 bytes, and the connection is held only if those were
        // sent.
        if (response.stall == Response::Stall::mid_body) {
            if (send_all(std::string_view(response.body).substr(0, response.body.size() / 2)))
                hold();
            return;
        }
        // trickle: one byte, then up to 200 ms of waiting that ends early when stopping. A 50-byte
        // body takes about 10 s.
        if (response.stall == Response::Stall::trickle) {
            for (const char byte : response.body) {
                if (!send_all(std::string_view(&byte, 1))) return;
                std::unique_lock lock(mutex_);
                if (stopped_.wait_for(lock, std::chrono::milliseconds(200),
                                      [&] { return stopping_; }))
                    return;
            }
        } else if (!send_all(response.body)) {
            return;
        }
        // The end of the body when there is no length: a clean TLS close.
        if (ssl) SSL_shutdown(ssl.get());
    }();

    // The SSL object is freed before the descriptor it uses is closed, and this thread's OpenSSL
    // error queue is cleared. The descriptor leaves open_fds_ before close, so the destructor
    // never shuts down a number the system has given to a newer socket.
    ssl.reset();
    ERR_clear_error();
    track(fd, false);
    ::close(fd);
}

// SHA-256 fills 32 of the buffer's bytes. Each byte becomes two lower-case hex digits (0x0a gives
// "0a"), so the result has 64 characters.
std::string sha256_hex(std::string_view bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), md.data(), &length, EVP_sha256(), nullptr) != 1)
        fail("cannot compute SHA-256");
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(pair, sizeof pair, "%02x", md[i]);
        hex += pair;
    }
    return hex;
}

}  // namespace kestrova::testing

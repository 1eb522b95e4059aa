#pragma once
// A small web server for tests, on 127.0.0.1 at a free port: HTTPS with a
// self-signed certificate made for it (or plain HTTP when asked), serving
// responses configured per path, each connection on a thread of its own. It
// can leave out "Content-Length", redirect, stall mid-response, or send so
// slowly that it never quite stalls, which is what a client's time-outs and size
// limits need to meet. Every request's
// target and "User-Agent" are recorded.
//
// The certificate is trusted by nothing until a test hands certificate() to the
// client it tests.

#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace kestrova::testing {

// What the server answers for one path (the request target without its query).
struct Response {
    enum class Stall {
        none,
        before_headers,  // read the request, then send nothing
        mid_body,        // send the headers and half the body, then nothing
        trickle,         // send the headers, then the body a byte every 200 ms
    };

    int status = 200;
    std::string body{};
    bool content_length = true;  // send "Content-Length"; without it the body ends at the close
    std::string location{};      // sent as "Location" when not empty
    Stall stall = Stall::none;   // a stalled connection is held until the server stops
};

// One request as the server received it.
struct ReceivedRequest {
    std::string target;  // as sent, query included
    std::string user_agent;
};

class HttpsServer {
  public:
    enum class Transport { tls, plain };

    // Makes the certificate (for tls), listens and starts serving. Throws
    // std::runtime_error when any step fails.
    explicit HttpsServer(Transport transport = Transport::tls);
    // Stops: ends stalled and open connections and joins every thread.
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    // Answers requests for `path` (e.g. "/latest.json") with `response` from now
    // on. Paths without a response get 404.
    void serve(const std::string& path, Response response);

    // "https://127.0.0.1:{port}{path}" ("http://..." for a plain server).
    std::string url(const std::string& path) const;
    // The PEM file of the server's self-signed certificate (tls only).
    const std::filesystem::path& certificate() const { return certificate_; }
    std::vector<ReceivedRequest> requests() const;

  private:
    struct Tls;

    void accept_loop();
    void handle(int fd);
    void track(int fd, bool open);

    Transport transport_;
    TempDir dir_;
    std::filesystem::path certificate_;
    Tls* tls_ = nullptr;
    int listen_fd_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, Response> responses_;
    std::vector<ReceivedRequest> requests_;
    std::vector<int> open_fds_;
    std::vector<std::thread> connections_;
    std::thread acceptor_;
};

// The SHA-256 of `bytes` in lower-case hexadecimal, for what a test serves.
std::string sha256_hex(std::string_view bytes);

}  // namespace kestrova::testing

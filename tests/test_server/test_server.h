#pragma once
// A loopback HTTPS server for tests. It makes a test CA and a server certificate for its
// host names at start (in its own temporary folder), listens on 127.0.0.1 on an ephemeral
// port and answers from routes that the test scripts. Clients reach it by name through a
// resolve list (never DNS) and trust it through the CA file:
//
//   orvane::test::TestServer server;
//   server.serve("/repos/o/r/releases/latest", {.status = 200, .headers = {{"ETag", "\"v1\""}},
//                                               .body = "{}"});
//   config.ca_file = server.ca_file().string();
//   config.resolve = server.resolve_list();
//   get(server.url(orvane::test::kApiHost, "/repos/o/r/releases/latest"));
//   server.requests();  // what arrived: method, host, target, headers, connection
//
// A route matches the request's target (path with query) exactly, else its path; a route for
// one host wins over one for every host. Unknown targets answer 404 with an empty body. A
// connection ends after its fifth request (the server library's rule) or when it waits longer
// than the options' keep-alive time for its next one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::test {

inline constexpr std::string_view kApiHost = "api.orvane.test";      // the REST API
inline constexpr std::string_view kWebHost = "web.orvane.test";      // release pages, assets
inline constexpr std::string_view kRawHost = "raw.orvane.test";      // raw files, pictures
inline constexpr std::string_view kOtherHost = "other.orvane.test";  // a foreign redirect target

// One request as the server saw it.
struct ServerRequest {
  std::string method;
  std::string host;    // the Host header without its port
  std::string target;  // path and query as sent
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;
  std::size_t connection = 0;  // the connection that carried it: 1 for the server's first, and on

  std::optional<std::string> header(std::string_view name) const;  // any letter case
};

// How a route answers.
struct Reply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string content_type = "application/octet-stream";

  bool gzip = false;               // send the body gzip-compressed with Content-Encoding: gzip
  bool ranges = false;             // answer "Range: bytes=N-" with 206 and its Content-Range
  bool no_content_length = false;  // end the body by closing the connection
  bool chunked = false;            // send the body with chunked transfer encoding
  // Close the connection after this many body bytes of the answer (the head still declares
  // the full length).
  std::optional<std::size_t> drop_after;
  // Slow bodies: bytes per write and a pause before each write.
  std::size_t chunk = 64 * 1024;
  std::chrono::milliseconds chunk_delay{0};
  // Runs when the request arrives, before the head is sent (e.g. to move a fake clock).
  std::function<void()> on_request;
  // Runs before each body write with the offset in the body (after the head was sent).
  std::function<void(std::size_t offset)> before_chunk;
};

using Handler = std::function<Reply(const ServerRequest&)>;

struct TestServerOptions {
  std::vector<std::string> hosts = {std::string(kApiHost), std::string(kWebHost), std::string(kRawHost),
                                    std::string(kOtherHost)};
  std::size_t threads = 32;
  std::uint16_t port = 0;  // 0: an ephemeral port
  int keep_alive_seconds = 2;  // how long a connection may wait for its next request
  bool expired_certificate = false;  // the server's certificate ended a day ago (its CA is valid)
};

class TestServer {
 public:
  explicit TestServer(TestServerOptions options = {});
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  std::uint16_t port() const;
  const std::filesystem::path& ca_file() const;  // PEM of the test CA
  std::vector<std::string> resolve_list() const;  // "host:port:127.0.0.1" for each host
  std::string authority(std::string_view host) const;              // "host:port"
  std::string url(std::string_view host, std::string_view target) const;  // "https://host:port/..."

  void serve(std::string target, Reply reply);                    // every host
  void serve(std::string host, std::string target, Reply reply);  // one host
  void serve(std::string target, Handler handler);
  void serve(std::string host, std::string target, Handler handler);

  std::vector<ServerRequest> requests() const;
  std::size_t count(std::string_view target) const;  // requests whose target or path matches
  void clear_requests();  // also sets bytes_sent() and connections() back to 0
  // Connections the server accepted (TCP, whether or not TLS and a request followed).
  std::size_t connections() const;
  // Bytes of the answers' heads and declared bodies as HTTP sends them (before TLS).
  std::uint64_t bytes_sent() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Makes the CA and a certificate for `hosts` (and 127.0.0.1) in `folder`: ca.pem,
// server.pem, server.key; `expired`: the server's certificate ended a day ago. Exposed for
// tests that need their own server setup.
struct TestCertificates {
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};
TestCertificates make_test_certificates(const std::filesystem::path& folder,
                                        const std::vector<std::string>& hosts, bool expired = false);

// gzip-compresses bytes (for checking encoded answers).
std::string gzip_compress(std::string_view bytes);

}  // namespace orvane::test

#include "tests/test_server/test_server.h"

#include <httplib.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <zlib.h>
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>

#include "tests/support/test_support.h"

namespace orvane::test {
namespace {

// The size check comes first so that std::equal cannot read past the end of b. The casts matter
// because std::tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error("test server: " + what); }

struct KeyDeleter {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyDeleter>;
using Cert = std::unique_ptr<X509, CertDeleter>;

// The value uses OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. Call this after the public key is set, which "hash" reads, and before signing, because
// the signature covers the extensions.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value.c_str());
  if (ext == nullptr) fail("extension " + value);
  // Position -1 appends. The certificate takes a copy, so ext still has to be freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Valid from an hour ago for a week; an expired one ended a day ago.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, long serial, bool expired = false) {
  constexpr long kDay = 24 * 3600;
  Cert cert(X509_new());
  // Versions are encoded from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Both offsets are seconds from now. Starting an hour back also suits a client whose clock is
  // slightly behind.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), expired ? -30 * kDay : -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), expired ? -kDay : 7 * kDay);
  X509_set_pubkey(cert.get(), key);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                             -1, -1, 0);
  // Without an issuer the certificate names itself, so the subject has to be filled in before this
  // line.
  X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
  return cert;
}

// Encodes into memory and leaves the file access to write_file. The writer follows OpenSSL's
// convention of returning 1 for success; anything else, or empty output, throws and writes no
// file.
void write_pem(const std::filesystem::path& path, const std::function<int(BIO*)>& writer) {
  BIO* memory = BIO_new(BIO_s_mem());
  if (memory == nullptr) fail("no memory for " + path.string());
  const int ok = writer(memory);
  char* data = nullptr;
  const long size = BIO_get_mem_data(memory, &data);
  // data points into the BIO's own buffer, so the text is copied out before BIO_free.
  const std::string text = ok == 1 && size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
  BIO_free(memory);
  if (text.empty()) fail("cannot encode " + path.string());
  write_file(path, text);
}

// OpenSSL takes file names as UTF-8 on both systems.
std::string utf8_name(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Signs with ECDSA until the signature's r and s both take the key's full length. Wine's
// chain engine (8.0) hands them to its verifier at their encoded lengths, so about one
// signature in 128 (a leading zero byte) fails there as a bad signature; Windows pads them.
void sign_full_length(X509* cert, EVP_PKEY* key, const char* what) {
  // Rounds bits up to whole bytes: a P-256 key gives (256 + 7) / 8 = 32.
  const int length = (EVP_PKEY_get_bits(key) + 7) / 8;
  for (int tries = 0; tries < 64; ++tries) {
    // ECDSA uses a fresh nonce for each signature, so another try gives other r and s values and
    // replaces the signature already in the certificate.
    if (X509_sign(cert, key, EVP_sha256()) == 0) break;
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    // d2i_ECDSA_SIG advances the pointer it is given, so it gets this local one and not
    // signature->data.
    const unsigned char* der = signature->data;
    ECDSA_SIG* parts = d2i_ECDSA_SIG(nullptr, &der, signature->length);
    if (parts == nullptr) break;
    // BN_num_bytes leaves out leading zero bytes, so an r of 31 significant bytes does not equal
    // 32 and leads to another try.
    const bool full = BN_num_bytes(ECDSA_SIG_get0_r(parts)) == length && BN_num_bytes(ECDSA_SIG_get0_s(parts)) == length;
    ECDSA_SIG_free(parts);
    if (full) return;
  }
  fail(what);
}

}  // namespace

// The CA comes first because the server certificate takes its issuer name, key identifier and
// signature from it. Only the server certificate can be expired, so a client's failure then points
// at that one and not at the CA.
TestCertificates make_test_certificates(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                                        bool expired) {
  Key ca_key(EVP_EC_gen("P-256"));
  Key server_key(EVP_EC_gen("P-256"));
  if (!ca_key || !server_key) fail("key generation");
  std::random_device random;
  // The mask keeps 31 bits, so the value is not negative even where long has 32 bits. A random
  // serial makes it unlikely that two test CAs of the same name share one.
  const long serial = static_cast<long>(random() & 0x7fffffff);

  Cert ca = make_cert(ca_key.get(), "Orvane Test CA", nullptr, serial);
  add_extension(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The server's authority key identifier is copied from this extension, so the CA must have it
  // before the server certificate is built.
  add_extension(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  sign_full_length(ca.get(), ca_key.get(), "signing the CA");

  Cert server = make_cert(server_key.get(), hosts.empty() ? "localhost" : hosts.front(), ca.get(),
                          serial + 1, expired);
  std::string names;
  for (const auto& host : hosts) names += "DNS:" + host + ",";
  names += "IP:127.0.0.1";
  add_extension(server.get(), ca.get(), NID_subject_alt_name, names);
  add_extension(server.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(server.get(), ca.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
  add_extension(server.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_extension(server.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
  // Signed with the CA's key, while the certificate carries the server's own public key.
  sign_full_length(server.get(), ca_key.get(), "signing the server certificate");

  TestCertificates out{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
  write_pem(out.ca_file, [&](BIO* b) { return PEM_write_bio_X509(b, ca.get()); });
  write_pem(out.cert_file, [&](BIO* b) { return PEM_write_bio_X509(b, server.get()); });
  write_pem(out.key_file, [&](BIO* b) {
    // The null cipher writes the key unencrypted, so the server can load it without a passphrase.
    return PEM_write_bio_PrivateKey(b, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  return out;
}

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  // 15 is the largest window, and adding 16 makes zlib write a gzip header and trailer in place of
  // its own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    fail("deflateInit2");
  }
  // The buffer is sized for the worst case because deflate is called just once; running out of
  // room would end in something other than Z_STREAM_END.
  std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())) + 32, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  // Releases zlib's state before the result is checked, so the failure path does not leak it.
  // total_out stays readable in the stream.
  deflateEnd(&stream);
  if (result != Z_STREAM_END) fail("deflate");
  out.resize(stream.total_out);
  return out;
}

// When a field occurs more than once, the first one in stored order is returned.
std::optional<std::string> ServerRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

namespace {

// Opens a loopback connection and closes it at once, sending nothing. Errors are ignored because
// the destructor calls this repeatedly until the accept loop has ended.
void wake_listener(std::uint16_t port) {
#ifdef _WIN32
  // cpp-httplib has started Winsock for the process.
  const SOCKET fd = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
  if (fd == INVALID_SOCKET) return;
#else
  // SOCK_CLOEXEC, like the no-inherit flag on Windows, keeps a process started meanwhile from
  // holding the socket open.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
#endif
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
#ifdef _WIN32
  ::closesocket(fd);
#else
  ::close(fd);
#endif
}

// The reason phrase the server library sends for the statuses routes use.
std::string_view reason_phrase(int status) {
  // Used only to count bytes in the logger when the response has no reason of its own. A status
  // not listed here adds no phrase bytes.
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    default: return "";
  }
}

// The connection the current server thread is serving (the server library serves each
// connection on one thread from its accept to its close).
thread_local std::size_t current_connection = 0;

// The server library's thread pool, numbering each accepted connection on its way in.
class CountingQueue final : public httplib::TaskQueue {
 public:
  CountingQueue(std::size_t threads, std::atomic<std::size_t>& accepted) : pool_(threads), accepted_(accepted) {}
  void enqueue(std::function<void()> fn) override {
    // The number is taken when the connection is queued, not when a pool thread becomes free, so
    // it follows the order of acceptance. The first connection gets 1.
    const std::size_t number = ++accepted_;
    pool_.enqueue([fn = std::move(fn), number] {
      current_connection = number;
      fn();
      // Pool threads are reused, so the number must not stay behind after its connection.
      current_connection = 0;
    });
  }
  void shutdown() override { pool_.shutdown(); }
  void on_idle() override { pool_.on_idle(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<std::size_t>& accepted_;
};

}  // namespace

// Lives on the heap at a fixed address, because the handler, the logger and the accept thread keep
// a raw pointer to it. folder is declared first and so removed last, after the server that was set
// up from its files.
struct TestServer::State {
  TempDir folder;
  TestServerOptions options;
  TestCertificates certificates;
  std::unique_ptr<httplib::SSLServer> server;
  std::thread thread;
  std::uint16_t port = 0;
  std::atomic<bool> stopping{false};
  std::atomic<bool> listening_ended{false};
  // Atomic because the queue increments it without taking the mutex. It is never reset, which
  // keeps connection numbers unique for the server's lifetime.
  std::atomic<std::size_t> accepted{0};

  // Guards routes, seen, sent and accepted_at_clear. It is not recursive, so no code that holds it
  // may call find.
  mutable std::mutex mutex;
  using Route = std::function<std::shared_ptr<const Reply>(const ServerRequest&)>;
  std::map<std::pair<std::string, std::string>, Route> routes;  // (host or "", target)
  std::vector<ServerRequest> seen;
  std::uint64_t sent = 0;
  std::size_t accepted_at_clear = 0;

  // Tries the full target before the bare path, and the request's host before the empty one. For
  // "/a?x=1" an every-host route for "/a?x=1" therefore wins over a one-host route for "/a". The
  // route is returned as a copy so that it runs without the lock, and a handler may call serve()
  // or requests().
  std::optional<Route> find(const ServerRequest& request) const {
    std::lock_guard lock(mutex);
    for (const auto& key : {std::pair{request.host, request.target}, std::pair{std::string(), request.target},
                            std::pair{request.host, request.path}, std::pair{std::string(), request.path}}) {
      if (auto it = routes.find(key); it != routes.end()) return it->second;
    }
    return std::nullopt;
  }

  void handle(const httplib::Request& in, httplib::Response& out);
};

void TestServer::State::handle(const httplib::Request& in, httplib::Response& out) {
  // The server library would answer ranges itself; the routes decide instead.
  const_cast<httplib::Request&>(in).ranges.clear();

  ServerRequest request;
  request.method = in.method;
  request.target = in.target;
  request.path = in.path;
  for (const auto& [key, value] : in.headers) request.headers.emplace_back(key, value);
  // Valid because the library calls this handler on the thread that serves the connection.
  request.connection = current_connection;
  request.host = in.get_header_value("Host");
  // "api.orvane.test:40123" becomes "api.orvane.test", the form in which routes name hosts.
  if (const auto colon = request.host.rfind(':'); colon != std::string::npos) request.host.resize(colon);
  {
    // Recorded before the lookup, so requests that end in 404 are listed too. The lock ends with
    // this block because find takes it again.
    std::lock_guard lock(mutex);
    seen.push_back(request);
  }

  const auto handler = find(request);
  if (!handler) {
    out.status = 404;
    out.set_content("", "text/plain");
    return;
  }
  const std::shared_ptr<const Reply> reply = (*handler)(request);
  if (reply->on_request) reply->on_request();

  // Static replies are shared between requests, so large bodies are never copied.
  std::shared_ptr<const std::string> body =
      reply->gzip ? std::make_shared<const std::string>(gzip_compress(reply->body))
                  : std::shared_ptr<const std::string>(reply, &reply->body);
  // Counts in the body as sent, so with gzip a range refers to the compressed bytes.
  std::size_t offset = 0;
  int status = reply->status;
  if (reply->ranges) {
    const auto range = request.header("Range");
    // Only the open-ended form is honoured; "bytes=0-99" gets the whole body with the route's own
    // status.
    if (range && range->starts_with("bytes=") && range->ends_with("-")) {
      // Strips the six characters of "bytes=" and the final dash: "bytes=100-" has 10 characters,
      // so 3 are kept, "100". With a body of 1000 bytes the answer is "bytes 100-999/1000" and 900
      // bytes follow.
      const auto start = std::stoull(range->substr(6, range->size() - 7));
      if (start < body->size()) {
        offset = static_cast<std::size_t>(start);
        status = 206;
        out.set_header("Content-Range",
                       "bytes " + std::to_string(offset) + "-" + std::to_string(body->size() - 1) + "/" +
                           std::to_string(body->size()));
      } else {
        status = 416;
        body = std::make_shared<const std::string>();
      }
    }
  }
  out.status = status;
  for (const auto& [key, value] : reply->headers) out.set_header(key, value);
  if (reply->gzip) out.set_header("Content-Encoding", "gzip");

  // Cannot wrap around, since offset stays 0 unless it was found to be below the body's size.
  const std::size_t length = body->size() - offset;
  // The library calls this again and again, with at as the number of body bytes already written;
  // returning false breaks off the connection. It runs after handle has returned, so reply and
  // body are captured by value to keep them alive.
  auto write_part = [this, reply, body, offset, length](std::size_t at, httplib::DataSink& sink) {
    // Lets the destructor finish without waiting for the rest of a slow body.
    if (stopping) return false;
    // Checked before the normal end, so a chunked body dropped exactly at its length never gets
    // its closing chunk.
    if (reply->drop_after && at >= *reply->drop_after) return false;
    if (at >= length) {
      sink.done();
      return true;
    }
    // Here at counts from the first byte sent, so a range answer also starts at 0.
    if (reply->before_chunk) reply->before_chunk(at);
    if (reply->chunk_delay.count() > 0) std::this_thread::sleep_for(reply->chunk_delay);
    std::size_t n = std::min(reply->chunk, length - at);
    // With drop_after 1000 and a 64 KiB chunk the first write is cut to 1000 bytes, and the next
    // call ends the connection.
    if (reply->drop_after) n = std::min(n, *reply->drop_after - at);
    return sink.write(body->data() + offset + at, n);
  };
  // An empty body of known length needs no provider, so before_chunk, chunk_delay and drop_after
  // have no effect on it. The 416 answer normally goes this way.
  if (length == 0 && !reply->no_content_length && !reply->chunked) {
    out.set_content("", reply->content_type);
    return;
  }
  if (reply->no_content_length || reply->chunked) {
    // If both flags are set, chunked wins. The cast picks one overload of set_content_provider,
    // since its bare name would be ambiguous here.
    const auto provide = reply->chunked ? &httplib::Response::set_chunked_content_provider
                                        : static_cast<void (httplib::Response::*)(
                                              const std::string&, httplib::ContentProviderWithoutLength,
                                              httplib::ContentProviderResourceReleaser)>(
                                              &httplib::Response::set_content_provider);
    (out.*provide)(reply->content_type,
                   [write_part](std::size_t at, httplib::DataSink& sink) { return write_part(at, sink); }, nullptr);
  } else {
    // Declares the full length even when drop_after will cut the body short.
    out.set_content_provider(length, reply->content_type,
                             [write_part](std::size_t at, std::size_t, httplib::DataSink& sink) {
                               return write_part(at, sink);
                             });
  }
}

// Every check that can fail comes before the thread starts. A throwing constructor does not run
// the destructor, so nothing would join a thread started earlier.
TestServer::TestServer(TestServerOptions options) : state_(std::make_unique<State>()) {
  state_->options = std::move(options);
  state_->certificates = make_test_certificates(state_->folder.path(), state_->options.hosts,
                                                 state_->options.expired_certificate);
  state_->server = std::make_unique<httplib::SSLServer>(utf8_name(state_->certificates.cert_file).c_str(),
                                                        utf8_name(state_->certificates.key_file).c_str());
  if (!state_->server->is_valid()) fail("the TLS server did not start");
  const auto threads = state_->options.threads;
  auto* accepted = &state_->accepted;
  // The library owns the queue this returns and deletes it when listening ends.
  state_->server->new_task_queue = [threads, accepted] { return new CountingQueue(threads, *accepted); };
  state_->server->set_keep_alive_timeout(state_->options.keep_alive_seconds);
  // Accepted sockets inherit it. With Nagle's rule the first answer on a new TLS connection
  // now and then waited about 40 ms behind the session tickets for the client's delayed ACK.
  state_->server->set_tcp_nodelay(true);
  auto* state = state_.get();
  // The pattern matches any path. The library sends HEAD to the same handlers; other methods do
  // not reach handle and are not recorded.
  state_->server->Get(".*", [state](const httplib::Request& in, httplib::Response& out) { state->handle(in, out); });
  state_->server->set_logger([state](const httplib::Request&, const httplib::Response& out) {
    // "HTTP/1.1 200 OK\r\n", the fields, the blank line, the body.
    std::uint64_t n = 17 + (out.reason.empty() ? reason_phrase(out.status) : out.reason).size();
    for (const auto& [key, value] : out.headers) n += key.size() + 2 + value.size() + 2;
    // Streamed bodies leave out.body empty, so the declared length is used: a dropped body counts
    // in full, a chunked one adds nothing.
    n += out.body.empty() ? out.content_length_ : out.body.size();
    std::lock_guard lock(state->mutex);
    state->sent += n;
  });
  const int port = state_->options.port == 0 ? state_->server->bind_to_any_port("127.0.0.1")
                  : state_->server->bind_to_port("127.0.0.1", state_->options.port) ? state_->options.port
                                                                                       : -1;
  // Both ways of binding report failure as a value that is not positive, which must be caught
  // before the narrowing cast.
  if (port <= 0) fail("no port");
  state_->port = static_cast<std::uint16_t>(port);
  state_->thread = std::thread([state] {
    // Blocks until the server stops; the flag set afterwards tells the destructor that no more
    // waking is needed.
    state->server->listen_after_bind();
    state->listening_ended = true;
  });
  // stop() is a no-op until the accept loop runs, so a server destroyed at once would hang.
  while (!state_->server->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TestServer::~TestServer() {
  // Set before stop() so that bodies still being written give up at their next part.
  state_->stopping = true;
  state_->server->stop();
  // The accept loop can miss the stop while it sits in accept() on a server that never had a
  // connection; a throwaway connection wakes it. Bounded: at most about two seconds.
  for (int i = 0; i < 400 && !state_->listening_ended; ++i) {
    wake_listener(state_->port);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // State is destroyed right after this, so the thread must have ended; destroying a joinable
  // std::thread would also terminate the process.
  if (state_->thread.joinable()) state_->thread.join();
}

std::uint16_t TestServer::port() const { return state_->port; }
const std::filesystem::path& TestServer::ca_file() const { return state_->certificates.ca_file; }

std::vector<std::string> TestServer::resolve_list() const {
  std::vector<std::string> out;
  for (const auto& host : state_->options.hosts) out.push_back(host + ":" + std::to_string(state_->port) + ":127.0.0.1");
  return out;
}

std::string TestServer::authority(std::string_view host) const {
  return std::string(host) + ":" + std::to_string(state_->port);
}

std::string TestServer::url(std::string_view host, std::string_view target) const {
  return "https://" + authority(host) + std::string(target);
}

void TestServer::serve(std::string target, Reply reply) { serve(std::string(), std::move(target), std::move(reply)); }

// Replaces an earlier route for the same host and target. Requests already being answered keep the
// old Reply through their shared pointer.
void TestServer::serve(std::string host, std::string target, Reply reply) {
  auto shared = std::make_shared<const Reply>(std::move(reply));
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(host), std::move(target)}] = [shared](const ServerRequest&) { return shared; };
}

void TestServer::serve(std::string target, Handler handler) {
  serve(std::string(), std::move(target), std::move(handler));
}

// The handler runs once per matching request, outside the lock and possibly on several threads at
// once, so state it shares needs its own protection.
void TestServer::serve(std::string host, std::string target, Handler handler) {
  std::lock_guard lock(state_->mutex);
  state_->routes[{std::move(host), std::move(target)}] = [handler = std::move(handler)](const ServerRequest& r) {
    return std::make_shared<const Reply>(handler(r));
  };
}

std::vector<ServerRequest> TestServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->seen;
}

std::size_t TestServer::count(std::string_view target) const {
  std::lock_guard lock(state_->mutex);
  // Counts across all hosts. A request for "/a?x=1" matches both "/a" and "/a?x=1".
  return static_cast<std::size_t>(std::count_if(state_->seen.begin(), state_->seen.end(), [&](const ServerRequest& r) {
    return r.target == target || r.path == target;
  }));
}

// The logger adds an answer only after writing it, so a client may have read an answer that is not
// in the total yet.
std::uint64_t TestServer::bytes_sent() const {
  std::lock_guard lock(state_->mutex);
  return state_->sent;
}

void TestServer::clear_requests() {
  std::lock_guard lock(state_->mutex);
  state_->sent = 0;
  state_->seen.clear();
  // Stores a baseline instead of resetting the counter: with 4 accepted now and 7 later,
  // connections() returns 3. A connection opened earlier and reused afterwards is not counted
  // again.
  state_->accepted_at_clear = state_->accepted;
}

std::size_t TestServer::connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted - state_->accepted_at_clear;
}

}  // namespace orvane::test

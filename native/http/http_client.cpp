#include "native/http/http_client.h"

#include "native/core/ascii_case.h"
#include "native/core/utf8.h"
#include "platform/trusted_roots.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <mutex>

namespace orvane::http {

struct AgentShared {
  std::optional<Proxy> proxy;
  std::optional<std::string> ca_file;  // given to the TLS library, where it judges chains
  // Where the system judges chains (Windows): the judge OpenSSL hands every server's chain to,
  // or why there is none (a CA file that could not be read), which fails every exchange.
  std::shared_ptr<const platform::ChainVerifier> verifier;
  std::optional<std::string> verifier_failure;
  curl_slist* resolve = nullptr;
  std::shared_ptr<Clock> clock;

  AgentShared() = default;
  AgentShared(const AgentShared&) = delete;
  AgentShared& operator=(const AgentShared&) = delete;
  ~AgentShared() { curl_slist_free_all(resolve); }
};

namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kMaxIdleHandles = 8;
constexpr std::size_t kMaxOriginsPerHandle = 8;
// The most of an unwanted body (a redirect's, a discarded one) read to keep its connection.
constexpr std::size_t kMaxDiscardedBody = 64 * 1024;

// The text of the last chain the system refused on this thread. libcurl runs a transfer on its
// caller's thread, and its own text would name only the code OpenSSL was given.
thread_local std::optional<std::string> refused_chain_text;

}  // namespace

std::string chain_refusal_text(const platform::ChainRefusal& refusal, std::string_view host) {
  using platform::ChainProblem;
  // OpenSSL's and libcurl's own sentences where the fault is one OpenSSL knows, so that a
  // fault reads the same on both systems.
  switch (refusal.problem) {
    case ChainProblem::UnknownIssuer: return "SSL certificate problem: unable to get local issuer certificate";
    case ChainProblem::UntrustedRoot: return "SSL certificate problem: the chain ends in a root that is not trusted";
    case ChainProblem::Distrusted: return "SSL certificate problem: the system distrusts a certificate of the chain";
    case ChainProblem::Expired: return "SSL certificate problem: certificate has expired";
    case ChainProblem::NotYetValid: return "SSL certificate problem: certificate is not yet valid";
    case ChainProblem::Revoked: return "SSL certificate problem: certificate revoked";
    case ChainProblem::WrongUsage: return "SSL certificate problem: unsupported certificate purpose";
    case ChainProblem::BadSignature: return "SSL certificate problem: certificate signature failure";
    case ChainProblem::NameMismatch:
      return fmt::format("SSL: no alternative certificate subject name matches target host name '{}'", host);
    case ChainProblem::Other: break;
  }
  return fmt::format("SSL certificate problem: the system refused the certificate (0x{:08X})", refusal.code);
}

namespace {

std::optional<std::string> der_of(X509* certificate) {
  const int length = i2d_X509(certificate, nullptr);
  if (length <= 0) return std::nullopt;
  std::string der(static_cast<std::size_t>(length), '\0');
  auto* out = reinterpret_cast<unsigned char*>(der.data());
  if (i2d_X509(certificate, &out) != length) return std::nullopt;
  return der;
}

// OpenSSL's chain check, replaced: the server's certificate and the others it sent go to the
// system's judge, with the name the connection asked for (its SNI; none for an address,
// which libcurl's own name check still covers).
int verify_by_system(X509_STORE_CTX* store, void* verifier) {
  try {
    std::vector<std::string> chain;
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (auto der = leaf != nullptr ? der_of(leaf) : std::nullopt) chain.push_back(std::move(*der));
    STACK_OF(X509)* sent = X509_STORE_CTX_get0_untrusted(store);
    for (int i = 0; !chain.empty() && i < sk_X509_num(sent); ++i) {
      X509* certificate = sk_X509_value(sent, i);
      if (X509_cmp(certificate, leaf) == 0) continue;
      if (auto der = der_of(certificate)) chain.push_back(std::move(*der));
    }
    const auto* ssl = static_cast<const SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const char* name = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
    const std::string host = name != nullptr ? name : "";
    if (chain.empty()) {
      refused_chain_text = "SSL certificate problem: the server sent no readable certificate";
    } else if (auto verdict = static_cast<const platform::ChainVerifier*>(verifier)->verify(chain, host); !verdict) {
      refused_chain_text = "SSL certificate problem: " + platform::os_error_text(verdict.error());
    } else if (*verdict) {
      refused_chain_text = chain_refusal_text(**verdict, host);
    } else {
      return 1;
    }
  } catch (...) {
    refused_chain_text = "SSL certificate problem: the chain could not be checked";
  }
  X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
  return 0;
}

// libcurl calls this for every new TLS connection, to the server and to an https:// proxy.
CURLcode hand_chains_to_system(CURL*, void* ssl_ctx, void* verifier) {
  SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(ssl_ctx), verify_by_system, verifier);
  return CURLE_OK;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string describe(Milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

bool is_credential_header(std::string_view name) {
  return equals_ignoring_ascii_case(name, "authorization") || equals_ignoring_ascii_case(name, "proxy-authorization") ||
         equals_ignoring_ascii_case(name, "cookie");
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// "scheme://host:port" of a URL, as libcurl's connection cache tells hosts apart; empty when
// the URL does not parse.
std::string origin_of(const std::string& url) {
  CURLU* parsed = curl_url();
  if (parsed == nullptr) return {};
  std::string origin;
  if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
    char* scheme = nullptr;
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(parsed, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK) {
      origin = ascii_lowercase(fmt::format("{}://{}:{}", scheme, host, port));
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(parsed);
  return origin;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Transfer {
  const AgentLimits* limits = nullptr;
  const ExchangeHandlers* handlers = nullptr;
  Clock* clock = nullptr;
  bool head_request = false;  // HEAD: no answer has a body
  bool decodes = false;       // libcurl undoes a content encoding, so body bytes are not wire bytes
  ExchangeTimes times;
  ResponseHead head;
  bool in_head = true;        // still reading header lines of this hop
  bool final_answer = false;  // the head was handed to the caller
  bool redirect = false;      // this hop's answer is a redirect to follow
  bool stopped = false;       // a handler asked to stop (or discard): the answer stands
  bool discarding = false;    // reading an unwanted body to keep the connection
  std::size_t discarded = 0;  // bytes of a redirect's or a discarded body
  std::uint64_t body_bytes = 0;             // of the final answer, as handed to the handler
  std::optional<std::uint64_t> body_length;  // declared by the final answer's head, in wire bytes
  std::optional<std::string> limit_failure;
  std::exception_ptr error;   // a handler threw; rethrown after libcurl has returned

  void start_hop() {
    head = ResponseHead{};
    in_head = true;
    final_answer = false;
    redirect = false;
    discarding = false;
    discarded = 0;
    body_bytes = 0;
    body_length.reset();
    times.connected.reset();
    times.head_done.reset();
  }

  // The body length the head declares (none for a chunked or close-delimited body), 0 for
  // answers that never have a body.
  std::optional<std::uint64_t> declared_length() const {
    const long status = head.status;
    if (head_request || status == 204 || status == 304 || (status >= 100 && status < 200)) return 0;
    if (head.header("transfer-encoding")) return std::nullopt;
    const auto length = head.header("content-length");
    if (!length) return std::nullopt;
    return parse_unsigned(*length);
  }
  // The whole body has been handed over (known only when the bytes are the wire's).
  bool body_complete() const {
    if (!body_length) return false;
    const bool encoded = decodes && head.header("content-encoding").has_value();
    return !encoded && body_bytes == *body_length;
  }
};

// Header lines and the head handler. A handler's Stop at a head after which nothing is to be
// read lets libcurl end the transfer as usual: an aborted transfer always closes its
// connection, so a 304 or a HEAD would otherwise cost the next request a new one.
std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  std::string_view line(data, length);
  try {
    if (line.starts_with("HTTP/")) {  // a status line starts every (interim or final) answer
      t.head = ResponseHead{};
      t.in_head = true;
      const auto blank = line.find(' ');
      long status = 0;
      if (blank != std::string_view::npos) {
        for (std::size_t i = blank + 1; i < line.size() && i < blank + 4; ++i) {
          if (line[i] < '0' || line[i] > '9') break;
          status = status * 10 + (line[i] - '0');
        }
      }
      t.head.status = status;
      return length;
    }
    if (!t.in_head) return length;  // trailers
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      if (t.head.status >= 100 && t.head.status < 200) return length;  // interim answer
      t.in_head = false;
      t.times.head_done = t.clock->now();
      if (t.limits->follow_redirects && is_redirect_status(t.head.status) && t.head.header("location")) {
        t.redirect = true;
        return length;
      }
      t.final_answer = true;
      t.body_length = t.declared_length();
      const Flow flow = t.handlers->on_head ? t.handlers->on_head(t.head) : Flow::Continue;
      if (flow == Flow::Continue) return length;
      t.stopped = true;
      if (t.body_length == 0u) return length;  // nothing follows the head
      if (flow == Flow::Discard && t.body_length && *t.body_length <= kMaxDiscardedBody) {
        t.discarding = true;
        return length;
      }
      return 0;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !t.head.headers.empty()) {
      auto& last = t.head.headers.back().value;  // an obsolete folded continuation
      last += ' ';
      last += std::string(trim(line));
      return length;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return length;
    t.head.headers.push_back({std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1)))});
    return length;
  } catch (...) {
    t.error = std::current_exception();
    return 0;
  }
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (t.redirect || t.discarding) {
    t.discarded += length;
    return t.discarded > kMaxDiscardedBody ? 0 : length;
  }
  if (!t.final_answer || t.stopped) return length;
  try {
    if (!t.handlers->on_body) return length;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    t.body_bytes += length;
    for (std::size_t offset = 0; offset < length; offset += kChunk) {
      const auto piece = std::min(kChunk, length - offset);
      if (t.handlers->on_body({bytes + offset, piece}) != Flow::Continue) {
        t.stopped = true;
        // The last bytes of the body: libcurl has nothing left to read and keeps the connection.
        return offset + piece == length && t.body_complete() ? length : 0;
      }
    }
    return length;
  } catch (...) {
    t.error = std::current_exception();
    return 0;
  }
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (auto passed = passed_limit(*t.limits, t.times, t.clock->now())) {
    t.limit_failure = std::move(*passed);
    return 1;
  }
  return 0;
}

int on_prerequest(void* user, char*, char*, int, int) {
  auto& t = *static_cast<Transfer*>(user);
  t.times.connected = t.clock->now();
  return CURL_PREREQFUNC_OK;
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

}  // namespace

// ----- header and number helpers -----

bool is_usable_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 0x20 && b <= 0x7E);
  });
}

std::optional<std::string_view> ResponseHead::header(std::string_view name) const {
  for (const auto& field : headers) {
    if (equals_ignoring_ascii_case(field.name, name)) {
      if (!is_usable_header_value(field.value)) return std::nullopt;
      return std::string_view(field.value);
    }
  }
  return std::nullopt;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  const auto magnitude = parse_unsigned(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

std::optional<std::string> passed_limit(const AgentLimits& limits, const ExchangeTimes& times,
                                        Clock::Instant now) {
  if (!times.connected && limits.connect && now - times.start > *limits.connect) {
    return "connecting took longer than " + describe(*limits.connect);
  }
  if (times.connected && !times.head_done && limits.head && now - *times.connected > *limits.head) {
    return "the answer head took longer than " + describe(*limits.head);
  }
  if (times.head_done && limits.body && now - *times.head_done > *limits.body) {
    return "the answer body took longer than " + describe(*limits.body);
  }
  if (limits.whole && now - times.start > *limits.whole) {
    return "the exchange took longer than " + describe(*limits.whole);
  }
  return std::nullopt;
}

std::optional<std::string> bearer_token_from(const std::optional<std::string>& value) {
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  const auto trimmed = trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

EnvReader machine_environment(platform::Machine machine) {
  return [machine = std::move(machine)](std::string_view name) { return machine.environment_variable(name); };
}

// ----- agents -----

// The agent's handles. Connections live in libcurl's connection cache of each handle (a cache
// shared between handles is not safe across threads in libcurl), so an idle handle is picked by
// the hosts it has talked to: the next request to a host finds its kept connection on any
// thread. TLS sessions are shared by all of the agent's handles through a libcurl share, so a
// new connection to a host already seen resumes its session.
struct Agent::Pool {
  struct Idle {
    CURL* handle;
    std::vector<std::string> origins;  // of its recent exchanges, newest last
  };

  std::mutex mutex;
  std::vector<Idle> idle;  // newest last
  CURLSH* share = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> share_locks;

  Pool() {
    share = curl_share_init();
    if (share == nullptr) return;
    curl_share_setopt(share, CURLSHOPT_LOCKFUNC, lock_share);
    curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, unlock_share);
    curl_share_setopt(share, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Pool() {
    for (auto& entry : idle) curl_easy_cleanup(entry.handle);
    if (share != nullptr) curl_share_cleanup(share);
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  static void lock_share(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    const auto index = static_cast<std::size_t>(data);
    if (index < CURL_LOCK_DATA_LAST) static_cast<Pool*>(user)->share_locks[index].lock();
  }
  static void unlock_share(CURL*, curl_lock_data data, void* user) {
    const auto index = static_cast<std::size_t>(data);
    if (index < CURL_LOCK_DATA_LAST) static_cast<Pool*>(user)->share_locks[index].unlock();
  }

  // The newest idle handle that has talked to `origin`, else the newest, else a new one.
  Idle acquire(const std::string& origin) {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto pick = std::find_if(idle.rbegin(), idle.rend(), [&](const Idle& entry) {
          return std::find(entry.origins.begin(), entry.origins.end(), origin) != entry.origins.end();
        });
        const auto at = pick == idle.rend() ? idle.end() - 1 : std::next(pick).base();
        Idle entry = std::move(*at);
        idle.erase(at);
        return entry;
      }
    }
    return Idle{curl_easy_init(), {}};
  }
  void release(Idle entry) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(std::move(entry));
        return;
      }
    }
    curl_easy_cleanup(entry.handle);
  }
};

void remember_origin(std::vector<std::string>& origins, std::string origin) {
  if (origin.empty()) return;
  origins.erase(std::remove(origins.begin(), origins.end(), origin), origins.end());
  origins.push_back(std::move(origin));
  if (origins.size() > kMaxOriginsPerHandle) origins.erase(origins.begin());
}

Agent::Agent(std::string name, AgentLimits limits, std::shared_ptr<const AgentShared> shared)
    : name_(std::move(name)), limits_(limits), shared_(std::move(shared)), pool_(std::make_unique<Pool>()) {}

Agent::~Agent() = default;

tl::expected<ResponseHead, TransportFailure> Agent::exchange(const Request& request,
                                                             const ExchangeHandlers& handlers) const {
  struct Held {
    Pool& pool;
    Pool::Idle entry;
    ~Held() {
      if (entry.handle != nullptr) pool.release(std::move(entry));
    }
  } held{*pool_, pool_->acquire(origin_of(request.url))};
  CURL* handle = held.entry.handle;
  if (handle == nullptr) return tl::make_unexpected(TransportFailure{"couldn't start an HTTP transfer", false});
  if (shared_->verifier_failure) return tl::make_unexpected(TransportFailure{*shared_->verifier_failure, false});

  Transfer t;
  t.limits = &limits_;
  t.handlers = &handlers;
  t.clock = shared_->clock.get();
  t.times.start = t.clock->now();
  t.head_request = request.method == Request::Method::Head;

  const bool own_encoding = std::any_of(request.headers.begin(), request.headers.end(), [](const HeaderField& h) {
    return equals_ignoring_ascii_case(h.name, "accept-encoding");
  });
  t.decodes = request.decode_gzip && !own_encoding;
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    t.start_hop();
    curl_easy_reset(handle);
    if (pool_->share != nullptr) curl_easy_setopt(handle, CURLOPT_SHARE, pool_->share);
    remember_origin(held.entry.origins, origin_of(url));
    char error_text[CURL_ERROR_SIZE] = {};

    // A redirect never carries credentials to the next address; the rest of the request's
    // headers go with every hop, so a byte range still asks for the rest of an asset whose
    // address redirects to another host.
    Slist headers;
    for (const auto& field : request.headers) {
      if (hop > 0 && is_credential_header(field.name)) continue;
      // A line break in a value would start another header (the entity tag comes back from
      // the cache file); refuse it. libcurl sends an empty value only in its "Name;" form.
      if (field.value.find_first_of("\r\n", 0, 3) != std::string::npos ||
          field.name.find_first_of(":\r\n", 0, 4) != std::string::npos) {
        return tl::make_unexpected(TransportFailure{"a request header holds a line break", false});
      }
      const auto line = field.value.empty() ? field.name + ";" : field.name + ": " + field.value;
      auto* grown = curl_slist_append(headers.get(), line.c_str());
      if (grown == nullptr) return tl::make_unexpected(TransportFailure{"out of memory", false});
      headers.release();
      headers.reset(grown);
    }

    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, std::string(kUserAgent).c_str());
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (shared_->ca_file) curl_easy_setopt(handle, CURLOPT_CAINFO, shared_->ca_file->c_str());
    if (shared_->verifier) {
      // OpenSSL still makes the connection; the system judges the server's and an https://
      // proxy's chain alike (libcurl's context callback serves both).
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_FUNCTION, hand_chains_to_system);
      curl_easy_setopt(handle, CURLOPT_SSL_CTX_DATA, const_cast<platform::ChainVerifier*>(shared_->verifier.get()));
    }
    if (shared_->resolve) curl_easy_setopt(handle, CURLOPT_RESOLVE, shared_->resolve);
    if (shared_->proxy) {
      const auto proxy_url = shared_->proxy->url();
      const auto bypass = shared_->proxy->bypass_list();
      curl_easy_setopt(handle, CURLOPT_PROXY, proxy_url.c_str());
      curl_easy_setopt(handle, CURLOPT_NOPROXY, bypass.c_str());
    } else {
      curl_easy_setopt(handle, CURLOPT_PROXY, "");  // the decision is ours, not the environment's
    }
    curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
    if (t.decodes) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
    if (request.method == Request::Method::Head) curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
    if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    // libcurl's own limits stand behind ours, which follow the injected clock.
    if (limits_.connect) curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect->count()));
    if (limits_.whole) curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.whole->count()));
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header_line);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body_bytes);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, on_prerequest);
    curl_easy_setopt(handle, CURLOPT_PREREQDATA, &t);

    refused_chain_text.reset();
    const CURLcode code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (t.error) std::rethrow_exception(t.error);

    // A redirect whose body was too long to read ends in a write error; it is followed all the same.
    if (t.redirect && (code == CURLE_OK || code == CURLE_WRITE_ERROR)) {
      if (hop + 1 > kMaxRedirects) {
        return tl::make_unexpected(
            TransportFailure{fmt::format("too many redirects (more than {})", kMaxRedirects), false});
      }
      char* next = nullptr;
      if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &next) != CURLE_OK || next == nullptr) {
        return tl::make_unexpected(TransportFailure{"a redirect without a usable location", false});
      }
      url = next;
      continue;
    }
    if (code == CURLE_OK) {
      if (!t.final_answer) return tl::make_unexpected(TransportFailure{"the server sent no answer head", false});
      return std::move(t.head);
    }
    if (t.stopped) return std::move(t.head);  // also when reading a discarded body failed
    if (code == CURLE_ABORTED_BY_CALLBACK && t.limit_failure) {
      return tl::make_unexpected(TransportFailure{*t.limit_failure, t.final_answer});
    }
    if (refused_chain_text) return tl::make_unexpected(TransportFailure{*std::exchange(refused_chain_text, {}), false});
    std::string message = error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code);
    while (!message.empty() && is_space(message.back())) message.pop_back();
    return tl::make_unexpected(TransportFailure{std::move(message), t.final_answer});
  }
}

tl::expected<BufferedAnswer, std::string> Agent::fetch(const Request& request, const BodyLimit& limit) const {
  BufferedAnswer answer;
  std::uint64_t wanted = 0;
  ExchangeHandlers handlers;
  handlers.on_head = [&](const ResponseHead& head) {
    answer.head = head;
    wanted = limit ? limit(head) : 0;
    return wanted == 0 ? Flow::Discard : Flow::Continue;
  };
  handlers.on_body = [&](std::span<const std::uint8_t> bytes) {
    const auto room = wanted - answer.body.size();
    const auto take = std::min<std::uint64_t>(room, bytes.size());
    answer.body.append(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(take));
    return answer.body.size() >= wanted ? Flow::Stop : Flow::Continue;
  };
  auto result = exchange(request, handlers);
  if (!result) {
    if (!result.error().head_received) return tl::make_unexpected(std::move(result.error().message));
    answer.body_failure = std::move(result.error().message);
    return answer;
  }
  answer.head = std::move(*result);
  return answer;
}

// ----- the client -----

HttpClient::HttpClient(HttpClientConfig config) : hosts_(std::move(config.hosts)) {
  init_curl_once();
  if (!config.env) config.env = [](std::string_view) { return std::optional<std::string>(); };
  if (!config.internet_settings) config.internet_settings = current_user_internet_settings();
  clock_ = config.clock ? config.clock : system_clock();

  proxy_ = system_proxy(config.env, config.internet_settings);

  auto shared = std::make_shared<AgentShared>();
  shared->proxy = proxy_;
  // Who judges certificates: OpenSSL with Debian's files (or the CA file) by itself; on
  // Windows the system, with its own roots or the CA file's alone.
  if (platform::trusted_roots() == platform::TrustedRoots::SystemVerifier) {
    if (!config.ca_file) {
      shared->verifier = platform::system_chain_verifier();
    } else if (auto trusting = platform::chain_verifier_trusting(*config.ca_file)) {
      shared->verifier = std::move(*trusting);
    } else {
      shared->verifier_failure = "the CA file could not be read: " + platform::os_error_text(trusting.error());
    }
    if (!shared->verifier && !shared->verifier_failure) shared->verifier_failure = "no certificate verifier";
  } else {
    shared->ca_file = config.ca_file;
  }
  for (const auto& entry : config.resolve) {
    auto* grown = curl_slist_append(shared->resolve, entry.c_str());
    if (grown != nullptr) shared->resolve = grown;
  }
  shared->clock = clock_;

  using std::chrono::seconds;
  api_agent_ = std::make_unique<Agent>("api", AgentLimits{.whole = seconds(20)}, shared);
  feed_agent_ = std::make_unique<Agent>("feed", AgentLimits{.whole = seconds(10), .connect = seconds(5)}, shared);
  probe_agent_ = std::make_unique<Agent>("probe", AgentLimits{.whole = seconds(20), .follow_redirects = false}, shared);
  download_agent_ = std::make_unique<Agent>(
      "download", AgentLimits{.connect = seconds(20), .head = seconds(60), .body = seconds(300)}, shared);

  bearer_token_ = bearer_token_from(config.env(kTokenVariable));
}

HttpClient::~HttpClient() = default;


std::unique_ptr<HttpClient> new_http_client(HttpClientConfig config) {
  return std::make_unique<HttpClient>(std::move(config));
}

}  // namespace orvane::http

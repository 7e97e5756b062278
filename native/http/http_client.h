#pragma once
// The one HTTP client of the process: four agents over libcurl, each with its own limits, its
// own handles (whose libcurl connection caches keep the connections alive between requests)
// and its own TLS session cache, one proxy decision for all of them, and the optional bearer
// token for the code-hosting REST API.
//
// Certificates are always verified (peer and host name) by the system's rules
// (platform/trusted_roots.h): on Debian OpenSSL checks them against Debian's files, on Windows
// Windows' chain engine judges every chain OpenSSL receives. Tests hand in their own CA file,
// trusted alone, and a resolve list that maps their host names to the loopback address.

#include "native/http/clock.h"
#include "native/http/proxy.h"
#include "platform/machine.h"
#include "platform/trusted_roots.h"

#include "native/core/expected.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::http {

inline constexpr std::string_view kUserAgent = "Orvane/0.1.0";
inline constexpr std::string_view kTokenVariable = "ORVANE_GITHUB_TOKEN";
inline constexpr int kMaxRedirects = 10;

// Host names of the code-hosting service. A host may carry a port ("api.example.test:4431"),
// which tests use; the REST API base is "https://" + api_host + "/".
struct ServiceHosts {
  std::string api_host = "api.github.com";
  std::string web_host = "github.com";
  std::string raw_host = "raw.githubusercontent.com";

  std::string api_base() const { return "https://" + api_host + "/"; }
  std::string web_origin() const { return "https://" + web_host; }
};

// Reads one environment variable; nullopt when it is not set.
using EnvReader = std::function<std::optional<std::string>(std::string_view name)>;
// The machine's Windows environment (Machine::environment_variable).
EnvReader machine_environment(platform::Machine machine);

// What the client is built from. The defaults are the production ones.
struct HttpClientConfig {
  ServiceHosts hosts;
  EnvReader env;                             // none: no variable is set
  OpenInternetSettings internet_settings;    // default: the current user's registry key
  std::shared_ptr<Clock> clock;              // default: the system clocks
  std::optional<std::string> ca_file;        // tests only: host path of the CAs to trust instead
  std::vector<std::string> resolve;          // tests only: "host:port:address" entries
};

using Milliseconds = std::chrono::milliseconds;

// The limits of one agent; nullopt is no limit.
struct AgentLimits {
  std::optional<Milliseconds> whole;    // from resolving the name to the last body byte
  std::optional<Milliseconds> connect;  // opening the connection, TLS handshake included
  std::optional<Milliseconds> head;     // request sent to the end of the answer head
  std::optional<Milliseconds> body;     // end of the head to the last body byte
  bool follow_redirects = true;
};

struct HeaderField {
  std::string name;
  std::string value;
};

struct Request {
  enum class Method { Get, Head };
  Method method = Method::Get;
  std::string url;
  std::vector<HeaderField> headers;  // in the order sent
  // Decode a gzip body. Off when the request sets its own Accept-Encoding.
  bool decode_gzip = true;
};

// The status line and headers of the final answer (after any redirects the agent followed).
struct ResponseHead {
  long status = 0;
  std::vector<HeaderField> headers;  // in the order received, values trimmed of blanks

  // The first header of that name (any letter case) whose value is usable: every byte
  // visible ASCII or a tab. An unusable value counts as absent.
  std::optional<std::string_view> header(std::string_view name) const;
};

// What a body or head handler asks of the transfer.
//   Continue: go on.
//   Stop: end the transfer now. Its connection is closed, unless nothing of the answer was
//     left to read (a head without a body, or a stop at the last byte of a body of declared
//     length): then the transfer ends as usual and the connection stays for the next request.
//   Discard (from the head handler; the body handler's Discard is a Stop): the body is not
//     wanted. A short one (a declared length of at most 64 KiB) is read and dropped so that
//     the connection stays; any other ends the transfer as Stop does. The answer stands even
//     when that reading fails.
enum class Flow { Continue, Stop, Discard };

struct ExchangeHandlers {
  std::function<Flow(const ResponseHead&)> on_head;         // once, before any body byte
  std::function<Flow(std::span<const std::uint8_t>)> on_body;  // each chunk, at most 64 KiB
};

struct TransportFailure {
  std::string message;
  bool head_received = false;  // true: the failure cut the body short
};

struct AgentShared;  // what the four agents share: proxy, trust, resolve list, clock

// An answer read into memory with a limit on the body.
struct BufferedAnswer {
  ResponseHead head;
  std::string body;                        // at most the limit asked for
  std::optional<std::string> body_failure;  // the reader's failure text
};

// Decides, from the head, how many body bytes to read (0: none).
using BodyLimit = std::function<std::uint64_t(const ResponseHead&)>;

class Agent {
 public:
  Agent(std::string name, AgentLimits limits, std::shared_ptr<const AgentShared> shared);
  ~Agent();
  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;

  const std::string& name() const { return name_; }
  const AgentLimits& limits() const { return limits_; }

  // One exchange. Answers of every status are answers; only the transport fails. A handler's
  // Stop or Discard ends the transfer early and is not a failure.
  tl::expected<ResponseHead, TransportFailure> exchange(const Request& request,
                                                        const ExchangeHandlers& handlers) const;

  // One exchange with the body read into memory, stopping at the limit the head asks for. A
  // limit of 0 discards the body (Flow::Discard).
  tl::expected<BufferedAnswer, std::string> fetch(const Request& request,
                                                  const BodyLimit& limit) const;

 private:
  struct Pool;
  std::string name_;
  AgentLimits limits_;
  std::shared_ptr<const AgentShared> shared_;
  std::unique_ptr<Pool> pool_;
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientConfig config);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  const std::optional<std::string>& bearer_token() const { return bearer_token_; }
  const Agent& api_agent() const { return *api_agent_; }
  const Agent& feed_agent() const { return *feed_agent_; }
  const Agent& probe_agent() const { return *probe_agent_; }
  const Agent& download_agent() const { return *download_agent_; }

  const ServiceHosts& hosts() const { return hosts_; }
  const std::optional<Proxy>& proxy() const { return proxy_; }
  Clock& clock() const { return *clock_; }

 private:
  std::optional<std::string> bearer_token_;
  std::unique_ptr<Agent> api_agent_;
  std::unique_ptr<Agent> feed_agent_;
  std::unique_ptr<Agent> probe_agent_;
  std::unique_ptr<Agent> download_agent_;
  ServiceHosts hosts_;
  std::optional<Proxy> proxy_;
  std::shared_ptr<Clock> clock_;
};

// A client: the system proxy, the token from `config.env`, the system certificates.
std::unique_ptr<HttpClient> new_http_client(HttpClientConfig config);

// The token rule: absent, not valid UTF-8, or blank after trimming means no token.
std::optional<std::string> bearer_token_from(const std::optional<std::string>& value);

// The limit check of one exchange, kept apart from libcurl so it can be tested on its own.
// Times are those of the agent's clock; nullopt means the phase has not been reached.
struct ExchangeTimes {
  Clock::Instant start;
  std::optional<Clock::Instant> connected;  // request about to be sent
  std::optional<Clock::Instant> head_done;
};
// The failure text of the first limit that `now` has passed, if any.
std::optional<std::string> passed_limit(const AgentLimits& limits, const ExchangeTimes& times,
                                        Clock::Instant now);

// The failure text of a chain the system refused (on Windows) for `host`.
std::string chain_refusal_text(const platform::ChainRefusal& refusal, std::string_view host);

// Shared helpers of the request and download code.
bool is_usable_header_value(std::string_view value);
// Decimal with an optional "+" ("-" too for the signed form); nullopt when unusable.
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);
std::string_view trim(std::string_view text);

}  // namespace orvane::http

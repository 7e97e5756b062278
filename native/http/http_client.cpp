#include "native/http/http_client.h"

#include "native/core/utf8.h"
#include "platform/trusted_roots.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace orvane::http {

struct AgentShared {
  std::optional<Proxy> proxy;
  std::optional<std::string> ca_file;
  bool system_store = false;  // no CA file: the roots of the system's certificate store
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
constexpr std::size_t kMaxRedirectBody = 64 * 1024;

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string describe(Milliseconds limit) {
  if (limit.count() % 1000 == 0) return fmt::format("{} s", limit.count() / 1000);
  return fmt::format("{} ms", limit.count());
}

bool is_credential_header(std::string_view name) {
  return iequals(name, "authorization") || iequals(name, "proxy-authorization") || iequals(name, "cookie");
}

bool is_redirect_status(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The state of one exchange, shared with libcurl's callbacks.
struct Transfer {
  const AgentLimits* limits = nullptr;
  const ExchangeHandlers* handlers = nullptr;
  Clock* clock = nullptr;
  ExchangeTimes times;
  ResponseHead head;
  bool in_head = true;        // still reading header lines of this hop
  bool final_answer = false;  // the head was handed to the caller
  bool redirect = false;      // this hop's answer is a redirect to follow
  bool stopped = false;       // a handler asked to stop
  std::size_t redirect_body = 0;
  std::optional<std::string> limit_failure;
  std::exception_ptr error;   // a handler threw; rethrown after libcurl has returned

  void start_hop() {
    head = ResponseHead{};
    in_head = true;
    final_answer = false;
    redirect = false;
    redirect_body = 0;
    times.connected.reset();
    times.head_done.reset();
  }
};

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
      if (t.handlers->on_head && t.handlers->on_head(t.head) == Flow::Stop) {
        t.stopped = true;
        return 0;
      }
      return length;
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
  if (t.redirect) {
    t.redirect_body += length;
    return t.redirect_body > kMaxRedirectBody ? 0 : length;
  }
  if (!t.final_answer) return length;
  try {
    if (!t.handlers->on_body) return length;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    for (std::size_t offset = 0; offset < length; offset += kChunk) {
      const auto piece = std::min(kChunk, length - offset);
      if (t.handlers->on_body({bytes + offset, piece}) == Flow::Stop) {
        t.stopped = true;
        return 0;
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
    if (iequals(field.name, name)) {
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

struct Agent::Pool {
  std::mutex mutex;
  std::vector<CURL*> idle;

  ~Pool() {
    for (auto* handle : idle) curl_easy_cleanup(handle);
  }
  CURL* acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        auto* handle = idle.back();
        idle.pop_back();
        return handle;
      }
    }
    return curl_easy_init();
  }
  void release(CURL* handle) {
    {
      std::lock_guard lock(mutex);
      if (idle.size() < kMaxIdleHandles) {
        idle.push_back(handle);
        return;
      }
    }
    curl_easy_cleanup(handle);
  }
};

Agent::Agent(std::string name, AgentLimits limits, std::shared_ptr<const AgentShared> shared)
    : name_(std::move(name)), limits_(limits), shared_(std::move(shared)), pool_(std::make_unique<Pool>()) {}

Agent::~Agent() = default;

tl::expected<ResponseHead, TransportFailure> Agent::exchange(const Request& request,
                                                             const ExchangeHandlers& handlers) const {
  CURL* handle = pool_->acquire();
  if (handle == nullptr) return tl::make_unexpected(TransportFailure{"couldn't start an HTTP transfer", false});
  struct Release {
    Pool& pool;
    CURL* handle;
    ~Release() { pool.release(handle); }
  } release{*pool_, handle};

  Transfer t;
  t.limits = &limits_;
  t.handlers = &handlers;
  t.clock = shared_->clock.get();
  t.times.start = t.clock->now();

  const bool own_encoding = std::any_of(request.headers.begin(), request.headers.end(),
                                        [](const HeaderField& h) { return iequals(h.name, "accept-encoding"); });
  std::string url = request.url;
  for (int hop = 0;; ++hop) {
    t.start_hop();
    curl_easy_reset(handle);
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
    if (shared_->system_store) {
      // An https:// proxy's certificate is checked against the same roots.
      curl_easy_setopt(handle, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
      curl_easy_setopt(handle, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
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
    if (request.decode_gzip && !own_encoding) curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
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

    const CURLcode code = curl_easy_perform(handle);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    if (t.error) std::rethrow_exception(t.error);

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
    if (t.stopped) return std::move(t.head);
    if (code == CURLE_ABORTED_BY_CALLBACK && t.limit_failure) {
      return tl::make_unexpected(TransportFailure{*t.limit_failure, t.final_answer});
    }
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
    return wanted == 0 ? Flow::Stop : Flow::Continue;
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
  shared->ca_file = config.ca_file;
  // Where the system keeps its roots: OpenSSL finds Debian's files by itself, Windows' store
  // only when libcurl is asked to read it.
  shared->system_store = !config.ca_file && platform::trusted_roots() == platform::TrustedRoots::SystemStore;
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

#pragma once
// The request operations on the code-hosting service, apart from artifact downloads. Each
// sends one request through its agent and returns a small value in which every failure is a
// one-line message naming at most the address's authority. None of them retries.

#include "native/http/http_client.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace orvane::http {

inline constexpr std::uint64_t kTextAnswerCap = 4194304;  // 4 MiB

// The answer of a REST request.
struct ApiAnswer {
  struct Fresh {
    std::string body;
    std::optional<std::string> etag;
    bool operator==(const Fresh&) const = default;
  };
  struct NotModified {
    bool operator==(const NotModified&) const = default;
  };
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };
  struct RateLimited {
    std::optional<std::int64_t> reset_at;  // unix seconds
    bool operator==(const RateLimited&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  std::variant<Fresh, NotModified, NotFound, RateLimited, Failed> value;

  template <typename T>
  const T* get() const { return std::get_if<T>(&value); }
  bool operator==(const ApiAnswer&) const = default;
};

struct JsonFetchError {
  std::string message;
  std::optional<std::int64_t> retry_after;
  bool too_many_requests = false;
  bool operator==(const JsonFetchError&) const = default;
};

// GET through the API agent with the REST headers; the bearer token only to the REST API base.
ApiAnswer github_api_get(const HttpClient& client, std::string_view url,
                         const std::optional<std::string>& etag = std::nullopt);

// GET of the release-info feed through the feed agent.
tl::expected<std::string, JsonFetchError> get_json_with_retry_after(const HttpClient& client,
                                                                    std::string_view url);

// A release web page: its text; nullopt for 404 ("not found"); or a message.
tl::expected<std::optional<std::string>, std::string> get_release_page(const HttpClient& client,
                                                                       std::string_view url);

// A small file of at most `cap` bytes; nullopt for 404 ("not found"); or a message.
tl::expected<std::optional<std::vector<std::uint8_t>>, std::string> get_bounded(const HttpClient& client,
                                                                                std::string_view url,
                                                                                std::uint64_t cap);

// HEAD through the probe agent, which follows no redirects: the location of a 3xx answer
// exactly as sent; nullopt for a 3xx without one and for 404; or a message.
tl::expected<std::optional<std::string>, std::string> probe_redirect(const HttpClient& client,
                                                                     std::string_view url);

// The body of an answer read with a limit of kTextAnswerCap + 1 bytes, as text or a message.
tl::expected<std::string, std::string> read_body_text(const BufferedAnswer& answer);
// Reads at most kTextAnswerCap + 1 bytes for a 200 answer and none for any other.
std::uint64_t text_body_limit(const ResponseHead& head);

// The authority of a URL, for messages: never a path, a query or a token.
std::string_view split_url_authority(std::string_view url);

// The rate-limit rule of a 403 or 429 REST answer at `now` (unix seconds).
ApiAnswer rate_limit_answer(const ResponseHead& head, std::int64_t now);

}  // namespace orvane::http

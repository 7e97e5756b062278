/*
 * Sends the program's small GET and HEAD requests and sorts the outcomes into values callers can
 * act on. Each request function picks one of the client's agents and sets the body limit from the
 * answer head, so bodies of unwanted statuses are not kept. The status is judged before the body
 * is looked at. Limits lie one byte above the cap, which tells a body that just fits from one that
 * is too long. Nothing is remembered between calls.
 */
#include "native/http/requests.h"

#include "native/core/utf8.h"

#include <fmt/format.h>

#include <limits>

namespace orvane::http {
namespace {

Request get(std::string_view url, std::vector<HeaderField> headers = {}) {
  Request request;
  request.url = std::string(url);
  request.headers = std::move(headers);
  return request;
}

// Absent, unusable and non-numeric values all give nullopt, so a Retry-After written as an HTTP
// date counts as absent.
std::optional<std::int64_t> signed_header(const ResponseHead& head, std::string_view name) {
  const auto value = head.header(name);
  if (!value) return std::nullopt;
  return parse_signed(trim(*value));
}

std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  // Signed overflow is undefined, so the test is rearranged to avoid the addition it guards. A
  // server may send a huge Retry-After; the sum then sticks at the largest value.
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

}  // namespace

std::string_view split_url_authority(std::string_view url) {
  const auto scheme_end = url.find("://");
  // Text without a scheme comes back whole. The functions below use the result only in failure
  // texts.
  if (scheme_end == std::string_view::npos) return url;
  auto rest = url.substr(scheme_end + 3);
  auto end = rest.find('/');
  const auto second = rest.find("://");
  if (second != std::string_view::npos && (end == std::string_view::npos || second < end)) end = second;
  return rest.substr(0, end);
}

std::uint64_t text_body_limit(const ResponseHead& head) {
  // The extra byte lets read_body_text notice an oversized body. Zero makes fetch discard the
  // body.
  return head.status == 200 ? kTextAnswerCap + 1 : 0;
}

tl::expected<std::string, std::string> read_body_text(const BufferedAnswer& answer) {
  // Comes first because a failed body is only a fragment, and judging its encoding or size would
  // hide the real cause.
  if (answer.body_failure) return tl::make_unexpected(*answer.body_failure);
  if (!is_valid_utf8(answer.body)) return tl::make_unexpected(std::string("stream did not contain valid UTF-8"));
  if (answer.body.size() > kTextAnswerCap) {
    return tl::make_unexpected(fmt::format("the answer is larger than {} bytes", kTextAnswerCap));
  }
  return answer.body;
}

ApiAnswer rate_limit_answer(const ResponseHead& head, std::int64_t now) {
  const auto remaining = head.header("x-ratelimit-remaining");
  const bool exhausted = remaining && trim(*remaining) == "0";
  const auto reset = signed_header(head, "x-ratelimit-reset");
  auto retry_after = signed_header(head, "retry-after");
  std::optional<std::int64_t> retry_time;
  // Retry-After is relative while the reset header is an absolute time, so it is turned into a
  // point in time before the two are compared. A negative delay counts as zero.
  if (retry_after) retry_time = saturating_add(now, *retry_after < 0 ? 0 : *retry_after);

  using Limited = ApiAnswer::RateLimited;
  if (exhausted) {
    // The later time wins, so that neither wait is cut short: with now 1000, Retry-After 30 and
    // reset 1100, the result is 1100, not 1030.
    if (retry_time && reset) return {Limited{*retry_time < *reset ? *reset : *retry_time}};
    if (retry_time) return {Limited{retry_time}};
    if (reset) return {Limited{reset}};
    return {Limited{std::nullopt}};
  }
  // The quota is not used up here, so the reset time is ignored and Retry-After alone marks a
  // limit. A 429 without it gets a wait of 60 seconds; a 403 without it is an ordinary refusal.
  if (retry_time) return {Limited{retry_time}};
  if (head.status == 429) return {Limited{saturating_add(now, 60)}};
  return {ApiAnswer::Failed{fmt::format("GitHub refused the request (HTTP {})", head.status)}};
}

ApiAnswer github_api_get(const HttpClient& client, std::string_view url, const std::optional<std::string>& etag) {
  std::vector<HeaderField> headers = {{"Accept", "application/vnd.github+json"},
                                      {"X-GitHub-Api-Version", "2022-11-28"}};
  if (etag) headers.push_back({"If-None-Match", *etag});
  // The token goes only to URLs under the API base. The base's closing slash matters: without it,
  // a host that merely begins with the API host's name would match too.
  if (client.bearer_token() && url.starts_with(client.hosts().api_base())) {
    headers.push_back({"Authorization", "Bearer " + *client.bearer_token()});
  }
  auto answer = client.api_agent().fetch(get(url, std::move(headers)), text_body_limit);
  if (!answer) return {ApiAnswer::Failed{fmt::format("couldn't reach GitHub ({})", answer.error())}};

  const auto& head = answer->head;
  switch (head.status) {
    case 200: {
      std::optional<std::string> tag;
      // header() returns a view into the answer, so the tag is copied to outlive it.
      if (auto value = head.header("etag")) tag = std::string(*value);
      auto text = read_body_text(*answer);
      if (!text) return {ApiAnswer::Failed{fmt::format("unreadable answer from GitHub ({})", text.error())}};
      return {ApiAnswer::Fresh{std::move(*text), std::move(tag)}};
    }
    case 304:
      return {ApiAnswer::NotModified{}};
    case 404:
      return {ApiAnswer::NotFound{}};
    case 403:
    case 429:
      // Uses Unix seconds because the reset header counts in them.
      return rate_limit_answer(head, client.clock().unix_seconds());
    default:
      return {ApiAnswer::Failed{fmt::format("GitHub answered HTTP {}", head.status)}};
  }
}

tl::expected<std::string, JsonFetchError> get_json_with_retry_after(const HttpClient& client, std::string_view url) {
  const auto authority = split_url_authority(url);
  auto answer = client.feed_agent().fetch(get(url, {{"Accept", "application/json"}}), text_body_limit);
  if (!answer) {
    return tl::make_unexpected(
        JsonFetchError{fmt::format("couldn't reach {} ({})", authority, answer.error()), std::nullopt, false});
  }
  // Passed on as the raw number of seconds, not as a point in time, and only for statuses other
  // than 200. Transport failures and unreadable bodies carry no delay.
  const auto retry_after = signed_header(answer->head, "retry-after");
  if (answer->head.status == 200) {
    auto text = read_body_text(*answer);
    if (!text) {
      return tl::make_unexpected(JsonFetchError{fmt::format("unreadable answer ({})", text.error()), std::nullopt, false});
    }
    return std::move(*text);
  }
  // The last field is true for 429 alone, so callers can tell rate limiting from other refusals
  // that also name a delay.
  return tl::make_unexpected(JsonFetchError{fmt::format("{} answered HTTP {}", authority, answer->head.status),
                                            retry_after, answer->head.status == 429});
}

tl::expected<std::optional<std::string>, std::string> get_release_page(const HttpClient& client,
                                                                       std::string_view url) {
  const auto authority = split_url_authority(url);
  auto answer = client.api_agent().fetch(get(url), text_body_limit);
  if (!answer) return tl::make_unexpected(fmt::format("couldn't reach {} ({})", authority, answer.error()));
  if (answer->head.status == 200) {
    auto text = read_body_text(*answer);
    if (!text) return tl::make_unexpected(fmt::format("unreadable answer ({})", text.error()));
    return std::optional<std::string>(std::move(*text));
  }
  // A missing page is a success holding an empty optional, distinct from an empty page, which
  // holds an empty string.
  if (answer->head.status == 404) return std::optional<std::string>();
  return tl::make_unexpected(fmt::format("{} answered HTTP {}", authority, answer->head.status));
}

tl::expected<std::optional<std::vector<std::uint8_t>>, std::string> get_bounded(const HttpClient& client,
                                                                                std::string_view url,
                                                                                std::uint64_t cap) {
  const auto authority = split_url_authority(url);
  const auto too_large = [&] { return fmt::format("{} sent more than {} bytes", authority, cap); };
  // Needed because a limit of 0 leaves an empty body, which would otherwise pass for a successful
  // empty answer.
  bool declared_too_large = false;
  auto answer = client.api_agent().fetch(get(url), [&](const ResponseHead& head) -> std::uint64_t {
    if (head.status != 200) return 0;
    if (const auto length = head.header("content-length")) {
      // A length that cannot be read is ignored; the limit on the bytes received still applies.
      const auto declared = parse_unsigned(*length);
      if (declared && *declared > cap) {
        declared_too_large = true;  // refused before any body byte is read
        return 0;
      }
    }
    // With a cap of 100 up to 101 bytes are read, and the 101st proves the excess. At the largest
    // value, adding one would wrap to 0 and discard the body.
    return cap == std::numeric_limits<std::uint64_t>::max() ? cap : cap + 1;
  });
  if (!answer) return tl::make_unexpected(fmt::format("couldn't reach {} ({})", authority, answer.error()));
  if (answer->head.status == 404) return std::optional<std::vector<std::uint8_t>>();
  if (answer->head.status != 200) {
    return tl::make_unexpected(fmt::format("{} answered HTTP {}", authority, answer->head.status));
  }
  if (declared_too_large) return tl::make_unexpected(too_large());
  if (answer->body_failure) return tl::make_unexpected(fmt::format("unreadable answer ({})", *answer->body_failure));
  // Catches bodies that declared no usable length, such as chunked ones.
  if (answer->body.size() > cap) return tl::make_unexpected(too_large());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer->body.data());
  return std::optional<std::vector<std::uint8_t>>(std::vector<std::uint8_t>(bytes, bytes + answer->body.size()));
}

tl::expected<std::optional<std::string>, std::string> probe_redirect(const HttpClient& client, std::string_view url) {
  const auto authority = split_url_authority(url);
  Request request = get(url);
  request.method = Request::Method::Head;
  // Works only with an agent that hands redirects back, since the target is read from the final
  // head.
  auto answer = client.probe_agent().fetch(request, [](const ResponseHead&) -> std::uint64_t { return 0; });
  if (!answer) return tl::make_unexpected(fmt::format("couldn't reach {} ({})", authority, answer.error()));
  const auto status = answer->head.status;
  if (status >= 300 && status <= 399) {
    // Returned as the server sent it, so it may be relative. A redirect without a usable Location
    // and a 404 both give an empty optional, while any other status, 200 included, is a failure.
    if (auto location = answer->head.header("location")) return std::optional<std::string>(std::string(*location));
    return std::optional<std::string>();
  }
  if (status == 404) return std::optional<std::string>();
  return tl::make_unexpected(fmt::format("{} answered HTTP {}", authority, status));
}

}  // namespace orvane::http

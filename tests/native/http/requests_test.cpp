/*
 * Calls the rate-limit rule and the URL splitter directly with tables of inputs, and drives the
 * other request functions through a client against a test server. Each server test registers its
 * routes first, then sends requests, then compares the typed results and, where headers matter,
 * the requests that the server recorded. GitHub API calls fold each outcome into one ApiAnswer.
 * Release pages, bounded files and redirect probes return a value or an error instead, and treat a
 * 404 as a success without content.
 */
#include "native/http/requests.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/core/log.h"
#include "tests/native/http/http_test_support.h"
#include "tests/support/log_capture.h"

namespace orvane::http {
namespace {

using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr std::int64_t kNow = FakeClock::kUnixStart;
constexpr const char* kToken = "ghp_s3cr3tTOKEN";

ResponseHead head_of(long status, std::vector<HeaderField> headers) {
  ResponseHead head;
  head.status = status;
  head.headers = std::move(headers);
  return head;
}

// A remaining count of exactly 0, after trimming, means limited until the later of the reset time
// and now plus Retry-After, or without a time when neither can be used. If the count isn't 0, a
// usable Retry-After still means limited. With neither, a 429 waits 60 seconds and a 403 is an
// ordinary failure. Zero is matched as text, so 00 doesn't count, nor does a 0 followed by a
// non-ASCII space.
TEST(RateLimitRule, Table) {
  using Limited = ApiAnswer::RateLimited;
  using Failed = ApiAnswer::Failed;
  const auto later = kNow + 1000;
  struct Case {
    const char* name;
    ResponseHead head;
    ApiAnswer answer;
  };
  // Rows two and three cover both sides of the maximum: a reset at +1000 beats a wait of 30, while
  // a reset at +10 loses to it and gives kNow + 30. Retry-After is read as a signed integer: +7
  // adds seven, -5 is clamped to kNow, and the largest 64-bit value stays at the maximum instead
  // of wrapping when kNow is added. An HTTP date isn't parsed, so that 429 gets the 60-second
  // default.
  const std::vector<Case> cases = {
      {"exhausted, reset", head_of(403, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", std::to_string(later)}}),
       {Limited{later}}},
      {"exhausted, retry before reset",
       head_of(403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(later)}, {"Retry-After", "30"}}),
       {Limited{later}}},
      {"exhausted, retry after reset",
       head_of(403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", std::to_string(kNow + 10)}, {"retry-after", "30"}}),
       {Limited{kNow + 30}}},
      {"exhausted, retry only", head_of(429, {{"x-ratelimit-remaining", " 0 "}, {"retry-after", "+7"}}), {Limited{kNow + 7}}},
      {"exhausted, nothing else", head_of(403, {{"x-ratelimit-remaining", "0"}}), {Limited{std::nullopt}}},
      {"exhausted, unusable reset", head_of(403, {{"x-ratelimit-remaining", "0"}, {"x-ratelimit-reset", "soon"}}),
       {Limited{std::nullopt}}},
      {"two zeros are not exhausted", head_of(403, {{"x-ratelimit-remaining", "00"}}),
       {Failed{"GitHub refused the request (HTTP 403)"}}},
      {"remaining, retry-after", head_of(403, {{"x-ratelimit-remaining", "12"}, {"retry-after", "5"}}), {Limited{kNow + 5}}},
      {"remaining 403", head_of(403, {{"x-ratelimit-remaining", "12"}}), {Failed{"GitHub refused the request (HTTP 403)"}}},
      {"remaining 429", head_of(429, {{"x-ratelimit-remaining", "12"}}), {Limited{kNow + 60}}},
      {"bare 429", head_of(429, {}), {Limited{kNow + 60}}},
      {"negative retry-after", head_of(429, {{"retry-after", "-5"}}), {Limited{kNow}}},
      {"HTTP-date retry-after", head_of(429, {{"retry-after", "Wed, 21 Oct 2015 07:28:00 GMT"}}), {Limited{kNow + 60}}},
      {"saturating retry", head_of(429, {{"retry-after", "9223372036854775807"}}),
       {Limited{std::numeric_limits<std::int64_t>::max()}}},
      {"non-ASCII header", head_of(403, {{"x-ratelimit-remaining", "0\xc2\xa0"}}),
       {Failed{"GitHub refused the request (HTTP 403)"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(rate_limit_answer(c.head, kNow), c.answer) << c.name;
}

// The authority is what follows the first "://", up to the next slash, with the port kept. A
// second "://" ends it before the colon, so the third row gives a.example without a trailing
// colon. Input without a scheme comes back whole, path included.
TEST(SplitUrlAuthority, Table) {
  EXPECT_EQ(split_url_authority("https://api.example.com/repos/x?token=1"), "api.example.com");
  EXPECT_EQ(split_url_authority("https://host:8443"), "host:8443");
  EXPECT_EQ(split_url_authority("https://a.example://b/c"), "a.example");
  EXPECT_EQ(split_url_authority("no-scheme/path"), "no-scheme/path");
}

// Gives each test its own server, clock and client, so routes and recorded requests don't carry
// over. Member order matters: the client's initializer reads server and clock, so both must be
// declared before it, and destruction in reverse order ends the client while the server still
// exists.
class RequestsTest : public ::testing::Test {
 protected:
  test::TestServer server;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  // The token is set with a space before it and a newline after it, while the Authorization check
  // further down expects it bare, so this also covers trimming.
  std::unique_ptr<HttpClient> client = new_http_client(testing::server_config(server, clock, {{"ORVANE_GITHUB_TOKEN", std::string(" ") + kToken + "\n"}}));

  std::string api(std::string_view path) const { return server.url(test::kApiHost, path); }
  std::string web(std::string_view path) const { return server.url(test::kWebHost, path); }
};

// Maps HTTP status and body to ApiAnswer. A 200 becomes Fresh only if the body fits the cap and is
// valid UTF-8. The cap is inclusive: /exact is accepted and /huge, one byte longer, is refused.
TEST_F(RequestsTest, RestAnswersByStatus) {
  server.serve("/fresh", test::Reply{.headers = {{"ETag", "W/\"abc\""}}, .body = "{\"a\":1}"});
  server.serve("/untagged", test::Reply{.body = "[]"});
  server.serve("/same", test::Reply{.status = 304});
  server.serve("/none", test::Reply{.status = 404, .body = "{}"});
  server.serve("/boom", test::Reply{.status = 500});
  server.serve("/limited", test::Reply{.status = 403, .headers = {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset", "1700000500"}}});
  server.serve("/huge", test::Reply{.body = std::string(kTextAnswerCap + 1, 'x')});
  server.serve("/exact", test::Reply{.body = std::string(kTextAnswerCap, 'x')});
  server.serve("/binary", test::Reply{.body = "\xff\xfe"});

  EXPECT_EQ(github_api_get(*client, api("/fresh")), (ApiAnswer{ApiAnswer::Fresh{"{\"a\":1}", "W/\"abc\""}}));
  EXPECT_EQ(github_api_get(*client, api("/untagged")), (ApiAnswer{ApiAnswer::Fresh{"[]", std::nullopt}}));
  EXPECT_EQ(github_api_get(*client, api("/same"), "W/\"abc\""), ApiAnswer{ApiAnswer::NotModified{}});
  EXPECT_EQ(github_api_get(*client, api("/none")), ApiAnswer{ApiAnswer::NotFound{}});
  EXPECT_EQ(github_api_get(*client, api("/boom")), (ApiAnswer{ApiAnswer::Failed{"GitHub answered HTTP 500"}}));
  EXPECT_EQ(github_api_get(*client, api("/limited")), (ApiAnswer{ApiAnswer::RateLimited{1700000500}}));
  EXPECT_EQ(github_api_get(*client, api("/huge")),
            (ApiAnswer{ApiAnswer::Failed{"unreadable answer from GitHub (the answer is larger than 4194304 bytes)"}}));
  ASSERT_TRUE(github_api_get(*client, api("/exact")).get<ApiAnswer::Fresh>());
  EXPECT_EQ(github_api_get(*client, api("/binary")),
            (ApiAnswer{ApiAnswer::Failed{"unreadable answer from GitHub (stream did not contain valid UTF-8)"}}));

  // No status arrives here, since the connection to port 1 is meant to fail. The reason in
  // brackets can vary, so only the fixed start of the message is compared.
  const auto failed = github_api_get(*client, "https://api.orvane.test:1/x");
  ASSERT_TRUE(failed.get<ApiAnswer::Failed>());
  EXPECT_THAT(failed.get<ApiAnswer::Failed>()->message, ::testing::StartsWith("couldn't reach GitHub ("));
}

// The tag must come back byte for byte, with its W/ prefix and quotes. The handler answers 304 for
// that exact text and a full body for anything else, so a trimmed or requoted tag would show up as
// a second Fresh.
TEST_F(RequestsTest, ConditionalRequestsSendTheStoredTagExactly) {
  server.serve("/latest", [](const test::ServerRequest& r) {
    if (r.header("If-None-Match") == "W/\"v1\"") return test::Reply{.status = 304};
    return test::Reply{.headers = {{"ETag", "W/\"v1\""}}, .body = "{}"};
  });
  const auto first = github_api_get(*client, api("/latest"));
  ASSERT_TRUE(first.get<ApiAnswer::Fresh>());
  const auto second = github_api_get(*client, api("/latest"), first.get<ApiAnswer::Fresh>()->etag);
  EXPECT_EQ(second, ApiAnswer{ApiAnswer::NotModified{}});

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("If-None-Match"), std::nullopt);
  EXPECT_EQ(requests[1].header("Accept"), "application/vnd.github+json");
  EXPECT_EQ(requests[1].header("X-GitHub-Api-Version"), "2022-11-28");
}

TEST_F(RequestsTest, GzipAnswersAreDecoded) {
  server.serve("/packed", test::Reply{.body = "{\"tag_name\":\"v1.2.3\"}", .gzip = true});
  EXPECT_EQ(github_api_get(*client, api("/packed")), (ApiAnswer{ApiAnswer::Fresh{"{\"tag_name\":\"v1.2.3\"}", std::nullopt}}));
  EXPECT_THAT(server.requests()[0].header("Accept-Encoding").value_or(""), HasSubstr("gzip"));
}

// The token depends on the call as well as the host. Only the first hop of github_api_get to the
// API host carries it. It is absent for the web host, for both redirect targets, even the one on
// the API host, and for get_release_page, although that asks the API host too.
TEST_F(RequestsTest, TheTokenGoesOnlyToTheRestApiHost) {
  // Has to exist before the first request, or records logged by the earlier requests would escape
  // the check at the end.
  test::LogCapture logger;
  server.serve(test::kApiHost.data(), "/api", test::Reply{.body = "{}"});
  server.serve(test::kWebHost.data(), "/web", test::Reply{.body = "{}"});
  // A redirect from the API host to another host, and one back to the API host itself.
  server.serve(test::kApiHost.data(), "/away", test::Reply{.status = 302, .headers = {{"Location", server.url(test::kOtherHost, "/landing")}}});
  server.serve(test::kApiHost.data(), "/around", test::Reply{.status = 307, .headers = {{"Location", "/api"}}});
  server.serve(test::kOtherHost.data(), "/landing", test::Reply{.body = "{}"});
  server.serve(test::kApiHost.data(), "/denied", test::Reply{.status = 401});

  EXPECT_TRUE(github_api_get(*client, api("/api")).get<ApiAnswer::Fresh>());
  EXPECT_TRUE(github_api_get(*client, web("/web")).get<ApiAnswer::Fresh>());
  EXPECT_TRUE(github_api_get(*client, api("/away")).get<ApiAnswer::Fresh>());
  EXPECT_TRUE(github_api_get(*client, api("/around")).get<ApiAnswer::Fresh>());
  EXPECT_TRUE(get_release_page(*client, api("/api")));
  const auto denied = github_api_get(*client, api("/denied"));

  std::vector<std::string> with_token;
  for (const auto& r : server.requests()) {
    if (auto auth = r.header("Authorization")) {
      EXPECT_EQ(*auth, std::string("Bearer ") + kToken);
      with_token.push_back(r.host + r.target);
    }
  }
  // /api is requested three times (directly, after /around, and as a release page) but is listed
  // once, for the direct call. ElementsAre also fixes order and count, so one more request with
  // the token fails the test.
  EXPECT_THAT(with_token, ::testing::ElementsAre("api.orvane.test/api", "api.orvane.test/away", "api.orvane.test/around",
                                                 "api.orvane.test/denied"));
  ASSERT_TRUE(denied.get<ApiAnswer::Failed>());
  EXPECT_THAT(denied.get<ApiAnswer::Failed>()->message, Not(HasSubstr(kToken)));
  for (const auto& record : logger.records()) EXPECT_THAT(record.message, Not(HasSubstr(kToken)));
}

// The error carries the message, the parsed Retry-After and a flag that is true for the 429 and
// false for the 503. The number is passed on unclamped: -3 stays -3, where the rate-limit rule
// would turn it into now. Text that isn't a number gives no value, and neither does an unreadable
// body, even when the answer has a Retry-After of 9.
TEST_F(RequestsTest, FeedRequests) {
  server.serve("/feed.json", test::Reply{.body = "{\"notices\":[]}"});
  server.serve("/busy", test::Reply{.status = 429, .headers = {{"Retry-After", " -3 "}}});
  server.serve("/down", test::Reply{.status = 503, .headers = {{"Retry-After", "soon"}}});
  server.serve("/bad", test::Reply{.headers = {{"Retry-After", "9"}}, .body = "\xc0"});

  EXPECT_EQ(get_json_with_retry_after(*client, web("/feed.json")), "{\"notices\":[]}");
  EXPECT_EQ(server.requests()[0].header("Accept"), "application/json");
  const auto authority = server.authority(test::kWebHost);
  EXPECT_EQ(get_json_with_retry_after(*client, web("/busy")).error(),
            (JsonFetchError{authority + " answered HTTP 429", -3, true}));
  EXPECT_EQ(get_json_with_retry_after(*client, web("/down")).error(),
            (JsonFetchError{authority + " answered HTTP 503", std::nullopt, false}));
  EXPECT_EQ(get_json_with_retry_after(*client, web("/bad")).error(),
            (JsonFetchError{"unreadable answer (stream did not contain valid UTF-8)", std::nullopt, false}));
  const auto unreachable = get_json_with_retry_after(*client, "https://api.orvane.test:1/feed?key=secret");
  EXPECT_THAT(unreachable.error().message, ::testing::StartsWith("couldn't reach api.orvane.test:1 ("));
  EXPECT_THAT(unreachable.error().message, Not(HasSubstr("secret")));
}

// Statuses other than success and 404 become errors that name the authority and leave out path and
// query, as /teapot?x=1 shows.
TEST_F(RequestsTest, ReleasePages) {
  server.serve("/releases", test::Reply{.body = "<html>"});
  server.serve("/huge", test::Reply{.body = std::string(kTextAnswerCap + 10, 'x')});
  server.serve("/teapot", test::Reply{.status = 418});
  EXPECT_EQ(get_release_page(*client, web("/releases")).value(), "<html>");
  EXPECT_EQ(get_release_page(*client, web("/nothing")).value(), std::nullopt);
  EXPECT_EQ(get_release_page(*client, web("/huge")).error(), "unreadable answer (the answer is larger than 4194304 bytes)");
  EXPECT_EQ(get_release_page(*client, web("/teapot?x=1")).error(), server.authority(test::kWebHost) + " answered HTTP 418");
}

// The limit comes from the caller and is inclusive: 1048576 bytes fit, one more is refused. The
// refusal reads the same whether the length was announced or had to be found by counting. A
// connection cut after 10 of 1000 bytes must give an error, not a short file.
TEST_F(RequestsTest, BoundedFiles) {
  constexpr std::uint64_t kCap = 1048576;
  server.serve("/fits", test::Reply{.body = std::string(kCap, 's')});
  server.serve("/declared", test::Reply{.body = std::string(kCap + 1, 's'), .on_request = [] {}});
  server.serve("/undeclared", test::Reply{.body = std::string(kCap + 1, 's'), .no_content_length = true});
  server.serve("/cut", test::Reply{.body = std::string(1000, 's'), .drop_after = 10});
  server.serve("/gone", test::Reply{.status = 404});
  server.serve("/err", test::Reply{.status = 502});
  const auto authority = server.authority(test::kRawHost);
  const auto raw = [&](std::string_view path) { return server.url(test::kRawHost, path); };

  EXPECT_EQ(get_bounded(*client, raw("/fits"), kCap).value()->size(), kCap);
  EXPECT_EQ(get_bounded(*client, raw("/declared"), kCap).error(), authority + " sent more than 1048576 bytes");
  EXPECT_EQ(get_bounded(*client, raw("/undeclared"), kCap).error(), authority + " sent more than 1048576 bytes");
  EXPECT_THAT(get_bounded(*client, raw("/cut"), kCap).error(), ::testing::StartsWith("unreadable answer ("));
  EXPECT_EQ(get_bounded(*client, raw("/gone"), kCap).value(), std::nullopt);
  EXPECT_EQ(get_bounded(*client, raw("/err"), kCap).error(), authority + " answered HTTP 502");
}

// A probe asks where a URL leads without going there, which the HEAD check and the zero count at
// the end confirm. The Location text is returned as sent, still relative. A redirect without one
// gives an empty optional, like a 404, while a 200 is an error because no redirect took place.
TEST_F(RequestsTest, RedirectProbes) {
  server.serve("/latest", test::Reply{.status = 302, .headers = {{"Location", "/o/r/releases/tag/v1.0.0"}}});
  server.serve("/bare", test::Reply{.status = 302});
  server.serve("/page", test::Reply{.body = "<html>"});
  EXPECT_EQ(probe_redirect(*client, web("/latest")).value(), "/o/r/releases/tag/v1.0.0");
  EXPECT_EQ(probe_redirect(*client, web("/bare")).value(), std::nullopt);
  EXPECT_EQ(probe_redirect(*client, web("/missing")).value(), std::nullopt);
  EXPECT_EQ(probe_redirect(*client, web("/page")).error(), server.authority(test::kWebHost) + " answered HTTP 200");
  for (const auto& r : server.requests()) EXPECT_EQ(r.method, "HEAD");
  EXPECT_EQ(server.count("/o/r/releases/tag/v1.0.0"), 0u);
}

}  // namespace
}  // namespace orvane::http

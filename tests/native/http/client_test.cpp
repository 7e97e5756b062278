/*
 * Checks the HTTP client's small rules for tokens, limits and header values directly, and its
 * agents through real exchanges with a local test server. A test gives the server its replies,
 * builds a client from a config that points at that server, runs a request through an agent and
 * then compares the answer with the requests the server recorded. Limits are measured on a fake
 * clock that tests move by hand while the transfer itself runs in real time. A failure before the
 * head is the error of fetch, whereas one during the body is reported beside the bytes that
 * arrived.
 */
#include "native/http/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "tests/native/http/http_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(BearerToken, TrimsAndDropsBlankOrInvalidValues) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> token;
  };
  // Blanks are removed at the ends and kept inside, so "tok en" stays as it is. Bytes that are not
  // UTF-8 give no token at all rather than a repaired one.
  const std::vector<Case> cases = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t \n", std::nullopt},
      {"  ghp_abc123 \t", "ghp_abc123"},
      {"tok en", "tok en"},
      {std::string("ghp_\xff\xfe"), std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(bearer_token_from(c.value), c.token) << c.value.value_or("<unset>");
}

TEST(ExchangeLimits, EachPhaseHasItsOwnLimit) {
  const Clock::Instant t0{};
  // The download agent limits each phase by itself, while the other set of limits has one limit
  // for the whole exchange and none for the phases.
  const AgentLimits download{.connect = 20s, .head = 60s, .body = 300s};
  const AgentLimits api{.whole = 20s};
  struct Case {
    const char* name;
    AgentLimits limits;
    ExchangeTimes times;
    Clock::Duration now;
    std::optional<std::string> failure;
  };
  // The times are the start, the end of connecting and the arrival of the head; those left out
  // have not happened yet, which tells the phase. Each phase counts from the end of the one
  // before: connecting ended at 19 s, so the head may take until 19 + 60 = 79 s, and a head at 2 s
  // lets the body run until 302 s. Reaching a limit exactly is still in time.
  const std::vector<Case> cases = {
      {"connecting in time", download, {t0}, 20s, std::nullopt},
      {"connecting too long", download, {t0}, 21s, "connecting took longer than 20 s"},
      {"head in time", download, {t0, t0 + 19s}, 79s, std::nullopt},
      {"head too long", download, {t0, t0 + 19s}, 80s, "the answer head took longer than 60 s"},
      {"body in time", download, {t0, t0 + 1s, t0 + 2s}, 302s, std::nullopt},
      {"body too long", download, {t0, t0 + 1s, t0 + 2s}, 303s, "the answer body took longer than 300 s"},
      {"download has no whole limit", download, {t0, t0 + 1s, t0 + 2s}, 301s, std::nullopt},
      {"whole in time", api, {t0, t0 + 1s, t0 + 2s}, 20s, std::nullopt},
      {"whole too long", api, {t0, t0 + 1s, t0 + 2s}, 21s, "the exchange took longer than 20 s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(passed_limit(c.limits, c.times, t0 + c.now), c.failure) << c.name;
  }
}

TEST(HeaderRules, NumbersAndUsableValues) {
  // One leading plus sign is allowed; blanks, a second sign and a value one past the 64-bit
  // maximum are not.
  EXPECT_EQ(parse_unsigned("+42"), 42u);
  EXPECT_EQ(parse_unsigned("18446744073709551615"), 18446744073709551615u);
  for (const char* bad : {"", "+", "-1", " 1", "1 ", "18446744073709551616", "0x10", "++1"}) {
    EXPECT_EQ(parse_unsigned(bad), std::nullopt) << bad;
  }
  EXPECT_EQ(parse_signed("-5"), -5);
  // The smallest value has no positive counterpart in 64 bits, so reading the digits first and
  // negating afterwards would overflow.
  EXPECT_EQ(parse_signed("-9223372036854775808"), std::numeric_limits<std::int64_t>::min());
  for (const char* bad : {"-", "+-1", "9223372036854775808", "1.5"}) EXPECT_EQ(parse_signed(bad), std::nullopt) << bad;

  ResponseHead head;
  // Names are matched regardless of case. A first match with an unusable value ends the search and
  // does not fall through to the second header.
  head.headers = {{"ETag", "caf\xc3\xa9"}, {"etag", "second"}, {"X-Tab", "a\tb"}};
  EXPECT_EQ(head.header("etag"), std::nullopt);  // the first one counts, and it is not ASCII
  EXPECT_EQ(head.header("x-tab"), "a\tb");
}

class AgentTest : public ::testing::Test {
 protected:
  test::TestServer server;
  // The clock is shared with the client, so a test or a server callback that moves it affects an
  // exchange already under way.
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  std::unique_ptr<HttpClient> client(std::map<std::string, std::string> env = {}) {
    return new_http_client(testing::server_config(server, clock, std::move(env)));
  }
  static Request get(std::string url) {
    Request r;
    r.url = std::move(url);
    return r;
  }
  // Allows bodies of up to 1048576 bytes, more than any reply in these tests. The limit is a
  // function of the head, so it can be chosen once the head is known.
  static BodyLimit all() {
    return [](const ResponseHead&) -> std::uint64_t { return 1 << 20; };
  }
};

TEST_F(AgentTest, ErrorStatusesAreAnswersAndTheUserAgentIsSent) {
  server.serve("/gone", {.status = 404, .body = "missing"});
  server.serve("/busy", {.status = 503, .body = "later"});
  const auto http = client();
  // All four agents must treat an error status alike, as an answer with its status and body and
  // not as a failure.
  for (const auto* agent : {&http->api_agent(), &http->feed_agent(), &http->probe_agent(), &http->download_agent()}) {
    auto gone = agent->fetch(get(server.url(test::kApiHost, "/gone")), all());
    ASSERT_TRUE(gone) << agent->name() << ": " << gone.error();
    EXPECT_EQ(gone->head.status, 404);
    EXPECT_EQ(gone->body, "missing");
    auto busy = agent->fetch(get(server.url(test::kApiHost, "/busy")), all());
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->head.status, 503);
  }
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("User-Agent"), "Orvane/0.1.0");
}

TEST_F(AgentTest, HeaderValuesAreSentAsGivenAndLineBreaksAreRefused) {
  server.serve("/h", {.body = "ok"});
  const auto http = client();
  auto request = get(server.url(test::kApiHost, "/h"));
  // An empty header value is a value of its own and must not make the request fail.
  request.headers = {{"If-None-Match", ""}, {"X-Test", "a b"}};
  ASSERT_TRUE(http->api_agent().fetch(request, all()));
  // An empty value goes out as "If-None-Match:" (libcurl's "Name;" form); the test server's
  // parser drops empty headers, so only the request itself is seen here.
  EXPECT_EQ(server.requests().back().header("X-Test"), "a b");

  // A line break in a value would start a new header line in the request, so both the CR LF pair
  // and a lone LF are refused.
  for (const char* bad : {"v\r\nX-Injected: 1", "v\n"}) {
    request.headers = {{"If-None-Match", bad}};
    const auto before = server.requests().size();
    EXPECT_FALSE(http->api_agent().fetch(request, all()));
    // The server saw no further request, so the refusal came before anything was sent.
    EXPECT_EQ(server.requests().size(), before);
  }
}

TEST_F(AgentTest, OnlyTheProbeAgentLeavesRedirectsToTheCaller) {
  // The redirect leads to another host name, and each name has its own replies, so the body shows
  // which host answered last.
  server.serve(test::kWebHost.data(), "/latest",
               test::Reply{.status = 302, .headers = {{"Location", server.url(test::kOtherHost, "/tag/v2")}}});
  server.serve(test::kOtherHost.data(), "/tag/v2", test::Reply{.body = "landed"});
  const auto http = client();

  // The probe agent hands back the 302 itself with its Location, so the caller can read the target
  // without it being fetched.
  auto probed = http->probe_agent().fetch(get(server.url(test::kWebHost, "/latest")), all());
  ASSERT_TRUE(probed);
  EXPECT_EQ(probed->head.status, 302);
  EXPECT_EQ(probed->head.header("location"), server.url(test::kOtherHost, "/tag/v2"));

  auto followed = http->api_agent().fetch(get(server.url(test::kWebHost, "/latest")), all());
  ASSERT_TRUE(followed);
  EXPECT_EQ(followed->head.status, 200);
  EXPECT_EQ(followed->body, "landed");
}

TEST_F(AgentTest, CredentialsGoWithTheFirstHopAlone) {
  // The redirect goes to a different host, where the first host's credentials must not arrive.
  server.serve(test::kApiHost.data(), "/hop",
               test::Reply{.status = 307, .headers = {{"Location", server.url(test::kOtherHost, "/end")}}});
  server.serve(test::kOtherHost.data(), "/end", test::Reply{.body = "end"});
  const auto http = client();
  auto request = get(server.url(test::kApiHost, "/hop"));
  request.headers = {{"Authorization", "Bearer secret"}, {"Proxy-Authorization", "Basic c2VjcmV0"},
                     {"Cookie", "session=secret"}, {"Range", "bytes=1-"}};
  auto answer = http->api_agent().fetch(request, all());
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->body, "end");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"}) {
    EXPECT_TRUE(requests[0].header(name)) << name;
    EXPECT_EQ(requests[1].header(name), std::nullopt) << name;
  }
  // Range is no credential and has to survive the hop, or the second host would send the whole
  // body instead of the part asked for.
  EXPECT_EQ(requests[1].header("Range"), "bytes=1-");
}

TEST_F(AgentTest, RedirectLoopsEndAfterTenHops) {
  server.serve("/loop", test::Reply{.status = 302, .headers = {{"Location", "/loop"}}});
  const auto http = client();
  auto answer = http->api_agent().fetch(get(server.url(test::kApiHost, "/loop")), all());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "too many redirects (more than 10)");
  // The first request and ten followed redirects make 11; the redirect in the eleventh answer is
  // the one refused. The Location here is a bare path, so it is resolved against the current
  // address.
  EXPECT_EQ(server.count("/loop"), 11u);
}

TEST_F(AgentTest, RedirectsToPlainHttpAreRefused) {
  server.serve("/downgrade", test::Reply{.status = 301, .headers = {{"Location", "http://web.orvane.test/x"}}});
  const auto http = client();
  EXPECT_FALSE(http->api_agent().fetch(get(server.url(test::kApiHost, "/downgrade")), all()));
}

// Each row is refused before any request is sent, with the text the user would see; the
// texts are the same on both systems (on Windows the system's chain engine judges, and its
// answers are given OpenSSL's and libcurl's sentences).
TEST_F(AgentTest, CertificatesAreCheckedAgainstTheTrustedStore) {
  server.serve("/x", test::Reply{.body = "x"});
  // A second server is needed because the certificate belongs to the server, not to the reply.
  test::TestServer expired(test::TestServerOptions{.expired_certificate = true});
  expired.serve("/x", test::Reply{.body = "x"});
  // This makes another CA that did not sign the server's certificate, for the row that trusts the
  // wrong one.
  test::TempDir other_ca;
  const auto other = test::make_test_certificates(other_ca.path(), {std::string(test::kApiHost)});
  // The port is the real server's, so the connection succeeds and the name is the one thing wrong.
  const std::string wrong_host = "wrong.orvane.test:" + std::to_string(server.port());
  const std::string unknown_issuer = "SSL certificate problem: unable to get local issuer certificate";
  struct Case {
    const char* name;
    const test::TestServer* server;
    std::optional<std::string> ca_file;
    std::string authority;
    std::optional<std::string> failure;  // nullopt: the answer arrives
  };
  const Case cases[] = {
      {"the test CA and a covered name", &server, server.ca_file().string(), server.authority(test::kApiHost),
       std::nullopt},
      // The system's roots do not know the test CA.
      {"no CA file", &server, std::nullopt, server.authority(test::kApiHost), unknown_issuer},
      {"another CA", &server, other.ca_file.string(), server.authority(test::kApiHost), unknown_issuer},
      // A name the certificate does not cover fails the host check even with the right CA.
      {"a name the certificate does not cover", &server, server.ca_file().string(), wrong_host,
       "SSL: no alternative certificate subject name matches target host name 'wrong.orvane.test'"},
      {"an expired certificate", &expired, expired.ca_file().string(), expired.authority(test::kApiHost),
       "SSL certificate problem: certificate has expired"},
  };
  for (const auto& c : cases) {
    // The CA file belongs to the client's config, so each row needs a client of its own.
    auto config = testing::server_config(*c.server, clock);
    config.ca_file = c.ca_file;
    // Maps the uncovered name to the loopback address. Without it the row would fail at name
    // lookup and not reach the host check.
    config.resolve.push_back(wrong_host + ":127.0.0.1");
    const auto http = new_http_client(std::move(config));
    auto answer = http->api_agent().fetch(get("https://" + c.authority + "/x"), all());
    if (!c.failure) {
      ASSERT_TRUE(answer) << c.name << ": " << answer.error();
      EXPECT_EQ(answer->body, "x") << c.name;
    } else {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), *c.failure) << c.name;
    }
  }
  EXPECT_EQ(server.count("/x"), 1u);  // a refused certificate ends the exchange before the request
  EXPECT_EQ(expired.count("/x"), 0u);
}

// What the user reads when Windows' chain engine refuses a chain for a reason Wine never
// gives: a certificate of the Disallowed store, or an answer without a sentence of ours.
TEST(ChainRefusalText, NamesTheSystemsReason) {
  using platform::ChainProblem;
  EXPECT_EQ(chain_refusal_text({ChainProblem::Distrusted, 0x800B0111}, "api.github.com"),
            "SSL certificate problem: the system distrusts a certificate of the chain");
  // A reason with no sentence of its own shows the system's code in hexadecimal, so it can still
  // be looked up.
  EXPECT_EQ(chain_refusal_text({ChainProblem::Other, 0x800B0113}, "api.github.com"),
            "SSL certificate problem: the system refused the certificate (0x800B0113)");
}

// The three ways an answer's body ends, whole and cut short; a close ends a body that
// declares no length, so one cut short there is an answer of fewer bytes.
TEST_F(AgentTest, BodiesEndByTheirLengthByTheLastChunkOrByAClose) {
  const std::string body(200000, 'b');
  struct Case {
    const char* name;
    test::Reply reply;
    std::optional<std::string> failure;  // of the body; nullopt: it arrived whole
    std::size_t received;
  };
  // The cut rows stop after 50000 of 200000 bytes. A declared length lets the client name the
  // missing 150000, a chunked body is known to be unfinished because its last chunk is missing,
  // and a body that ends by a close gives no sign of loss.
  const Case cases[] = {
      {"length", test::Reply{.body = body, .chunk = 16384}, std::nullopt, body.size()},
      {"chunked", test::Reply{.body = body, .chunked = true, .chunk = 16384}, std::nullopt, body.size()},
      {"close", test::Reply{.body = body, .no_content_length = true, .chunk = 16384}, std::nullopt, body.size()},
      {"length cut", test::Reply{.body = body, .drop_after = 50000, .chunk = 16384},
       "transfer closed with 150000 bytes remaining to read", 50000},
      {"chunked cut", test::Reply{.body = body, .chunked = true, .drop_after = 50000, .chunk = 16384},
       "transfer closed with outstanding read data remaining", 50000},
      {"close cut", test::Reply{.body = body, .no_content_length = true, .drop_after = 50000, .chunk = 16384},
       std::nullopt, 50000},
  };
  const auto http = client();
  for (const auto& c : cases) {
    // Each row replaces the reply for the same path, and one client serves them all.
    server.serve("/body", c.reply);
    auto answer = http->api_agent().fetch(get(server.url(test::kApiHost, "/body")), all());
    // Even a body that was cut short is an answer, since the head had arrived. The failure stands
    // in body_failure next to the bytes received.
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(answer->head.status, 200) << c.name;
    EXPECT_EQ(answer->body_failure, c.failure) << c.name;
    EXPECT_EQ(answer->body, body.substr(0, c.received)) << c.name;
  }
}

TEST_F(AgentTest, GzipBodiesAreDecodedUnlessTheRequestSetsItsOwnEncoding) {
  server.serve("/packed", test::Reply{.body = std::string(5000, 'z'), .gzip = true});
  const auto http = client();
  auto decoded = http->api_agent().fetch(get(server.url(test::kApiHost, "/packed")), all());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->body, std::string(5000, 'z'));

  Request raw = get(server.url(test::kApiHost, "/packed"));
  // A request that names its own encoding gets the bytes as they were sent. The server packs the
  // body either way, which makes the difference visible.
  raw.headers.push_back({"Accept-Encoding", "identity"});
  auto kept = http->api_agent().fetch(raw, all());
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->body, test::gzip_compress(std::string(5000, 'z')));
}

TEST_F(AgentTest, TheBodyLimitOfTheDownloadAgentEndsASlowBody) {
  // Twenty chunks of 64 bytes with a pause between them keep the body arriving while the limit is
  // checked.
  server.serve("/slow", test::Reply{.body = std::string(64 * 20, 'b'), .chunk = 64, .chunk_delay = 5ms});
  const auto http = client();
  std::size_t received = 0;
  ExchangeHandlers handlers;
  handlers.on_body = [&](std::span<const std::uint8_t> bytes) {
    // Moves the clock once, on the first bytes. The head has arrived by then, so the 301 s count
    // against the body's 300 s and not against an earlier phase.
    if (received == 0) clock->advance(301s);  // the body has been arriving for too long
    received += bytes.size();
    return Flow::Continue;
  };
  auto answer = http->download_agent().exchange(get(server.url(test::kWebHost, "/slow")), handlers);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message, "the answer body took longer than 300 s");
  // exchange reports a broken body as an error, and this flag tells it apart from a failure before
  // the head.
  EXPECT_TRUE(answer.error().head_received);
  // Fewer than the full 1280 bytes arrived, so the transfer was really stopped and not just judged
  // afterwards.
  EXPECT_LT(received, 64u * 20);
}

TEST_F(AgentTest, TheWholeLimitOfTheApiAgentEndsALongExchange) {
  // The clock jumps before the chunk at byte 640, halfway through the body, by one second more
  // than the limit of 20 s.
  server.serve("/long", test::Reply{.body = std::string(64 * 20, 'b'),
                                    .chunk = 64,
                                    .chunk_delay = 5ms,
                                    .before_chunk = [this](std::size_t at) {
                                      // Well after the head, so the limit falls on the body.
                                      if (at == 64 * 10) clock->advance(21s);
                                    }});
  const auto http = client();
  auto answer = http->api_agent().fetch(get(server.url(test::kApiHost, "/long")), all());
  ASSERT_TRUE(answer);
  // The limit covers the whole exchange, but it ran out after the head, so fetch still gives an
  // answer and reports the failure with the body.
  EXPECT_EQ(answer->body_failure, "the exchange took longer than 20 s");
}

TEST_F(AgentTest, TheHeadLimitOfTheDownloadAgentEndsAWaitForTheHead) {
  // The clock is moved first, and the sleep then holds the head back. No bytes arrive to wake the
  // client, so it has to notice the limit while idle.
  server.serve("/stall", test::Reply{.body = "late", .on_request = [this] {
                                       clock->advance(61s);
                                       std::this_thread::sleep_for(1500ms);  // past one idle tick
                                     }});
  const auto http = client();
  auto answer = http->download_agent().fetch(get(server.url(test::kWebHost, "/stall")), all());
  // No head ever arrived, so there is no answer to attach a failure to and fetch itself fails.
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "the answer head took longer than 60 s");
}

TEST_F(AgentTest, UnreachableHostsFailWithTheClientText) {
  auto config = testing::server_config(server, clock);
  // Port 1 on the loopback address is used as one where nothing listens, so the connection is
  // refused without leaving the machine.
  config.resolve = {"api.orvane.test:1:127.0.0.1"};
  const auto http = new_http_client(std::move(config));
  auto answer = http->api_agent().fetch(get("https://api.orvane.test:1/x"), all());
  ASSERT_FALSE(answer);
  // Just the start of the text is compared, because the rest depends on the connection attempt.
  EXPECT_THAT(answer.error(), StartsWith("Failed to connect"));
}

}  // namespace
}  // namespace orvane::http

namespace orvane::http {
namespace {

// A server that never saw a connection must still stop (its accept loop can miss the stop).
TEST(TestServerLifetime, IdleServersStop) {
  // Whether the stop is missed depends on timing, so ten servers are started and destroyed in
  // turn. A server that did not stop would hang the test in its destructor.
  for (int i = 0; i < 10; ++i) {
    test::TestServer server;
    EXPECT_GT(server.port(), 0);
  }
}

}  // namespace
}  // namespace orvane::http

// Kept-alive connections: which answers leave their connection for the next request of the
// same agent, on any thread, and that a transfer stopped early never spoils the next one.

#include "native/http/requests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "tests/native/http/http_test_support.h"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeClock;

// Ends a connection after five requests, but never for waiting on a busy machine.
test::TestServerOptions patient_server() {
  test::TestServerOptions options;
  // The limit of five requests per connection stays at the default of TestServerOptions; the test
  // with thirteen requests counts on it.
  options.keep_alive_seconds = 120;
  return options;
}

// An optional text answer that holds exactly `text`.
bool holds(const tl::expected<std::optional<std::string>, std::string>& answer, std::string_view text) {
  // An error and an empty optional both give false before the text is touched, so a caller cannot
  // tell the two apart.
  return answer && *answer && **answer == text;
}

// Each call of client() builds a new HttpClient with connections of its own, so a test of reuse
// must keep one client for all its requests. The clients share the fixture's server and clock.
class ConnectionTest : public ::testing::Test {
 protected:
  test::TestServer server{patient_server()};
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();

  std::unique_ptr<HttpClient> client() { return new_http_client(testing::server_config(server, clock)); }
  std::string api(std::string_view target) const { return server.url(test::kApiHost, target); }
  std::string raw(std::string_view target) const { return server.url(test::kRawHost, target); }
};

TEST_F(ConnectionTest, ThirteenConditionalRequestsInARowOpenThreeConnections) {
  for (int i = 0; i < 13; ++i) {
    // The 304 depends on the tag arriving: without it the server would send 200 with a body, and
    // the NotModified check below would fail.
    server.serve("/repos/o/r" + std::to_string(i) + "/releases/latest", [](const test::ServerRequest& request) {
      if (request.header("If-None-Match") == "\"v1\"") return test::Reply{.status = 304};
      return test::Reply{.headers = {{"ETag", "\"v1\""}}, .body = "{}"};
    });
  }
  const auto http = client();
  // One request after another, each on a thread of its own: the pool belongs to the agent.
  for (int i = 0; i < 13; ++i) {
    // Joining at once keeps the requests one after another while each still comes from a new
    // thread; connections kept per thread would make thirteen of them.
    std::thread([&] {
      const auto answer = github_api_get(*http, api("/repos/o/r" + std::to_string(i) + "/releases/latest"),
                                         std::string("\"v1\""));
      EXPECT_TRUE(std::holds_alternative<ApiAnswer::NotModified>(answer.value)) << i;
    }).join();
  }
  EXPECT_EQ(server.connections(), 3u);  // the server ends each connection after five requests
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 13u);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Integer division finds the first request of each group of five: i = 7 gives 5, i = 12 gives
    // 10. So requests 0 to 4, 5 to 9 and 10 to 12 must each share one connection.
    EXPECT_EQ(requests[i].connection, requests[i / 5 * 5].connection) << i;
  }
}

// Each answer is complete when its exchange returns, so the next request goes over the same
// connection.
TEST_F(ConnectionTest, CompleteAnswersLeaveTheirConnectionForTheNextRequest) {
  server.serve("/304", [](const test::ServerRequest& request) {
    return request.header("If-None-Match") ? test::Reply{.status = 304} : test::Reply{.body = "{}"};
  });
  server.serve("/probe", test::Reply{.status = 302, .headers = {{"Location", "/releases/tag/v2"}}});
  server.serve("/small", test::Reply{.body = "small body"});
  server.serve("/packed", test::Reply{.body = std::string(3000, 'p'), .gzip = true});
  server.serve("/chunked", test::Reply{.body = std::string(3000, 'c'), .chunked = true, .chunk = 1000});
  server.serve("/missing", test::Reply{.status = 404, .body = "Not Found"});
  // Over HTTP/1.1 the 2000 bytes nobody wants must still be read off before the connection can
  // carry another answer.
  server.serve("/refused", test::Reply{.status = 403, .headers = {{"X-RateLimit-Remaining", "0"}},
                                       .body = std::string(2000, 'r')});
  server.serve("/exact", test::Reply{.body = "12345"});

  using Call = std::function<bool(const HttpClient&)>;
  struct Case {
    const char* name;
    Call call;  // true when the answer is the expected one
  };
  const Case cases[] = {
      {"a 304",
       [&](const HttpClient& c) {
         return std::holds_alternative<ApiAnswer::NotModified>(github_api_get(c, api("/304"), "\"e\"").value);
       }},
      {"a HEAD (the probe)",
       [&](const HttpClient& c) { return holds(probe_redirect(c, api("/probe")), "/releases/tag/v2"); }},
      {"a small body read whole",
       [&](const HttpClient& c) {
         const auto bytes = get_bounded(c, raw("/small"), 1 << 20);
         return bytes && *bytes && std::string(bytes->value().begin(), bytes->value().end()) == "small body";
       }},
      {"a gzip body read whole",
       [&](const HttpClient& c) { return holds(get_release_page(c, api("/packed")), std::string(3000, 'p')); }},
      {"a chunked body read whole",
       [&](const HttpClient& c) { return holds(get_release_page(c, api("/chunked")), std::string(3000, 'c')); }},
      {"a 404 whose short body is not wanted",
       [&](const HttpClient& c) { return get_bounded(c, raw("/missing"), 1 << 20) == std::nullopt; }},
      {"a refusal whose short body is not wanted",
       [&](const HttpClient& c) {
         return std::holds_alternative<ApiAnswer::RateLimited>(github_api_get(c, api("/refused"), std::nullopt).value);
       }},
      {"a body whose handler stops at its last byte",
       [&](const HttpClient& c) {
         // The limit of 5 equals the length of the body, so reaching it and finishing the answer
         // coincide. That must not count as a cut body, hence the check that body_failure is
         // unset.
         const auto answer = c.api_agent().fetch(Request{.url = api("/exact")},
                                                 [](const ResponseHead&) -> std::uint64_t { return 5; });
         return answer && answer->body == "12345" && !answer->body_failure;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // One server serves all cases, so the log of requests, and the count of connections checked
    // below, must start anew for each.
    server.clear_requests();
    const auto http = client();
    ASSERT_TRUE(c.call(*http));
    ASSERT_TRUE(c.call(*http));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(server.connections(), 1u);
  }
}

// Stopping for a reason (a cap passed, a cancellation) may close the connection; the next
// request of the agent must then find a usable one all the same.
TEST_F(ConnectionTest, TheRequestAfterAStoppedTransferSucceeds) {
  constexpr std::uint64_t kCap = 1 << 20;
  // One byte over the cap is enough. The declared length can be refused from the headers, while
  // the chunked answer below has no length and passes the cap only as its body is read.
  server.serve("/declared-too-large", test::Reply{.body = std::string(kCap + 1, 'd')});
  server.serve("/chunked-too-large", test::Reply{.body = std::string(kCap + 1, 'c'), .chunked = true});
  server.serve("/text-too-large", test::Reply{.body = std::string(kTextAnswerCap + 100, 't')});
  server.serve("/long-404", test::Reply{.status = 404, .body = std::string(100 * 1024, 'n')});
  server.serve("/big", test::Reply{.body = std::string(kCap, 'b')});
  server.serve("/next", test::Reply{.body = "next"});

  using Call = std::function<bool(const HttpClient&)>;
  const auto stop_at = [&](bool at_head) -> Call {
    // at_head is copied because it is a parameter of the outer lambda and is gone by the time the
    // returned Call runs; the rest belongs to the fixture, which outlives the cases.
    return [&, at_head](const HttpClient& c) {
      ExchangeHandlers handlers;
      handlers.on_head = [&](const ResponseHead&) { return at_head ? Flow::Stop : Flow::Continue; };
      handlers.on_body = [](std::span<const std::uint8_t>) { return Flow::Stop; };  // as a cancel does
      const auto answer = c.api_agent().exchange(Request{.url = raw("/big")}, handlers);
      // A stop asked for by a handler is no error: the exchange still returns the answer with the
      // status it had read.
      return answer && answer->status == 200;
    };
  };
  struct Case {
    const char* name;
    Call call;  // true when the stopped answer is the expected one
  };
  const Case cases[] = {
      {"a declared length over the cap",
       [&](const HttpClient& c) {
         const auto answer = get_bounded(c, raw("/declared-too-large"), kCap);
         return !answer && answer.error().ends_with("sent more than 1048576 bytes");
       }},
      {"a chunked body over the cap",
       [&](const HttpClient& c) {
         const auto answer = get_bounded(c, raw("/chunked-too-large"), kCap);
         return !answer && answer.error().ends_with("sent more than 1048576 bytes");
       }},
      {"a text answer over its cap",
       [&](const HttpClient& c) {
         const auto answer = github_api_get(c, api("/text-too-large"), std::nullopt);
         const auto* failed = std::get_if<ApiAnswer::Failed>(&answer.value);
         return failed && failed->message == "unreadable answer from GitHub (the answer is larger than 4194304 bytes)";
       }},
      {"an unwanted body too long to read",
       [&](const HttpClient& c) { return get_bounded(c, raw("/long-404"), kCap) == std::nullopt; }},
      {"a stop at the head of a body", stop_at(true)},
      {"a stop in the middle of a body", stop_at(false)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto http = client();
    ASSERT_TRUE(c.call(*http));
    // Only success is asked for here, on a kept connection or a new one, so connections are not
    // counted.
    const auto next = get_bounded(*http, raw("/next"), kCap);
    ASSERT_TRUE(next && *next) << (next ? "not found" : next.error());
    EXPECT_EQ(std::string(next->value().begin(), next->value().end()), "next");
  }
}

// Two requests at once hold two handles; afterwards each host's next request finds the handle
// that holds its connection, whichever thread asks.
TEST_F(ConnectionTest, EachHostFindsItsConnectionAfterConcurrentRequests) {
  std::mutex mutex;
  std::condition_variable arrived;
  int waiting = 0;
  bool concurrent = true;
  bool alone = false;  // a request waited in vain for the other one
  // Each handler holds its answer until the other has arrived, which forces two connections at the
  // same time. The first sleeps with waiting at 1, the wait releasing the mutex; the second raises
  // it to 2 and wakes it.
  const auto both_at_once = [&] {
    std::unique_lock lock(mutex);
    // Once the first round is over the handlers must not wait: a third arrival would make waiting
    // 3, the condition waiting == 2 would not hold, and the request would stall for 15 seconds.
    if (!concurrent) return;
    ++waiting;
    arrived.notify_all();
    // The time limit keeps the test from hanging if the client sends the requests one by one; the
    // failure is then reported through alone.
    if (!arrived.wait_for(lock, 15s, [&] { return waiting == 2; })) alone = true;
  };
  server.serve(test::kApiHost.data(), "/x", test::Reply{.body = "x", .on_request = both_at_once});
  server.serve(test::kRawHost.data(), "/y", test::Reply{.body = "y", .on_request = both_at_once});
  const auto http = client();
  const auto fetch = [&](const std::string& url) {
    const auto answer = get_bounded(*http, url, 16);
    return answer && *answer ? std::string((*answer)->begin(), (*answer)->end()) : std::string("failed");
  };

  std::string x, y;
  std::thread first([&] { x = fetch(api("/x")); });
  std::thread second([&] { y = fetch(raw("/y")); });
  first.join();
  second.join();
  ASSERT_EQ(x, "x");
  ASSERT_EQ(y, "y");
  {
    std::lock_guard lock(mutex);
    ASSERT_FALSE(alone);  // the two were served at the same time
    concurrent = false;
  }

  EXPECT_EQ(fetch(api("/x")), "x");
  EXPECT_EQ(fetch(raw("/y")), "y");
  // Two requests per host on two connections in all: the later pair opened none.
  EXPECT_EQ(server.connections(), 2u);
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The first two requests may arrive in either order, so each later one is matched to its earlier
  // one by host and not by position.
  for (const auto& later : {requests[2], requests[3]}) {
    for (const auto& earlier : {requests[0], requests[1]}) {
      if (earlier.host == later.host) {
        EXPECT_EQ(later.connection, earlier.connection) << later.host;
      }
    }
  }
}

}  // namespace
}  // namespace orvane::http

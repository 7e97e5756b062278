// Windows: without a CA file the client trusts what Windows' chain engine trusts (the
// machine's and the user's roots), and still checks the host name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/http/http_client.h"
#include "platform/trusted_roots.h"
#include "tests/native/http/http_test_support.h"
#include "tests/support/trusted_root.h"

namespace orvane::http {
namespace {

TEST(SystemStore, TheMachinesTrustedRootsDecide) {
  ASSERT_EQ(platform::trusted_roots(), platform::TrustedRoots::SystemVerifier);
  test::TestServer server;
  server.serve("/x", test::Reply{.body = "x"});
  const std::string wrong_host = "wrong.orvane.test:" + std::to_string(server.port());
  const auto fetch = [&](const std::string& authority) {
    auto config = testing::server_config(server, std::make_shared<testing::FakeClock>());
    config.ca_file.reset();
    config.resolve.push_back(wrong_host + ":127.0.0.1");
    const auto http = new_http_client(std::move(config));
    return http->api_agent().fetch(Request{.url = "https://" + authority + "/x"},
                                   [](const ResponseHead&) -> std::uint64_t { return 1024; });
  };
  ASSERT_FALSE(fetch(server.authority(test::kApiHost)));  // the store does not know the test CA
  {
    test::TrustedRoot root(server.ca_file());
    if (!root.trusted()) GTEST_SKIP() << root.why();
    if (!root.seen_by_user()) {
      GTEST_SKIP() << "the current user's ROOT store, whose roots the chain engine trusts, does not show the "
                      "machine's trusted roots";
    }
    auto trusted = fetch(server.authority(test::kApiHost));
    ASSERT_TRUE(trusted) << trusted.error();
    EXPECT_EQ(trusted->body, "x");
    // A trusted root vouches for the names in its certificates alone.
    auto wrong = fetch(wrong_host);
    ASSERT_FALSE(wrong);
    EXPECT_THAT(wrong.error(), ::testing::HasSubstr("wrong.orvane.test"));
  }
  auto removed = fetch(server.authority(test::kApiHost));
  ASSERT_FALSE(removed);
  EXPECT_THAT(removed.error(), ::testing::HasSubstr("certificate"));
}

}  // namespace
}  // namespace orvane::http

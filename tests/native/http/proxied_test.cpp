// Exchanges through a proxy, as the environment or the Windows settings name it, and the
// hosts of its bypass list reached directly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>

#include "native/http/http_client.h"
#include "platform/loopback.h"
#include "platform/registry.h"
#include "tests/native/http/http_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::http {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

// An HTTP proxy on the loopback address that tunnels each CONNECT to the loopback port it
// names (every test host is 127.0.0.1) and keeps the request heads it was sent.
class TunnelProxy {
 public:
  TunnelProxy() : listener_(*platform::LoopbackListener::bind(0)), thread_([this] { serve(); }) {}
  ~TunnelProxy() {
    listener_.interrupt();
    thread_.join();
    std::lock_guard lock(mutex_);
    for (auto& tunnel : tunnels_) tunnel.join();
  }
  std::uint16_t port() const { return listener_.port(); }
  std::vector<std::string> heads() const {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve() {
    while (auto client = listener_.accept()) {
      auto stream = std::make_shared<platform::LoopbackStream>(std::move(*client));
      std::lock_guard lock(mutex_);
      tunnels_.emplace_back([this, stream] { tunnel(*stream); });
    }
  }

  void tunnel(const platform::LoopbackStream& client) {
    // A backstop only: both ends close their tunnels when their exchanges are over.
    (void)client.set_receive_timeout(60s);
    std::string head;
    std::vector<std::uint8_t> buffer(16384);
    while (head.find("\r\n\r\n") == std::string::npos) {
      auto got = client.receive(buffer);
      if (!got || *got == 0) return;
      head.append(reinterpret_cast<const char*>(buffer.data()), *got);
    }
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(head);
    }
    // "CONNECT host:port HTTP/1.1"
    const auto target_end = head.find(' ', 8);
    const auto colon = head.rfind(':', target_end);
    if (!head.starts_with("CONNECT ") || target_end == std::string::npos || colon == std::string::npos) return;
    const auto port = static_cast<std::uint16_t>(std::stoi(head.substr(colon + 1, target_end - colon - 1)));
    auto upstream = platform::LoopbackStream::connect(port, 5s);
    if (!upstream) {
      (void)client.send_all("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
      return;
    }
    (void)upstream->set_receive_timeout(60s);
    if (!client.send_all("HTTP/1.1 200 Connection established\r\n\r\n")) return;
    std::thread back([&] { relay(*upstream, client); });
    relay(client, *upstream);
    back.join();
  }

  static void relay(const platform::LoopbackStream& from, const platform::LoopbackStream& to) {
    std::vector<std::uint8_t> buffer(16384);
    while (true) {
      auto got = from.receive(buffer);
      if (!got || *got == 0) break;
      if (!to.send_all(std::string_view(reinterpret_cast<const char*>(buffer.data()), *got))) break;
    }
    (void)to.shutdown_send();
  }

  platform::LoopbackListener listener_;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::vector<std::thread> tunnels_;
  std::thread thread_;
};

BodyLimit some() {
  return [](const ResponseHead&) -> std::uint64_t { return 1024; };
}

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

TEST(Proxied, TheEnvironmentsProxyCarriesEveryAgentAndItsBypassGoesDirect) {
  test::TestServer server;
  server.serve("/x", test::Reply{.body = "x"});
  TunnelProxy proxy;
  {
    const auto http = new_http_client(testing::server_config(
        server, std::make_shared<testing::FakeClock>(),
        {{"HTTPS_PROXY", "http://u:secret@127.0.0.1:" + std::to_string(proxy.port())}, {"NO_PROXY", "web.orvane.test"}}));
    for (const auto* agent : {&http->api_agent(), &http->feed_agent(), &http->probe_agent(), &http->download_agent()}) {
      auto proxied = agent->fetch(get(server.url(test::kApiHost, "/x")), some());
      ASSERT_TRUE(proxied) << agent->name() << ": " << proxied.error();
      EXPECT_EQ(proxied->body, "x");
      auto direct = agent->fetch(get(server.url(test::kWebHost, "/x")), some());
      ASSERT_TRUE(direct) << agent->name() << ": " << direct.error();
      EXPECT_EQ(direct->body, "x");
    }
  }
  // One tunnel for each agent's connection to the API host, with the proxy's credentials;
  // none to the bypassed host, and the credentials never reach the server.
  const auto heads = proxy.heads();
  ASSERT_EQ(heads.size(), 4u);
  for (const auto& head : heads) {
    EXPECT_THAT(head, ::testing::StartsWith("CONNECT " + server.authority(test::kApiHost) + " HTTP/1.1\r\n"));
    EXPECT_THAT(head, HasSubstr("\r\nProxy-Authorization: Basic dTpzZWNyZXQ=\r\n"));  // "u:secret"
  }
  EXPECT_EQ(server.count("/x"), 8u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.header("Proxy-Authorization"), std::nullopt);
}

TEST(Proxied, TheWindowsSettingsProxyAndItsOverride) {
  test::TestServer server;
  server.serve("/x", test::Reply{.body = "x"});
  TunnelProxy proxy;
  test::TempDir root;
  auto machine = platform::Machine::open({.root = root.path() / "machine", .user_name = std::string("tester")});
  ASSERT_TRUE(machine) << machine.error().message;
  const platform::Registry registry(*machine);
  auto key = registry.create_key(platform::RegistryRoot::CurrentUser, kInternetSettingsKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->set_dword("ProxyEnable", 1));
  ASSERT_TRUE(key->set_string("ProxyServer", "http=127.0.0.1:1;https=127.0.0.1:" + std::to_string(proxy.port())));
  ASSERT_TRUE(key->set_string("ProxyOverride", "<local>;web.orvane.test"));
  {
    auto config = testing::server_config(server, std::make_shared<testing::FakeClock>());
    config.internet_settings = internet_settings_in(registry);
    const auto http = new_http_client(std::move(config));
    ASSERT_TRUE(http->proxy());
    auto proxied = http->api_agent().fetch(get(server.url(test::kApiHost, "/x")), some());
    ASSERT_TRUE(proxied) << proxied.error();
    auto direct = http->api_agent().fetch(get(server.url(test::kWebHost, "/x")), some());
    ASSERT_TRUE(direct) << direct.error();
  }
  const auto heads = proxy.heads();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_THAT(heads[0], ::testing::StartsWith("CONNECT " + server.authority(test::kApiHost) + " HTTP/1.1\r\n"));
  EXPECT_THAT(heads[0], Not(HasSubstr("Proxy-Authorization")));
  EXPECT_EQ(server.count("/x"), 2u);
}

}  // namespace
}  // namespace orvane::http

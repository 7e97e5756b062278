#include "native/http/proxy.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/core/log.h"
#include "native/http/http_client.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "tests/native/http/http_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/log_capture.h"

#include <map>

namespace orvane::http {
namespace {

using ::testing::ElementsAre;

TEST(ParseProxyServer, WindowsGrammar) {
  struct Case {
    const char* text;
    std::optional<ProxyAddress> address;
  };
  const std::vector<Case> cases = {
      {"http=a.example:8080;https=b.example:8443", ProxyAddress{"b.example", 8443}},
      {"https=b.example:8443;http=a.example:8080", ProxyAddress{"b.example", 8443}},
      {"HTTPS=b.example:8443 HTTP=a.example:8080", ProxyAddress{"b.example", 8443}},
      {"ftp=f.example:21;http=a.example:8080", ProxyAddress{"a.example", 8080}},
      {"socks=s.example:1080", std::nullopt},
      {"https=;http=a.example:8080", std::nullopt},  // an empty https entry is taken all the same
      {"plain.example:3128;http=a.example:80", ProxyAddress{"a.example", 80}},  // unkeyed pieces ignored
      {"proxy.example:3128", ProxyAddress{"proxy.example", 3128}},
      {"  proxy.example:3128 ; other:1", ProxyAddress{"proxy.example", 3128}},
      {"http://proxy.example:3128/", ProxyAddress{"proxy.example", 3128}},
      {"HTTP://proxy.example:3128//", ProxyAddress{"proxy.example", 3128}},
      {"https://proxy.example:3128", std::nullopt},
      {"proxy.example", ProxyAddress{"proxy.example", std::nullopt}},
      {"10.0.0.1:+80", ProxyAddress{"10.0.0.1", 80}},
      {"[::1]:8080", ProxyAddress{"[::1]", 8080}},
      {"[::1]", ProxyAddress{"[::1]", std::nullopt}},
      {"[::1]8080", std::nullopt},
      {"[::1]:", std::nullopt},
      {"[::1", std::nullopt},
      {"::1:8080", std::nullopt},
      {"fe80::1:8080", std::nullopt},
      {"user:pw@proxy.example:3128", std::nullopt},
      {"proxy.example:", std::nullopt},
      {"proxy.example:65536", std::nullopt},
      {"proxy.example:65535", ProxyAddress{"proxy.example", 65535}},
      {"proxy.example:80/path", std::nullopt},
      {"proxy.example:80?q", std::nullopt},
      {"proxy.example#x", std::nullopt},
      {":8080", std::nullopt},
      {"", std::nullopt},
      {" ; ", std::nullopt},
      {"http:///", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proxy_server(c.text), c.address) << c.text;
}

TEST(ParseProxyOverride, DropsLocalAndEmptyPieces) {
  EXPECT_THAT(parse_proxy_override("<local>;*.corp.example; 10.1.2.3 ;;<LOCAL>"),
              ElementsAre("*.corp.example", "10.1.2.3"));
  EXPECT_TRUE(parse_proxy_override("").empty());
}

TEST(BypassRules, WhatTheClientAccepts) {
  EXPECT_EQ(read_bypass_rule("localhost"), "localhost");
  EXPECT_EQ(read_bypass_rule("[::1]"), "[::1]");
  EXPECT_EQ(read_bypass_rule("*.corp.example"), ".corp.example");
  EXPECT_EQ(read_bypass_rule(".corp.example"), ".corp.example");
  EXPECT_EQ(read_bypass_rule("10.0.0.0/8"), "10.0.0.0/8");
  EXPECT_EQ(read_bypass_rule("*"), "*");
  for (const char* refused : {"10.*", "host:80", "a b", "", "*.", "10.0.0.0/129", "ex*ample.com"}) {
    EXPECT_EQ(read_bypass_rule(refused), std::nullopt) << refused;
  }
}

TEST(EnvironmentProxy, VariablesInOrderWithTheBypassList) {
  const auto env = testing::fixed_env({{"https_proxy", "http://user:secret@proxy.example:3128/"},
                                       {"HTTP_PROXY", "other.example:1"},
                                       {"NO_PROXY", "localhost, .corp.example,bad:80"}});
  const auto proxy = proxy_from_environment(env);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->protocol, "http");
  EXPECT_EQ(proxy->host, "proxy.example");
  EXPECT_EQ(proxy->port, 3128);
  EXPECT_EQ(proxy->userinfo, "user:secret");
  EXPECT_THAT(proxy->bypass, ElementsAre("localhost", ".corp.example"));

  EXPECT_EQ(proxy_from_environment(testing::fixed_env({{"ALL_PROXY", "socks5h://s.example"}}))->port, 1080);
  EXPECT_EQ(proxy_from_environment(testing::fixed_env({{"http_proxy", "https://p.example"}}))->port, 443);
  // An unusable value gives way to the next variable.
  EXPECT_EQ(proxy_from_environment(testing::fixed_env({{"ALL_PROXY", "gopher://x"}, {"http_proxy", "p:8"}}))->host,
            "p");
  EXPECT_FALSE(proxy_from_environment(testing::fixed_env({{"ALL_PROXY", "  "}})));
}

// Internet Settings values as a table.
class TableSettings final : public InternetSettings {
 public:
  explicit TableSettings(std::map<std::string, RegistryValue> values, int* reads)
      : values_(std::move(values)), reads_(reads) {}
  std::optional<RegistryValue> read(std::string_view name) override {
    ++*reads_;
    if (auto it = values_.find(std::string(name)); it != values_.end()) return it->second;
    return std::nullopt;
  }

 private:
  std::map<std::string, RegistryValue> values_;
  int* reads_;
};

RegistryValue dword(std::uint32_t v) {
  return {RegistryValue::Type::Dword, {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}, ""};
}
RegistryValue text(std::string t) { return {RegistryValue::Type::String, {}, std::move(t)}; }

TEST(SystemProxy, InternetSettingsTable) {
  using Values = std::map<std::string, RegistryValue>;
  struct Case {
    const char* name;
    Values values;
    std::optional<std::string> host;  // nullopt: no proxy
    std::uint16_t port = 0;
  };
  const std::vector<Case> cases = {
      {"enabled", {{"ProxyEnable", dword(1)}, {"ProxyServer", text("p.example:8080")}}, "p.example", 8080},
      {"default port", {{"ProxyEnable", dword(1)}, {"ProxyServer", text("p.example")}}, "p.example", 80},
      {"disabled", {{"ProxyEnable", dword(0)}, {"ProxyServer", text("p.example:8080")}}, std::nullopt},
      {"big-endian", {{"ProxyEnable", {RegistryValue::Type::DwordBigEndian, {0, 0, 0, 1}, ""}},
                      {"ProxyServer", text("p.example:1")}}, "p.example", 1},
      {"big-endian zero", {{"ProxyEnable", {RegistryValue::Type::DwordBigEndian, {0, 0, 0, 0}, ""}},
                           {"ProxyServer", text("p.example:1")}}, std::nullopt},
      {"short dword", {{"ProxyEnable", {RegistryValue::Type::Dword, {1, 0}, ""}}, {"ProxyServer", text("p:1")}},
       std::nullopt},
      {"enable as text", {{"ProxyEnable", text("1")}, {"ProxyServer", text("p:1")}}, std::nullopt},
      {"no enable", {{"ProxyServer", text("p:1")}}, std::nullopt},
      {"no server", {{"ProxyEnable", dword(1)}}, std::nullopt},
      {"server not text", {{"ProxyEnable", dword(1)}, {"ProxyServer", dword(5)}}, std::nullopt},
      {"unparsable server", {{"ProxyEnable", dword(1)}, {"ProxyServer", text("socks=s:1")}}, std::nullopt},
      {"port 0 refused by the client", {{"ProxyEnable", dword(1)}, {"ProxyServer", text("p.example:0")}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    int reads = 0;
    const auto proxy = system_proxy(testing::fixed_env({}), [&] {
      return std::make_unique<TableSettings>(c.values, &reads);
    });
    ASSERT_EQ(proxy.has_value(), c.host.has_value()) << c.name;
    if (proxy) {
      EXPECT_EQ(proxy->protocol, "http") << c.name;
      EXPECT_EQ(proxy->host, *c.host) << c.name;
      EXPECT_EQ(proxy->port, c.port) << c.name;
    }
  }
}

TEST(SystemProxy, BypassListAndLogLines) {
  test::LogCapture logger;
  int reads = 0;
  const auto proxy = system_proxy(testing::fixed_env({}), [&] {
    return std::make_unique<TableSettings>(
        std::map<std::string, RegistryValue>{{"ProxyEnable", dword(1)},
                                             {"ProxyServer", text("http=p.example:8080")},
                                             {"ProxyOverride", text("<local>;*.corp.example;10.*;intranet")}},
        &reads);
  });
  ASSERT_TRUE(proxy);
  EXPECT_THAT(proxy->bypass, ElementsAre("localhost", "127.0.0.1", "[::1]", ".corp.example", "intranet"));

  const auto refused = system_proxy(testing::fixed_env({}), [&] {
    return std::make_unique<TableSettings>(
        std::map<std::string, RegistryValue>{{"ProxyEnable", dword(1)}, {"ProxyServer", text("bad%host:1")}}, &reads);
  });
  EXPECT_FALSE(refused);

  const auto records = logger.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].target, "belmuth_launcher_native::proxy");
  EXPECT_EQ(records[0].level, log::Level::Info);
  EXPECT_EQ(records[0].message, "HTTP proxy: http p.example:8080 (from Windows proxy settings)");
  EXPECT_EQ(records[1].level, log::Level::Warn);
  EXPECT_EQ(records[1].message,
            "ignoring the proxy in Windows proxy settings (invalid proxy host); connecting directly");
}

TEST(SystemProxy, TheEnvironmentWinsAndTheRegistryIsThenNotRead) {
  test::LogCapture logger;
  bool opened = false;
  const auto proxy = system_proxy(testing::fixed_env({{"HTTPS_PROXY", "http://u:secret@env.example:3128"}}), [&] {
    opened = true;
    return std::unique_ptr<InternetSettings>();
  });
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->host, "env.example");
  EXPECT_FALSE(opened);
  ASSERT_EQ(logger.records().size(), 1u);
  EXPECT_EQ(logger.records()[0].message, "HTTP proxy: http env.example:3128 (from environment variables)");
}

TEST(SystemProxy, ReadsTheCurrentUsersRegistry) {
  test::TempDir root;
  auto machine = platform::Machine::open({.root = root.path() / "machine", .user_name = "tester", .uid = 1000});
  ASSERT_TRUE(machine) << machine.error().message;
  const platform::Registry registry(*machine);
  auto key = registry.create_key(platform::RegistryRoot::CurrentUser, kInternetSettingsKey);
  ASSERT_TRUE(key);
  const auto open = internet_settings_in(registry);

  EXPECT_FALSE(system_proxy(testing::fixed_env({}), open));  // empty key: no proxy
  ASSERT_TRUE(key->set_dword("ProxyEnable", 1));
  ASSERT_TRUE(key->set_string("ProxyServer", "http=reg.example:8080;https=sec.example:8443"));
  ASSERT_TRUE(key->set_expand_string("ProxyOverride", "<local>;build.example"));
  const auto proxy = system_proxy(testing::fixed_env({}), open);
  ASSERT_TRUE(proxy);
  EXPECT_EQ(proxy->host, "sec.example");
  EXPECT_EQ(proxy->port, 8443);
  EXPECT_THAT(proxy->bypass, ElementsAre("localhost", "127.0.0.1", "[::1]", "build.example"));

  ASSERT_TRUE(key->set_dword("ProxyEnable", 0));
  EXPECT_FALSE(system_proxy(testing::fixed_env({}), open));

  // Every agent of a client uses the one proxy decision.
  ASSERT_TRUE(key->set_dword("ProxyEnable", 1));
  HttpClientConfig config;
  config.env = testing::fixed_env({});
  config.internet_settings = open;
  const auto client = new_http_client(std::move(config));
  ASSERT_TRUE(client->proxy());
  EXPECT_EQ(client->proxy()->url(), "http://sec.example:8443");
}

}  // namespace
}  // namespace orvane::http

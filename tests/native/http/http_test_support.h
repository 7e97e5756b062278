#pragma once
// What the HTTP tests share: a fake clock and a client wired to the loopback test server.

#include "native/http/http_client.h"
#include "tests/test_server/test_server.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::http::testing {

// Time moves only when a test (or a sleep) moves it.
class FakeClock final : public Clock {
 public:
  static constexpr std::int64_t kUnixStart = 1700000000;

  Instant now() override { return Instant{} + std::chrono::hours(1) + offset(); }
  void sleep_for(Duration duration) override {
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(duration);
    }
    advance(duration);
  }
  std::int64_t unix_seconds() override {
    return kUnixStart + std::chrono::duration_cast<std::chrono::seconds>(offset()).count();
  }
  void advance(Duration duration) { offset_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count(); }
  Duration offset() const { return std::chrono::nanoseconds(offset_ns_.load()); }
  std::vector<Duration> sleeps() const {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

 private:
  std::atomic<std::int64_t> offset_ns_{0};
  mutable std::mutex mutex_;
  std::vector<Duration> sleeps_;
};

// An environment of fixed variables.
inline EnvReader fixed_env(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    if (auto it = vars.find(std::string(name)); it != vars.end()) return it->second;
    return std::nullopt;
  };
}

// A client that reaches the test server by name, trusts its CA and sees no proxy.
inline HttpClientConfig server_config(const test::TestServer& server, std::shared_ptr<Clock> clock,
                                      std::map<std::string, std::string> env = {}) {
  HttpClientConfig config;
  config.hosts.api_host = server.authority(test::kApiHost);
  config.hosts.web_host = server.authority(test::kWebHost);
  config.hosts.raw_host = server.authority(test::kRawHost);
  config.env = fixed_env(std::move(env));
  config.internet_settings = [] { return std::unique_ptr<InternetSettings>(); };
  config.clock = std::move(clock);
  config.ca_file = server.ca_file().string();
  config.resolve = server.resolve_list();
  return config;
}

}  // namespace orvane::http::testing

/*
 * Renders ReleaseSpec and AssetSpec values as the JSON text of a release answer and builds an HTTP
 * client whose hosts, certificate file and name resolution come from a TestServer. A test fills
 * the specs, turns them into a body with release_json or list_json, and passes a ManualClock to
 * server_client, so the time the client reads stays at kStart until the test moves it. The JSON is
 * put together by plain formatting, so names, tags and URLs must not hold characters that JSON
 * would have to escape.
 */
#pragma once
// What the release-source tests share: a clock that moves only when told, a client wired to
// the loopback server, and small builders of the service's release answers.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "native/catalog/catalog.h"
#include "native/core/sha256.h"
#include "native/http/http_client.h"
#include "native/release/release_checks.h"
#include "native/source/release_source.h"
#include "tests/test_server/test_server.h"

namespace orvane::release::testing {

inline constexpr std::int64_t kStart = 1700000000;
inline constexpr std::string_view kRepo = "quorvale/lumivar";
inline constexpr std::string_view kPackage = "lumivar-1.2.0-windows-x64-portable.zip";

class ManualClock final : public http::Clock {
 public:
  // Derived from the same counter as unix_seconds(), so one set() or advance() moves both readings
  // together. The counter is atomic, which lets a test move it while another thread reads it.
  Instant now() override { return Instant{} + std::chrono::seconds(seconds_.load()); }
  // Returns at once and leaves the counter alone: a wait costs no test time, but it brings no
  // deadline nearer either.
  void sleep_for(Duration) override {}
  std::int64_t unix_seconds() override { return seconds_.load(); }
  void set(std::int64_t s) { seconds_ = s; }
  void advance(std::int64_t s) { seconds_ += s; }

 private:
  std::atomic<std::int64_t> seconds_{kStart};
};

inline std::shared_ptr<http::HttpClient> server_client(const test::TestServer& server,
                                                       std::shared_ptr<http::Clock> clock) {
  http::HttpClientConfig config;
  config.hosts.api_host = server.authority(test::kApiHost);
  config.hosts.web_host = server.authority(test::kWebHost);
  config.hosts.raw_host = server.authority(test::kRawHost);
  // Reports each variable as unset, and the next hook hands back a null settings object, so
  // nothing of the environment of the machine that runs the tests gets in through these two.
  config.env = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  config.internet_settings = [] { return std::unique_ptr<http::InternetSettings>(); };
  config.clock = std::move(clock);
  config.ca_file = server.ca_file().string();
  config.resolve = server.resolve_list();
  return std::shared_ptr<http::HttpClient>(http::new_http_client(std::move(config)));
}

inline const catalog::CatalogApp& lumivar() { return *catalog::catalog_entry("lumivar"); }

// One asset of a release answer.
struct AssetSpec {
  std::string name;
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::optional<std::string> sha256;  // as the API gives it (without "sha256:")
  std::string url;                     // empty: the release download URL of the name
};

struct ReleaseSpec {
  std::uint64_t id = 7;
  std::string tag = "v1.2.0";
  bool prerelease = false;
  bool draft = false;
  std::vector<AssetSpec> assets;
};

inline std::string download_url(std::string_view tag, std::string_view name, std::string_view repo = kRepo) {
  return download_base(repo) + std::string(tag) + "/" + std::string(name);
}

inline std::string release_json(const ReleaseSpec& r, std::string_view repo = kRepo) {
  std::string assets;
  for (const AssetSpec& a : r.assets) {
    if (!assets.empty()) assets += ',';
    const std::string url = a.url.empty() ? download_url(r.tag, a.name, repo) : a.url;
    // The quotes belong to the value and not to the format below: a sha256 of ab gives "sha256:ab"
    // in quotes, a missing one gives a bare null.
    const std::string digest = a.sha256 ? fmt::format("\"sha256:{}\"", *a.sha256) : "null";
    assets += fmt::format(R"({{"name":"{}","id":{},"size":{},"browser_download_url":"{}","digest":{}}})", a.name, a.id,
                          a.size, url, digest);
  }
  return fmt::format(
      R"({{"id":{},"tag_name":"{}","name":"Release {}","draft":{},"prerelease":{},)"
      R"("published_at":"2024-05-01T10:00:00Z","html_url":"{}{}","body":"notes","assets":[{}]}})",
      r.id, r.tag, r.tag, r.draft ? "true" : "false", r.prerelease ? "true" : "false", tag_page_prefix(repo), r.tag,
      assets);
}

// Passes no repo on, so the links of the releases point into kRepo. An empty vector gives [].
inline std::string list_json(const std::vector<ReleaseSpec>& releases) {
  std::string out = "[";
  for (std::size_t i = 0; i < releases.size(); ++i) {
    if (i > 0) out += ',';
    out += release_json(releases[i]);
  }
  return out + "]";
}

inline std::string hex_of(std::string_view bytes) { return sha256_hex(bytes); }

}  // namespace orvane::release::testing

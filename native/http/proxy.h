#pragma once
// System proxy discovery, decided once when the client is built: the standard proxy
// environment variables first, then the current user's Windows Internet Settings.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {
class Registry;
}

namespace orvane::http {

inline constexpr std::string_view kProxyLogTarget = "belmuth_launcher_native::proxy";
inline constexpr std::string_view kInternetSettingsKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

// The proxy every agent uses.
struct Proxy {
  std::string protocol;  // "http", "https", "socks4", "socks4a", "socks5", "socks5h"
  std::string host;      // a name, an IPv4 address or a bracketed IPv6 literal
  std::uint16_t port = 0;
  std::optional<std::string> userinfo;  // "user:password" from an environment URL; never logged
  std::vector<std::string> bypass;      // hosts reached directly

  std::string url() const;           // for libcurl; holds the userinfo
  std::string bypass_list() const;   // comma-separated, for libcurl
  bool operator==(const Proxy&) const = default;
};

// One value of the Internet Settings key, as the registry reader hands it over.
struct RegistryValue {
  enum class Type { String, ExpandString, Dword, DwordBigEndian, Other };
  Type type = Type::Other;
  std::vector<std::uint8_t> data;  // the raw bytes (DWORD kinds)
  std::string text;                // the text, as UTF-8 (string kinds)
};

// The opened Internet Settings key; closed when destroyed.
class InternetSettings {
 public:
  virtual ~InternetSettings() = default;
  virtual std::optional<RegistryValue> read(std::string_view name) = 0;
};
// Opens the current user's Internet Settings key for reading; nullptr when it cannot.
using OpenInternetSettings = std::function<std::unique_ptr<InternetSettings>()>;
// The Internet Settings key of the current user in `registry`.
OpenInternetSettings internet_settings_in(const platform::Registry& registry);
// The production reader: the registry of the default machine (platform/).
OpenInternetSettings current_user_internet_settings();

struct ProxyAddress {
  std::string host;
  std::optional<std::uint16_t> port;
  bool operator==(const ProxyAddress&) const = default;
};

// The Windows ProxyServer grammar ("host:port" for all, or "http=a:1;https=b:2").
std::optional<ProxyAddress> parse_proxy_server(std::string_view text);
// The ProxyOverride list without "<local>" and empty pieces.
std::vector<std::string> parse_proxy_override(std::string_view text);

// The client's bypass-rule reader: the entry as libcurl takes it, or nullopt when refused.
std::optional<std::string> read_bypass_rule(std::string_view entry);
// The client's check of a proxy value; a failure text when refused.
std::optional<std::string> check_proxy(const Proxy& proxy);
// A proxy URL from one environment variable ("[scheme://][user:pw@]host[:port][/]").
std::optional<Proxy> parse_proxy_url(std::string_view text);

using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<Proxy> proxy_from_environment(const EnvLookup& env);

// Environment first, then the Internet Settings. Logs the choice under kProxyLogTarget.
std::optional<Proxy> system_proxy(const EnvLookup& env, const OpenInternetSettings& open_settings);

}  // namespace orvane::http

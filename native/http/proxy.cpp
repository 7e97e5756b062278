/*
 * Works out the one proxy the client uses, or none, from text in several forms. system_proxy is
 * the way in: it takes the result of proxy_from_environment, and turns to the Internet Settings
 * only when that yields nothing. The environment path parses with parse_proxy_url, the registry
 * path with parse_proxy_server and parse_proxy_override. On both, bypass entries go through
 * read_bypass_rule and the finished value through check_proxy. The functions share no state.
 * Parsers signal refusal with nullopt, whereas check_proxy returns a text on refusal and nullopt
 * when the proxy is acceptable.
 */
#include "native/http/proxy.h"

#include "native/core/ascii_case.h"
#include "native/core/log.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace orvane::http {
namespace {

constexpr std::string_view kWindowsSettings = "Windows proxy settings";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// Pieces of `text` split at every ";" and every blank, trimmed, empty ones dropped.
std::vector<std::string_view> pieces(std::string_view text) {
  // The results are views into the caller's buffer, so they must not outlive it.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last character so that the final piece is closed by the same branch as
  // the others; the size test comes first and keeps text[i] in range. "a:1; b:2" yields "a:1", an
  // empty piece between ";" and the blank, which is dropped, and "b:2".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ';' || is_blank(text[i])) {
      auto piece = trimmed(text.substr(start, i - start));
      if (!piece.empty()) out.push_back(piece);
      start = i + 1;
    }
  }
  return out;
}

// Digits with an optional leading "+", at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Checked after each digit, so value never exceeds 655359 and a long run of digits cannot wrap
    // around. Zero passes here; check_proxy refuses it as a port.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool is_name_char(char c) {
  // The cast matters: std::isalnum is undefined for negative values, which a plain char can hold
  // for non-ASCII bytes.
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

// Accepts dotted IPv4 addresses too, since digits and dots are name characters. A colon is not
// one, so a host with a port attached fails.
bool is_host_name(std::string_view host) {
  return !host.empty() && host.front() != '.' && host.front() != '-' &&
         std::all_of(host.begin(), host.end(), is_name_char);
}

bool is_bracketed_ipv6(std::string_view host) {
  // Tests the shape only, not whether the address parses. Four characters is the shortest form,
  // "[::]".
  if (host.size() < 4 || host.front() != '[' || host.back() != ']') return false;
  auto inner = host.substr(1, host.size() - 2);
  return inner.find(':') != std::string_view::npos &&
         std::all_of(inner.begin(), inner.end(), [](char c) {
           return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
         });
}

// Expects a lowercase protocol. An unknown one gets 80 here, but check_proxy then refuses it by
// name.
std::uint16_t default_port(std::string_view protocol) {
  if (protocol == "https") return 443;
  if (protocol.starts_with("socks")) return 1080;
  return 80;
}

}  // namespace

std::string Proxy::url() const {
  std::string out = protocol + "://";
  // The userinfo goes in exactly as it was read, with no escaping added or removed.
  if (userinfo) out += *userinfo + "@";
  return out + host + ":" + std::to_string(port);
}

std::string Proxy::bypass_list() const {
  std::string out;
  for (const auto& entry : bypass) {
    // Entries made by read_bypass_rule cannot contain a comma, so the joined list splits back
    // unambiguously.
    if (!out.empty()) out += ",";
    out += entry;
  }
  return out;
}

std::optional<ProxyAddress> parse_proxy_server(std::string_view text) {
  const auto parts = pieces(text);
  std::string_view taken;
  // One "=" anywhere switches the whole text to the per-protocol form; pieces without "=" are then
  // skipped. Otherwise the first piece serves for everything.
  const bool keyed = std::any_of(parts.begin(), parts.end(),
                                 [](std::string_view p) { return p.find('=') != std::string_view::npos; });
  if (keyed) {
    std::optional<std::string_view> https, http;
    for (auto part : parts) {
      const auto eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      const auto key = trimmed(part.substr(0, eq));
      const auto value = trimmed(part.substr(eq + 1));
      // The first entry for a key wins over later duplicates. Other keys, such as ftp or socks,
      // are ignored, so "socks=c:3" alone gives no proxy.
      if (!https && equals_ignoring_ascii_case(key, "https")) https = value;
      if (!http && equals_ignoring_ascii_case(key, "http")) http = value;
    }
    // https is preferred wherever it stands in the list: "http=a:1;https=b:2" gives b:2. Once
    // present it decides, and http is not tried even if the https value is refused below.
    if (https) {
      taken = *https;
    } else if (http) {
      taken = *http;
    } else {
      return std::nullopt;
    }
  } else {
    if (parts.empty()) return std::nullopt;
    taken = parts.front();
  }

  if (const auto scheme_end = taken.find("://"); scheme_end != std::string_view::npos) {
    // ProxyAddress has no field for a protocol and system_proxy assumes plain http, so any other
    // scheme has to be refused rather than dropped.
    if (!equals_ignoring_ascii_case(taken.substr(0, scheme_end), "http")) return std::nullopt;
    taken.remove_prefix(scheme_end + 3);
  }
  while (!taken.empty() && taken.back() == '/') taken.remove_suffix(1);
  if (taken.empty()) return std::nullopt;
  // Trailing slashes are already gone, so a "/" left here means a path. "@" would mean
  // credentials, which ProxyAddress cannot hold.
  if (taken.find_first_of("#/?@") != std::string_view::npos) return std::nullopt;

  ProxyAddress address;
  if (taken.front() == '[') {
    const auto close = taken.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    address.host = std::string(taken.substr(0, close + 1));
    // Colons inside the brackets belong to the address, so the port is looked for only behind "]".
    // "[::1]" leaves the port empty for the caller to fill in; "[::1]:" is refused.
    const auto rest = taken.substr(close + 1);
    if (rest.empty()) return address;
    if (rest.size() < 2 || rest.front() != ':') return std::nullopt;
    address.port = parse_port(rest.substr(1));
    if (!address.port) return std::nullopt;
    return address;
  }
  const auto colon = taken.find(':');
  if (colon == std::string_view::npos) {
    address.host = std::string(taken);
    return address;
  }
  // A second colon means an IPv6 address without brackets, where the port cannot be told from the
  // address. A leading colon means there is no host.
  if (colon == 0 || taken.find(':', colon + 1) != std::string_view::npos) return std::nullopt;
  address.host = std::string(taken.substr(0, colon));
  address.port = parse_port(taken.substr(colon + 1));
  if (!address.port) return std::nullopt;
  return address;
}

std::vector<std::string> parse_proxy_override(std::string_view text) {
  std::vector<std::string> out;
  for (auto part : pieces(text)) {
    // Windows uses this marker for names without a dot, which libcurl's list cannot express.
    // Wildcards stay in the result; read_bypass_rule judges them later.
    if (equals_ignoring_ascii_case(part, "<local>")) continue;
    out.emplace_back(part);
  }
  return out;
}

// libcurl's no-proxy list takes names (matching the name and its subdomains, a leading dot
// allowed), IP addresses with an optional CIDR suffix, and "*" for everything. Windows
// patterns with other wildcards and entries with ports have no equivalent and are refused.
std::optional<std::string> read_bypass_rule(std::string_view entry) {
  entry = trimmed(entry);
  if (entry.empty()) return std::nullopt;
  if (entry == "*") return std::string(entry);
  std::string rule(entry);
  // Removes only the star: "*.example.test" becomes ".example.test", a form libcurl accepts.
  if (rule.starts_with("*.")) rule.erase(0, 1);
  if (is_bracketed_ipv6(rule)) return rule;
  // `name` is a shrinking view used for checking alone; what is returned is `rule`, with its
  // leading dot or CIDR suffix intact.
  std::string_view name = rule;
  if (name.starts_with(".")) name.remove_prefix(1);
  if (const auto slash = name.find('/'); slash != std::string_view::npos) {
    const auto bits = parse_port(name.substr(slash + 1));
    if (!bits || *bits > 128 || name.substr(slash + 1).starts_with("+")) return std::nullopt;
    name = name.substr(0, slash);
  }
  // Entries with ports or other wildcards fall out here, because ":" and "*" are not name
  // characters: "host:8080" and "192.168.*" are both refused.
  if (!is_host_name(name)) return std::nullopt;
  return rule;
}

std::optional<std::string> check_proxy(const Proxy& proxy) {
  static constexpr std::array<std::string_view, 6> kProtocols = {"http",   "https",   "socks4",
                                                                  "socks4a", "socks5", "socks5h"};
  // The comparison is exact, so callers must supply the protocol in lowercase, as parse_proxy_url
  // does. The texts returned here can end up in the log and contain no userinfo.
  if (std::find(kProtocols.begin(), kProtocols.end(), proxy.protocol) == kProtocols.end()) {
    return "unsupported proxy protocol " + proxy.protocol;
  }
  if (!is_host_name(proxy.host) && !is_bracketed_ipv6(proxy.host)) return std::string("invalid proxy host");
  if (proxy.port == 0) return std::string("invalid proxy port 0");
  return std::nullopt;
}

std::optional<Proxy> parse_proxy_url(std::string_view text) {
  text = trimmed(text);
  if (text.empty()) return std::nullopt;
  Proxy proxy;
  proxy.protocol = "http";
  // The scheme has to come off first, since its colon and slashes would otherwise be taken for a
  // port separator and a path.
  if (const auto scheme_end = text.find("://"); scheme_end != std::string_view::npos) {
    proxy.protocol = ascii_lowercase(text.substr(0, scheme_end));
    text.remove_prefix(scheme_end + 3);
  }
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  // Splitting at the last "@" keeps an unescaped one inside the password: "u:p@q@host:3128" gives
  // userinfo "u:p@q" and host "host".
  if (const auto at = text.rfind('@'); at != std::string_view::npos) {
    proxy.userinfo = std::string(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  if (text.empty() || text.find_first_of("/?#") != std::string_view::npos) return std::nullopt;
  std::string_view port_text;
  if (text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    proxy.host = std::string(text.substr(0, close + 1));
    const auto rest = text.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port_text = rest.substr(1);
      // "[::1]:" is refused instead of getting the default port, because an empty port_text
      // further down stands for "no port given".
      if (port_text.empty()) return std::nullopt;
    }
  } else {
    const auto colon = text.find(':');
    proxy.host = std::string(text.substr(0, colon));
    if (colon != std::string_view::npos) {
      // Everything after the first colon must be a port, so an IPv6 address without brackets fails
      // in parse_port.
      port_text = text.substr(colon + 1);
      if (port_text.empty()) return std::nullopt;
    }
  }
  if (!port_text.empty()) {
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    proxy.port = *port;
  } else {
    proxy.port = default_port(proxy.protocol);
  }
  // A returned text means refusal. It is dropped here, so the caller learns only that the URL is
  // unusable.
  if (check_proxy(proxy)) return std::nullopt;
  return proxy;
}

std::optional<Proxy> proxy_from_environment(const EnvLookup& env) {
  static constexpr std::array<std::string_view, 6> kVariables = {
      "ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"};
  // The first variable that parses wins, whatever the scheme of later requests. A blank or
  // malformed value is passed over, so a bad ALL_PROXY does not hide a good HTTPS_PROXY.
  for (auto name : kVariables) {
    const auto value = env(name);
    if (!value || trimmed(*value).empty()) continue;
    auto proxy = parse_proxy_url(*value);
    if (!proxy) continue;
    auto no_proxy = env("NO_PROXY");
    // The lowercase name is consulted only when NO_PROXY is not set at all; an empty NO_PROXY
    // still counts as set and means no bypass rules.
    if (!no_proxy) no_proxy = env("no_proxy");
    if (no_proxy) {
      std::string_view rest = *no_proxy;
      while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a further comma, substr(0, npos) takes the whole remainder as the last entry.
        // Refused entries are left out and the proxy is still used.
        if (auto rule = read_bypass_rule(rest.substr(0, comma))) proxy->bypass.push_back(*rule);
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
    }
    return proxy;
  }
  return std::nullopt;
}

std::optional<Proxy> system_proxy(const EnvLookup& env, const OpenInternetSettings& open_settings) {
  if (auto proxy = proxy_from_environment(env)) {
    // Logs single fields rather than url(), which would put the password into the log.
    log::info(kProxyLogTarget, "HTTP proxy: {} {}:{} (from environment variables)", proxy->protocol,
              proxy->host, proxy->port);
    return proxy;
  }
  if (!open_settings) return std::nullopt;
  std::optional<ProxyAddress> address;
  std::vector<std::string> overrides;
  {
    const auto settings = open_settings();
    if (!settings) return std::nullopt;
    const auto enable = settings->read("ProxyEnable");
    // The size test must precede the loops below, which index bytes 0 to 3.
    if (!enable || enable->data.size() != 4) return std::nullopt;
    std::uint32_t flag = 0;
    if (enable->type == RegistryValue::Type::Dword) {
      // Little-endian, so the bytes are folded from the last to the first: 01 00 00 00 gives 1.
      // The big-endian branch folds forward, and 00 00 00 01 gives 1 as well.
      for (int i = 3; i >= 0; --i) flag = (flag << 8) | enable->data[static_cast<std::size_t>(i)];
    } else if (enable->type == RegistryValue::Type::DwordBigEndian) {
      for (int i = 0; i < 4; ++i) flag = (flag << 8) | enable->data[static_cast<std::size_t>(i)];
    } else {
      return std::nullopt;
    }
    if (flag == 0) return std::nullopt;
    const auto is_text = [](const std::optional<RegistryValue>& v) {
      return v && (v->type == RegistryValue::Type::String || v->type == RegistryValue::Type::ExpandString);
    };
    const auto server = settings->read("ProxyServer");
    if (!is_text(server)) return std::nullopt;
    const auto override_value = settings->read("ProxyOverride");
    address = parse_proxy_server(server->text);
    if (!address) return std::nullopt;
    // A missing or non-text override list is no failure; the loopback entries below still apply.
    // Address and overrides are copied into strings that outlive `settings`.
    if (is_text(override_value)) overrides = parse_proxy_override(override_value->text);
  }  // the key closes here, on every path that opened it

  Proxy proxy;
  proxy.protocol = "http";
  proxy.host = address->host;
  proxy.port = address->port.value_or(80);
  // Loopback hosts bypass a proxy taken from Windows even when the user lists nothing. A proxy
  // from the environment gets no such additions.
  std::vector<std::string> entries = {"localhost", "127.0.0.1", "[::1]"};
  entries.insert(entries.end(), overrides.begin(), overrides.end());
  for (const auto& entry : entries) {
    if (auto rule = read_bypass_rule(entry)) proxy.bypass.push_back(*rule);
  }
  // parse_proxy_server does not check the host's characters or port 0, so "proxy:0" gets this far
  // and ends in a direct connection with a warning.
  if (auto refusal = check_proxy(proxy)) {
    log::warn(kProxyLogTarget, "ignoring the proxy in {} ({}); connecting directly", kWindowsSettings,
              *refusal);
    return std::nullopt;
  }
  log::info(kProxyLogTarget, "HTTP proxy: {} {}:{} (from {})", proxy.protocol, proxy.host, proxy.port,
            kWindowsSettings);
  return proxy;
}

}  // namespace orvane::http

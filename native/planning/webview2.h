#pragma once
// What a review knows about the WebView2 runtime of one target: the value types the review
// carries and shows. The registry and bundle readers that produce them live with the MSI
// installer code; these records hold only text, flags and bytes, never a handle.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace orvane::planning {

// The runtime bundle beside the manager, one byte; its text form is the variant name.
enum class RuntimeBundleStatus : std::uint8_t {
  Verified = 0,     // every folder opened and every file matched its pin
  Missing = 1,      // an entry does not exist
  Invalid = 2,      // wrong kind, size or digest, or a manifest that is not UTF-8
  Unreadable = 3,   // any other open, information or read failure
  Changed = 4,      // a file grew past its limit or changed while read
  Cancelled = 5,    // the cancel check answered true
  Unsupported = 6,  // no bundle inspection on this platform
};

constexpr std::string_view runtime_bundle_status_name(RuntimeBundleStatus s) {
  switch (s) {
    case RuntimeBundleStatus::Verified: return "Verified";
    case RuntimeBundleStatus::Missing: return "Missing";
    case RuntimeBundleStatus::Invalid: return "Invalid";
    case RuntimeBundleStatus::Unreadable: return "Unreadable";
    case RuntimeBundleStatus::Changed: return "Changed";
    case RuntimeBundleStatus::Cancelled: return "Cancelled";
    case RuntimeBundleStatus::Unsupported: return "Unsupported";
  }
  return "Unreadable";
}

// The minimum runtime the review displays; nothing compares a version with it.
inline constexpr std::string_view kWebView2MinimumVersion = "156.0.4314.42";

// The registration summary of a status.
struct RegisteredRuntime {
  struct Found {
    std::string version;   // "major.minor.build.patch"
    bool machine = false;  // read under HKEY_LOCAL_MACHINE
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct NotFound {
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  struct Unverified {
    friend bool operator==(const Unverified&, const Unverified&) = default;
  };
  std::variant<Found, NotFound, Unverified> variant = NotFound{};

  const Found* found() const { return std::get_if<Found>(&variant); }
  friend bool operator==(const RegisteredRuntime&, const RegisteredRuntime&) = default;
};

// The record the review shows per eligible app.
struct WebView2Status {
  std::string minimum_version{kWebView2MinimumVersion};
  RegisteredRuntime registered;
  RuntimeBundleStatus bundle = RuntimeBundleStatus::Unreadable;
  friend bool operator==(const WebView2Status&, const WebView2Status&) = default;
};

// The WebView2 entry of one reviewed target.
struct WebView2Coverage {
  struct NoPackage {  // the target installs no package (an uninstall)
    friend bool operator==(const NoPackage&, const NoPackage&) = default;
  };
  struct NotVerified {  // the package is not the pinned release
    friend bool operator==(const NotVerified&, const NotVerified&) = default;
  };
  std::variant<NoPackage, NotVerified, WebView2Status> variant = NotVerified{};

  static WebView2Coverage no_package() { return {NoPackage{}}; }
  static WebView2Coverage not_verified() { return {NotVerified{}}; }
  static WebView2Coverage status(WebView2Status s) { return {std::move(s)}; }
  const WebView2Status* as_status() const { return std::get_if<WebView2Status>(&variant); }
  friend bool operator==(const WebView2Coverage&, const WebView2Coverage&) = default;
};

}  // namespace orvane::planning

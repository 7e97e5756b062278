#pragma once
// The pinned files of the WebView2 runtime: the four bundle digests, the runtime installer's
// exact size, and the one release package of the MSI app that the bundle was prepared for.
// Compiled in here and nowhere else; tests pass their own.
//
// Microsoft's runtime installer and licence are not part of this tree yet, so the shipped
// values are placeholders that no file matches: until the real files and their pins land, the
// bundle reads as Invalid and no package is the pinned release.

#include <cstdint>
#include <string>

namespace orvane::msi {

struct RuntimeBundlePins {
  std::string manifest_sha256;      // over the text with every CR LF pair made LF
  std::string license_html_sha256;
  std::string license_text_sha256;
  std::string installer_sha256;
  std::uint64_t installer_size = 0;
};

struct PinnedMsiRelease {
  std::uint64_t size = 0;
  std::string sha256;  // 64 lowercase hex digits
};

struct WebView2Pins {
  RuntimeBundlePins bundle;
  PinnedMsiRelease msi_release;
};

inline const WebView2Pins& shipped_webview2_pins() {
  static const std::string kPlaceholder(64, '0');
  static const WebView2Pins pins{{kPlaceholder, kPlaceholder, kPlaceholder, kPlaceholder, 0}, {0, kPlaceholder}};
  return pins;
}

}  // namespace orvane::msi

#pragma once
// Fixtures of the WebView2 runtime: a runtime bundle beside a manager executable (with the
// pins that match it) and an installed runtime (its x64 msedgewebview2.exe with version
// strings, its catalogue signer and its "pv" registration). Shared by the tests and the
// stand-in runtime installer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "native/msi/webview2_pins.h"
#include "platform/authenticode.h"
#include "platform/machine.h"
#include "tests/support/pe/pe_builder.h"

namespace orvane::test::webview2 {

inline const platform::SignerSubject kMicrosoftSigner{"Microsoft Corporation", "Microsoft Corporation"};

struct BundleFiles {
  std::string manifest = "{\r\n  \"runtime\": \"webview2\"\r\n}\r\n";
  std::string license_html = "<html><body>WebView2 licence</body></html>\n";
  std::string license_text = "WebView2 licence\n";
  std::vector<std::uint8_t> installer = std::vector<std::uint8_t>(4096, 0x5A);
};

// Pins over the files as given (the manifest over its LF form).
msi::RuntimeBundlePins pins_for(const BundleFiles& files);
// Writes prerequisites\... beneath the host folder `manager`.
void write_bundle(const std::filesystem::path& manager, const BundleFiles& files);

// The four identity strings and ProductVersion of a genuine runtime in table 040904B0.
pe::VersionSpec runtime_version_spec(const std::string& version);

// Writes <base>\Microsoft\EdgeWebView\Application\<folder>\msedgewebview2.exe (base a Windows
// path) and returns its host path; `signer` adds its catalogue line.
std::filesystem::path write_runtime(const platform::Machine& machine, const std::string& base,
                                    const std::string& folder, const std::vector<std::uint8_t>& image,
                                    const std::optional<platform::SignerSubject>& signer = kMicrosoftSigner);
std::vector<std::uint8_t> runtime_image(const std::string& version);

}  // namespace orvane::test::webview2

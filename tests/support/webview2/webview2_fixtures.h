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
::orvane::msi::RuntimeBundlePins pins_for(const BundleFiles& files);
// Writes prerequisites\... beneath the host folder `manager`.
void write_bundle(const std::filesystem::path& manager, const BundleFiles& files);

// The four identity strings and ProductVersion of a genuine runtime in table 040904B0.
pe::VersionSpec runtime_version_spec(const std::string& version);

// `image` signed by `signer` as this machine's verifier reads it. Linux: the bytes as they are,
// and a line of the machine's signer catalogue (an absent signer: a line without a signer
// certificate). Windows: an Authenticode signature by a certificate of that subject under the
// tests' code-signing root (code_signing.h), so the bytes grow (an absent signer: a signature
// without certificates).
std::vector<std::uint8_t> signed_image(const platform::Machine& machine, std::vector<std::uint8_t> image,
                                       const std::optional<platform::SignerSubject>& signer);

#ifdef _WIN32
// The tests' code-signing root among the machine's trusted roots while this process runs, as
// Windows needs for the signatures above (the first call adds it, process exit removes it);
// empty, or why it could not be added.
const std::string& trust_code_signing_root();
#endif

// Writes <base>\Microsoft\EdgeWebView\Application\<folder>\msedgewebview2.exe (base a Windows
// path) and returns its host path; `signer` signs it first (signed_image; on Windows an image
// that cannot carry a signature, no PE image, is written as it is).
std::filesystem::path write_runtime(const platform::Machine& machine, const std::string& base,
                                    const std::string& folder, const std::vector<std::uint8_t>& image,
                                    const std::optional<platform::SignerSubject>& signer = kMicrosoftSigner);
std::vector<std::uint8_t> runtime_image(const std::string& version);

}  // namespace orvane::test::webview2

/*
 * Writes WebView2 fixtures to disk: a bundle of installer, manifest and licences, and an installed
 * runtime executable. pins_for and write_bundle take the same BundleFiles, so the pins match what
 * is written as long as both get the same values. runtime_image builds the bytes that
 * write_runtime can sign and place.
 */
#include "tests/support/webview2/webview2_fixtures.h"

#include <fstream>
#include <stdexcept>

#include "native/core/sha256.h"
#include "tests/support/code_signing.h"

namespace orvane::test::webview2 {

namespace {

// Missing folders are created and an old file is replaced. The check after the write also catches
// a file that could not be opened.
void put(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Drops a CR only when an LF follows, so "a\r\nb\r" becomes "a\nb\r".
std::string lf(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

}  // namespace

msi::RuntimeBundlePins pins_for(const BundleFiles& files) {
  // Only the manifest is normalised before hashing, so its pin is the same for CRLF and LF copies.
  // The other hashes and the installer size are over the exact bytes.
  return {sha256_hex(lf(files.manifest)), sha256_hex(files.license_html), sha256_hex(files.license_text),
          sha256_hex(files.installer), files.installer.size()};
}

void write_bundle(const std::filesystem::path& manager, const BundleFiles& files) {
  const auto x64 = manager / "prerequisites" / "windows-x64";
  const auto licenses = manager / "prerequisites" / "licenses";
  put(x64 / "webview2.json", files.manifest);
  put(x64 / "MicrosoftEdgeWebView2RuntimeInstallerX64.exe",
      std::string_view(reinterpret_cast<const char*>(files.installer.data()), files.installer.size()));
  put(licenses / "Microsoft-WebView2-Runtime-LICENSE.html", files.license_html);
  put(licenses / "Microsoft-WebView2-Runtime-LICENSE.txt", files.license_text);
}

pe::VersionSpec runtime_version_spec(const std::string& version) {
  // The language and code page pair must agree with the string table's name: 0x0409 and 0x04B0
  // make 040904B0.
  return {{{0x0409, 0x04B0}},
          {{"040904B0",
            {{"ProductName", "Microsoft Edge WebView2"},
             {"FileDescription", "Microsoft Edge WebView2"},
             {"OriginalFilename", "msedgewebview2.exe"},
             {"ProductVersion", version}}}}};
}

std::vector<std::uint8_t> runtime_image(const std::string& version) {
  return pe::build_pe(runtime_version_spec(version)).bytes;
}

std::filesystem::path write_runtime(const platform::Machine& machine, const std::string& base,
                                    const std::string& folder, const std::vector<std::uint8_t>& image,
                                    const std::optional<platform::SignerSubject>& signer) {
  auto host = machine.to_host_path(base + "\\Microsoft\\EdgeWebView\\Application\\" + folder + "\\msedgewebview2.exe");
  if (!host) throw std::runtime_error("runtime path off the machine");
  // Signing works on a copy, so the caller's image stays as it was. Without a signer the bytes are
  // written unsigned.
  std::vector<std::uint8_t> signed_image = image;
  if (signer) sign_image(machine, signed_image, *signer);
  put(*host, std::string_view(reinterpret_cast<const char*>(signed_image.data()), signed_image.size()));
  return *host;
}

}  // namespace orvane::test::webview2

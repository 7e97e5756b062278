#pragma once
// Authenticode signatures for the test images of the Windows build, where the verifier is
// WinVerifyTrust and a signer can only come from a signature (Linux has the machine's signer
// catalogue instead). A certificate of the wanted subject is made for each signer, issued by
// the tests' own code-signing root; the root and the keys are made with the build (openssl),
// so the tests and the stand-ins they start sign under the same root.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::test::webview2 {

struct CodeSigningKeys {
  std::filesystem::path root_certificate;  // PEM, self-signed, the chain's root
  std::filesystem::path root_key;          // PEM
  std::filesystem::path leaf_key;          // PEM, the key of every signer certificate
};

// The keys the build made (tests/native/msi/CMakeLists.txt); none in a build that made none.
std::optional<CodeSigningKeys> build_code_signing_keys();

// The PE image with an Authenticode signature (SHA-256; the PKCS #7 signed data in the
// certificate table, as signtool and osslsigncode write it). The signer certificate has the
// given common name and organization (each left out when absent); `with_certificate` false
// leaves every certificate out of the signature. Throws std::runtime_error on a failure.
std::vector<std::uint8_t> authenticode_signed(std::vector<std::uint8_t> image, const CodeSigningKeys& keys,
                                              const std::optional<std::string>& common_name,
                                              const std::optional<std::string>& organization,
                                              bool with_certificate = true);

}  // namespace orvane::test::webview2

#pragma once
// A file's signer as the running system checks it, for test programs and images that must be
// signed by someone (the WebView2 runtime and its installer by Microsoft): on Linux a line of
// the machine's signer catalogue, the image unchanged; on Windows an Authenticode signature
// (SHA-256) by a code-signing certificate for the subject, made once per process and issued by
// the test certificate authority made at build time.

#include <cstdint>
#include <vector>

#include "platform/authenticode.h"
#include "platform/machine.h"

namespace orvane::test {

void sign_image(const platform::Machine& machine, std::vector<std::uint8_t>& image,
                const platform::SignerSubject& subject);

#ifdef _WIN32
// The signed copy of a PE image (one without a signature).
std::vector<std::uint8_t> authenticode_signed(std::vector<std::uint8_t> image, const platform::SignerSubject& subject);
// The test certificate authority's certificate (PEM), which Windows must trust for the
// signatures to verify.
const char* test_signing_authority();
#endif

}  // namespace orvane::test

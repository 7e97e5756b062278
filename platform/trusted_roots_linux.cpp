#include "platform/trusted_roots.h"

namespace orvane::platform {

// Debian's OpenSSL (and libcurl over it) reads /etc/ssl/certs by default and judges chains
// itself; a CA file goes to it in the same way.
TrustedRoots trusted_roots() { return TrustedRoots::TlsLibraryFiles; }

std::shared_ptr<const ChainVerifier> system_chain_verifier() { return nullptr; }

Result<std::shared_ptr<const ChainVerifier>> chain_verifier_trusting(const std::string&) {
  return std::shared_ptr<const ChainVerifier>();
}

}  // namespace orvane::platform

#include "platform/trusted_roots.h"

namespace orvane::platform {

// Debian's OpenSSL (and libcurl over it) reads /etc/ssl/certs by default.
TrustedRoots trusted_roots() { return TrustedRoots::TlsLibraryFiles; }

}  // namespace orvane::platform

#include "platform/trusted_roots.h"

namespace orvane::platform {

// The roots are the certificate store's; OpenSSL has no default files here (the Windows
// libcurl is built without a CA bundle or path).
TrustedRoots trusted_roots() { return TrustedRoots::SystemStore; }

}  // namespace orvane::platform

#pragma once
// Where the system keeps the certificate authorities it trusts for TLS. A TLS client over
// OpenSSL finds them differently on each system: Windows keeps them in its certificate store
// (the ROOT store, with the machine's and the user's roots and the group policy's), which is
// read through the system; Debian keeps them as files that OpenSSL knows by its own defaults
// (/etc/ssl/certs).

namespace orvane::platform {

enum class TrustedRoots {
  TlsLibraryFiles,  // the TLS library's own default files
  SystemStore,      // the system's certificate store
};

TrustedRoots trusted_roots();

}  // namespace orvane::platform

#pragma once
// Who decides whether a TLS server's certificates are trusted. Windows decides itself: its
// chain engine builds and judges every chain a server presents, fetching the roots and
// intermediates it keeps off disk (automatic root update) and applying the Disallowed store
// and a managed machine's policies, none of which a copy of the ROOT store handed to another
// verifier knows. Debian keeps its roots as files that OpenSSL reads by its own defaults
// (/etc/ssl/certs), and OpenSSL decides there.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace orvane::platform {

enum class TrustedRoots {
  TlsLibraryFiles,  // the TLS library checks chains against its own default files
  SystemVerifier,   // the system judges every chain (system_chain_verifier)
};

TrustedRoots trusted_roots();

// Why the system refused a server's chain.
enum class ChainProblem {
  UnknownIssuer,  // no chain to a trusted root could be built
  UntrustedRoot,  // the chain ends in a root the system does not trust
  Distrusted,     // a certificate of the chain is explicitly distrusted (the Disallowed store)
  Expired,
  NotYetValid,
  Revoked,
  WrongUsage,     // not a certificate for server authentication
  BadSignature,
  NameMismatch,   // the certificate does not cover the host name
  Other,
};

struct ChainRefusal {
  ChainProblem problem = ChainProblem::Other;
  std::uint32_t code = 0;  // the system's own answer (an HRESULT on Windows)
  friend bool operator==(const ChainRefusal&, const ChainRefusal&) = default;
};

// What the chain engine's answers name: the SSL policy's (CertVerifyCertificateChainPolicy's
// dwError, 0 for none), whether the engine found the chain incomplete (no issuer found up to a
// root), and for a time fault which side of the validity period it is. nullopt: trusted.
// Touches no OS, so both systems test it.
struct ChainAnswers {
  std::uint32_t policy_error = 0;
  bool partial_chain = false;
  bool not_yet_valid = false;
};
std::optional<ChainRefusal> chain_refusal_of(const ChainAnswers& answers);

class ChainVerifier {
 public:
  virtual ~ChainVerifier() = default;
  // nullopt: the chain is trusted for server authentication, and for `host` when it is not
  // empty (an address without a name is left to the caller's own name check). `chain` is
  // DER: the server's certificate first, then the others it sent, which help build the chain
  // but are not trusted for being sent.
  virtual Result<std::optional<ChainRefusal>> verify(const std::vector<std::string>& chain,
                                                     std::string_view host) const = 0;
};

// The system's own judge with the system's roots; nullptr where the TLS library judges
// (trusted_roots() is TlsLibraryFiles).
std::shared_ptr<const ChainVerifier> system_chain_verifier();

// A judge that trusts the certificates of a PEM file (a host path, as the TLS library takes
// it) alone and fetches nothing from the network (for tests, as a CA file is to the TLS
// library); nullptr where the TLS library judges, which then reads the file itself. Fails
// when the file holds no certificate.
Result<std::shared_ptr<const ChainVerifier>> chain_verifier_trusting(const std::string& pem_file);

}  // namespace orvane::platform

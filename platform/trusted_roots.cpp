#include "platform/trusted_roots.h"

namespace orvane::platform {

ChainRefusal chain_refusal_of(std::uint32_t policy_error, bool not_yet_valid) {
  // The HRESULTs of winerror.h, by value: this file touches no OS.
  switch (policy_error) {
    case 0x800B010A:  // CERT_E_CHAINING
      return {ChainProblem::UnknownIssuer, policy_error};
    case 0x800B0109:  // CERT_E_UNTRUSTEDROOT
    case 0x800B010D:  // CERT_E_UNTRUSTEDTESTROOT
    case 0x800B0112:  // CERT_E_UNTRUSTEDCA
      return {ChainProblem::UntrustedRoot, policy_error};
    case 0x800B0111:  // TRUST_E_EXPLICIT_DISTRUST
      return {ChainProblem::Distrusted, policy_error};
    case 0x800B0101:  // CERT_E_EXPIRED: either side of the validity period
      return {not_yet_valid ? ChainProblem::NotYetValid : ChainProblem::Expired, policy_error};
    case 0x80092010:  // CRYPT_E_REVOKED
    case 0x800B010C:  // CERT_E_REVOKED
      return {ChainProblem::Revoked, policy_error};
    case 0x800B0110:  // CERT_E_WRONG_USAGE
    case 0x800B0106:  // CERT_E_PURPOSE
      return {ChainProblem::WrongUsage, policy_error};
    case 0x80096004:  // TRUST_E_CERT_SIGNATURE
      return {ChainProblem::BadSignature, policy_error};
    case 0x800B010F:  // CERT_E_CN_NO_MATCH
      return {ChainProblem::NameMismatch, policy_error};
    default:
      return {ChainProblem::Other, policy_error};
  }
}

}  // namespace orvane::platform

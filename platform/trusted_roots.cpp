#include "platform/trusted_roots.h"

namespace orvane::platform {

namespace {

constexpr std::uint32_t kChaining = 0x800B010A;       // CERT_E_CHAINING
constexpr std::uint32_t kUntrustedRoot = 0x800B0109;  // CERT_E_UNTRUSTEDROOT

}  // namespace

std::optional<ChainRefusal> chain_refusal_of(const ChainAnswers& answers) {
  const std::uint32_t policy_error = answers.policy_error;
  // A chain the engine could not complete is never trusted, and reads as an unknown issuer
  // whichever of the two codes the policy gives for it. Wine 8's SSL policy passes it.
  if (answers.partial_chain && (policy_error == 0 || policy_error == kChaining || policy_error == kUntrustedRoot)) {
    return ChainRefusal{ChainProblem::UnknownIssuer, policy_error == 0 ? kChaining : policy_error};
  }
  const bool not_yet_valid = answers.not_yet_valid;
  // The HRESULTs of winerror.h, by value: this file touches no OS.
  switch (policy_error) {
    case 0:
      return std::nullopt;
    case kChaining:
      return ChainRefusal{ChainProblem::UnknownIssuer, policy_error};
    case kUntrustedRoot:
    case 0x800B010D:  // CERT_E_UNTRUSTEDTESTROOT
    case 0x800B0112:  // CERT_E_UNTRUSTEDCA
      return ChainRefusal{ChainProblem::UntrustedRoot, policy_error};
    case 0x800B0111:  // TRUST_E_EXPLICIT_DISTRUST
      return ChainRefusal{ChainProblem::Distrusted, policy_error};
    case 0x800B0101:  // CERT_E_EXPIRED: either side of the validity period
      return ChainRefusal{not_yet_valid ? ChainProblem::NotYetValid : ChainProblem::Expired, policy_error};
    case 0x80092010:  // CRYPT_E_REVOKED
    case 0x800B010C:  // CERT_E_REVOKED
      return ChainRefusal{ChainProblem::Revoked, policy_error};
    case 0x800B0110:  // CERT_E_WRONG_USAGE
    case 0x800B0106:  // CERT_E_PURPOSE
      return ChainRefusal{ChainProblem::WrongUsage, policy_error};
    case 0x80096004:  // TRUST_E_CERT_SIGNATURE
      return ChainRefusal{ChainProblem::BadSignature, policy_error};
    case 0x800B010F:  // CERT_E_CN_NO_MATCH
      return ChainRefusal{ChainProblem::NameMismatch, policy_error};
    default:
      return ChainRefusal{ChainProblem::Other, policy_error};
  }
}

}  // namespace orvane::platform

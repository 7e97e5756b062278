#include "platform/trusted_roots.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

// The chain engine's answers, among them those Wine never gives (a certificate of the
// Disallowed store, a revoked one) and the one only Wine gives (an incomplete chain the SSL
// policy passes).
TEST(ChainRefusal, TheEnginesAnswersNameTheirProblem) {
  struct Case {
    ChainAnswers answers;
    std::optional<ChainRefusal> refusal;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{.policy_error = 0x800B010A}, ChainRefusal{ChainProblem::UnknownIssuer, 0x800B010A}},  // CERT_E_CHAINING
      {{.policy_error = 0x800B0109}, ChainRefusal{ChainProblem::UntrustedRoot, 0x800B0109}},  // CERT_E_UNTRUSTEDROOT
      {{.policy_error = 0x800B0112}, ChainRefusal{ChainProblem::UntrustedRoot, 0x800B0112}},  // CERT_E_UNTRUSTEDCA
      // An incomplete chain is an unknown issuer, whatever the policy said of its root.
      {{.policy_error = 0, .partial_chain = true}, ChainRefusal{ChainProblem::UnknownIssuer, 0x800B010A}},
      {{.policy_error = 0x800B0109, .partial_chain = true}, ChainRefusal{ChainProblem::UnknownIssuer, 0x800B0109}},
      {{.policy_error = 0x800B0111, .partial_chain = true}, ChainRefusal{ChainProblem::Distrusted, 0x800B0111}},
      {{.policy_error = 0x800B0111}, ChainRefusal{ChainProblem::Distrusted, 0x800B0111}},  // TRUST_E_EXPLICIT_DISTRUST
      {{.policy_error = 0x800B0101}, ChainRefusal{ChainProblem::Expired, 0x800B0101}},     // CERT_E_EXPIRED
      {{.policy_error = 0x800B0101, .not_yet_valid = true}, ChainRefusal{ChainProblem::NotYetValid, 0x800B0101}},
      {{.policy_error = 0x80092010}, ChainRefusal{ChainProblem::Revoked, 0x80092010}},       // CRYPT_E_REVOKED
      {{.policy_error = 0x800B010C}, ChainRefusal{ChainProblem::Revoked, 0x800B010C}},       // CERT_E_REVOKED
      {{.policy_error = 0x800B0110}, ChainRefusal{ChainProblem::WrongUsage, 0x800B0110}},    // CERT_E_WRONG_USAGE
      {{.policy_error = 0x80096004}, ChainRefusal{ChainProblem::BadSignature, 0x80096004}},  // TRUST_E_CERT_SIGNATURE
      {{.policy_error = 0x800B010F}, ChainRefusal{ChainProblem::NameMismatch, 0x800B010F}},  // CERT_E_CN_NO_MATCH
      {{.policy_error = 0x80092012}, ChainRefusal{ChainProblem::Other, 0x80092012}},  // CRYPT_E_NO_REVOCATION_CHECK
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain_refusal_of(c.answers), c.refusal)
        << std::hex << c.answers.policy_error << " partial " << c.answers.partial_chain;
  }
}

#ifdef _WIN32
TEST(ChainVerifier, ACaFileWithoutCertificatesTrustsNothing) {
  orvane::test::TempDir folder;
  orvane::test::write_file(folder.path() / "empty.pem", "no certificate here\n");
  auto verifier = chain_verifier_trusting((folder.path() / "empty.pem").string());
  ASSERT_FALSE(verifier);
  EXPECT_EQ(verifier.error().code, win32::invalid_data);
  EXPECT_FALSE(chain_verifier_trusting((folder.path() / "missing.pem").string()));
}
#endif

}  // namespace
}  // namespace orvane::platform

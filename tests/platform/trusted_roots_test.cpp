#include "platform/trusted_roots.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

// Windows' SSL policy answers, among them those Wine never gives (a certificate of the
// Disallowed store, a revoked one).
TEST(ChainRefusal, PolicyAnswersNameTheirProblem) {
  struct Case {
    std::uint32_t code;
    bool not_yet_valid;
    ChainProblem problem;
  };
  const Case cases[] = {
      {0x800B010A, false, ChainProblem::UnknownIssuer},  // CERT_E_CHAINING
      {0x800B0109, false, ChainProblem::UntrustedRoot},  // CERT_E_UNTRUSTEDROOT
      {0x800B0112, false, ChainProblem::UntrustedRoot},  // CERT_E_UNTRUSTEDCA
      {0x800B0111, false, ChainProblem::Distrusted},     // TRUST_E_EXPLICIT_DISTRUST
      {0x800B0101, false, ChainProblem::Expired},        // CERT_E_EXPIRED
      {0x800B0101, true, ChainProblem::NotYetValid},
      {0x80092010, false, ChainProblem::Revoked},        // CRYPT_E_REVOKED
      {0x800B010C, false, ChainProblem::Revoked},        // CERT_E_REVOKED
      {0x800B0110, false, ChainProblem::WrongUsage},     // CERT_E_WRONG_USAGE
      {0x80096004, false, ChainProblem::BadSignature},   // TRUST_E_CERT_SIGNATURE
      {0x800B010F, false, ChainProblem::NameMismatch},   // CERT_E_CN_NO_MATCH
      {0x80092012, false, ChainProblem::Other},          // CRYPT_E_NO_REVOCATION_CHECK
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chain_refusal_of(c.code, c.not_yet_valid), (ChainRefusal{c.problem, c.code})) << std::hex << c.code;
  }
}

#ifdef _WIN32
TEST(ChainVerifier, ACaFileWithoutCertificatesTrustsNothing) {
  test::TempDir folder;
  test::write_file(folder.path() / "empty.pem", "no certificate here\n");
  auto verifier = chain_verifier_trusting((folder.path() / "empty.pem").string());
  ASSERT_FALSE(verifier);
  EXPECT_EQ(verifier.error().code, win32::invalid_data);
  EXPECT_FALSE(chain_verifier_trusting((folder.path() / "missing.pem").string()));
}
#endif

}  // namespace
}  // namespace orvane::platform

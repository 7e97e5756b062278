#pragma once
// Windows checks a signature against its trusted roots: a test binary whose programs and
// images are signed (tests/support/webview2/webview2_fixtures.h, signed_image) trusts the
// tests' code-signing root for its run, and skips when the machine takes no root (a user
// without administrator rights).

#ifdef _WIN32
#include <gtest/gtest.h>

#include "tests/support/webview2/webview2_fixtures.h"

namespace orvane::test {

class TrustTheTestSigners : public ::testing::Environment {
 public:
  void SetUp() override {
    if (const std::string& why = webview2::trust_code_signing_root(); !why.empty()) {
      GTEST_SKIP() << "the tests' code-signing root cannot be trusted: " << why;
    }
  }
};

// Registered once per test binary, before the tests run.
inline ::testing::Environment* const kTrustTheTestSigners =
    ::testing::AddGlobalTestEnvironment(new TrustTheTestSigners);

}  // namespace orvane::test
#endif

#pragma once
// Windows checks a signature against its trusted roots: a test binary whose programs and
// images are signed (tests/support/code_signing.h) trusts the test signing authority for its
// run, and skips when the machine takes no root (a user without administrator rights).

#ifdef _WIN32
#include <gtest/gtest.h>

#include <memory>

#include "tests/support/code_signing.h"
#include "tests/support/trusted_root.h"

namespace orvane::test {

class TrustTheTestSigners : public ::testing::Environment {
 public:
  void SetUp() override {
    root_ = std::make_unique<TrustedRoot>(test_signing_authority());
    if (!root_->trusted()) GTEST_SKIP() << "the test signing authority cannot be trusted: " << root_->why();
  }
  void TearDown() override { root_.reset(); }

 private:
  std::unique_ptr<TrustedRoot> root_;
};

// Registered once per test binary, before the tests run.
inline ::testing::Environment* const kTrustTheTestSigners =
    ::testing::AddGlobalTestEnvironment(new TrustTheTestSigners);

}  // namespace orvane::test
#endif

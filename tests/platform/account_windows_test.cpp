// The account of the calling thread's effective token on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/account.h"

namespace orvane::platform {
namespace {

struct EffectiveToken : ::testing::Test {
  Machine machine = *Machine::open();
  void TearDown() override { ::RevertToSelf(); }
};

// A thread that impersonates its own process reads its impersonation token: the same user.
TEST_F(EffectiveToken, ImpersonatingTheProcessKeepsItsAccount) {
  const auto process = current_account_sid(machine);
  ASSERT_TRUE(process) << process.error().message;
  ASSERT_TRUE(::ImpersonateSelf(SecurityImpersonation)) << ::GetLastError();
  const auto impersonating = current_account_sid(machine);
  ASSERT_TRUE(impersonating) << impersonating.error().message;
  EXPECT_EQ(*impersonating, *process);
}

// A thread that impersonates the anonymous account is that account (S-1-5-7), not the
// process's user.
TEST_F(EffectiveToken, ImpersonatingAnonymousIsTheAnonymousAccount) {
  const auto process = current_account_sid(machine);
  ASSERT_TRUE(process) << process.error().message;
  if (!::ImpersonateAnonymousToken(::GetCurrentThread())) {
    GTEST_SKIP() << "this system cannot impersonate the anonymous account (error " << ::GetLastError() << ")";
  }
  const auto anonymous = current_account_sid(machine);
  ::RevertToSelf();
  ASSERT_TRUE(anonymous) << anonymous.error().message;
  EXPECT_EQ(*anonymous, "S-1-5-7");
  EXPECT_EQ(*current_account_sid(machine), *process);
}

}  // namespace
}  // namespace orvane::platform

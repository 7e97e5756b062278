// The Linux account rule: a SID made from the uid.
#include <gtest/gtest.h>

#include "platform/account.h"
#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

struct AccountRule : ::testing::Test {
  orvane::test::TempDir temp;
  int n = 0;
  Machine make(MachineOptions options) {
    options.root = temp.path() / std::to_string(n++);
    return *Machine::open(std::move(options));
  }
};

TEST_F(AccountRule, SidRule) {
  EXPECT_EQ(sid_for_uid(0), "S-1-5-21-0-0-0-1000");
  EXPECT_EQ(sid_for_uid(1000), "S-1-5-21-0-0-0-2000");
  EXPECT_EQ(sid_for_uid(0xFFFFFFFFu - 1000), "S-1-5-21-0-0-0-4294967295");
  EXPECT_EQ(sid_for_uid(0xFFFFFFFFu - 999), "");
  EXPECT_EQ(*current_account_sid(make({.uid = 1234})), "S-1-5-21-0-0-0-2234");
  // A uid past the rule has no SID text: the rule's one way to fail.
  const auto past = current_account_sid(make({.uid = 0xFFFFFFFFu}));
  ASSERT_FALSE(past);
  EXPECT_EQ(past.error().failure, AccountFailure::NotConvertible);
  EXPECT_EQ(past.error().system.code, win32::none_mapped);
  EXPECT_EQ(past.error().message,
            "The current account could not be identified: [1332] No mapping between account names and security IDs "
            "was done.");
}

}  // namespace
}  // namespace orvane::platform

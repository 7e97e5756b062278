// The account rule of the Linux model: a uid past the SID rule has no account to plan for.
#include <gtest/gtest.h>

#include "native/planning/context.h"
#include "tests/support/test_support.h"

namespace orvane::planning {
namespace {

TEST(ContextAccount, UidPastTheSidRule) {
  test::TempDir dir;
  const auto machine = *platform::Machine::open({.root = dir.path(), .uid = 0xFFFFFFFFu});
  const auto sid = planning::current_account_sid(machine);
  ASSERT_FALSE(sid);
  EXPECT_EQ(sid.error().kind, errors::RequestError::Kind::Unavailable);
  EXPECT_TRUE(sid.error().message.starts_with("The current account could not be identified: [1332] ")) << sid.error().message;
}

}  // namespace
}  // namespace orvane::planning

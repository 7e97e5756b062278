// The current account, on either system.
#include "platform/account.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

// (No MachineFixture here: its namespace would shadow orvane::test in the unity batch.)
struct AccountTest : ::testing::Test {
  orvane::test::TempDir temp;
  Machine machine = *Machine::open({.root = temp.path() / "windows", .user_name = "alice"});
};

// Each step that can fail has its own sentence; two of them carry the Windows error.
TEST(AccountError, OneSentencePerFailure) {
  const Error denied{5, "Access is denied."};
  const struct {
    AccountFailure failure;
    Error system;
    const char* message;
  } cases[] = {
      {AccountFailure::Unreadable, denied, "The current account could not be read: [5] Access is denied."},
      {AccountFailure::NotTokenUser, {}, "The current account could not be identified."},
      {AccountFailure::NoSid, {}, "The current account has no SID."},
      {AccountFailure::NotConvertible, {1337, "The security ID structure is invalid."},
       "The current account could not be identified: [1337] The security ID structure is invalid."},
  };
  for (const auto& c : cases) {
    const auto error = account_error(c.failure, c.system);
    EXPECT_EQ(error.failure, c.failure);
    EXPECT_EQ(error.system.code, c.system.code);
    EXPECT_EQ(error.message, c.message);
  }
}

bool is_sid_text(const std::string& text) {
  if (!text.starts_with("S-1-5-") || text.back() == '-') return false;
  for (char c : text) {
    if (!(c == 'S' || c == '-' || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// The account is the process's: the same SID text from every thread and every call.
TEST_F(AccountTest, SidTextOfTheAccountIsTheSameOnEveryThread) {
  const auto sid = current_account_sid(machine);
  ASSERT_TRUE(sid) << sid.error().message;
  EXPECT_TRUE(is_sid_text(*sid)) << *sid;
  decltype(current_account_sid(machine)) other;
  std::thread([&] { other = current_account_sid(machine); }).join();
  ASSERT_TRUE(other) << other.error().message;
  EXPECT_EQ(*other, *sid);
}

}  // namespace
}  // namespace orvane::platform

#include "native/core/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/core/try.h"

namespace orvane {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(ErrorCode::Refused, "not a digit");
  return c - '0';
}

Result<int> sum_of_digits(std::string_view text) {
  int sum = 0;
  for (char c : text) sum += ORVANE_TRY(parse_digit(c));
  return sum;
}

TEST(Error, TryHandsTheCodeAndTextOnUnchanged) {
  EXPECT_EQ(sum_of_digits("123"), 6);
  const auto refused = sum_of_digits("1x3");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrorCode::Refused));
  EXPECT_EQ(refused.error().message(), "not a digit");
}

TEST(Error, EqualityTakesEveryPartIntoAccount) {
  const Error base(ErrorCode::NotFound, "gone");
  struct Case {
    const char* name;
    Error other;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", Error(ErrorCode::NotFound, "gone"), true},
      {"other code", Error(ErrorCode::Failed, "gone"), false},
      {"other text", Error(ErrorCode::NotFound, "Gone"), false},
      {"an os error", Error::io(2, "gone"), false},
      {"with a cause", Error(ErrorCode::NotFound, "gone").caused_by(Error::io(2, "x")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;

  const Error wrapped = Error(ErrorCode::Failed, "outer").caused_by(Error::io(5, "denied"));
  EXPECT_EQ(wrapped, Error(ErrorCode::Failed, "outer").caused_by(Error::io(5, "denied")));
  EXPECT_NE(wrapped, Error(ErrorCode::Failed, "outer").caused_by(Error::io(2, "denied")));
}

TEST(Error, KeepsTheCauseAndTheSystemCode) {
  const Error error = Error(ErrorCode::Failed, "couldn't save").caused_by(Error::io(112, "disk full"));
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_TRUE(error.cause()->is(ErrorCode::Io));
  EXPECT_EQ(error.cause()->os_code(), 112u);
  EXPECT_EQ(error.cause()->message(), "disk full");
  EXPECT_EQ(error.cause()->cause(), nullptr);
  EXPECT_EQ(error.os_code(), 0u);

  // A copy shares the cause; the original is unchanged by the copy's move.
  Error copy = error;
  const std::string taken = std::move(copy).message();
  EXPECT_EQ(taken, "couldn't save");
  EXPECT_EQ(error.message(), "couldn't save");
  EXPECT_EQ(error.cause()->message(), "disk full");
}

}  // namespace
}  // namespace orvane

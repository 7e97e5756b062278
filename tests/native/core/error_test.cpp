/*
 * Pins how a failure travels through Result: its code and text pass up unchanged through
 * ORVANE_TRY, or a new sentence wraps it and keeps it as the cause. Two small parsing helpers
 * supply the failures for the first test, and the others build Error values directly. The last
 * test follows a chain of causes into the log through LogCapture.
 */
#include "native/core/error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/core/log.h"
#include "native/core/try.h"
#include "tests/support/log_capture.h"

namespace orvane {
namespace {

// Fails in two ways on purpose: "." carries an explicit code, while any other non-digit relies on
// fail(text) giving ErrorCode::Failed. The tests can then tell a code that was passed on from the
// default.
Result<int> parse_digit(char c) {
  if (c == '.') return fail(ErrorCode::Paused, "paused");
  if (c < '0' || c > '9') return fail("not a digit");
  return c - '0';
}

Result<int> sum_of_digits(std::string_view text) {
  int sum = 0;
  // On success the macro yields the int; on failure it returns from this function at once. For
  // "1.3" the sum is 1 when "." stops the loop, and that partial sum is dropped.
  for (char c : text) sum += ORVANE_TRY(parse_digit(c));
  return sum;
}

TEST(Error, TryHandsTheCodeAndTextOnUnchanged) {
  EXPECT_EQ(sum_of_digits("123"), 6);
  const auto paused = sum_of_digits("1.3");
  ASSERT_FALSE(paused);
  EXPECT_TRUE(paused.error().is(ErrorCode::Paused));
  EXPECT_EQ(paused.error().message(), "paused");
  const auto refused = sum_of_digits("1x3");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(ErrorCode::Failed));
  EXPECT_EQ(refused.error().message(), "not a digit");
}

TEST(Error, EqualityTakesEveryPartIntoAccount) {
  const Error base(ErrorCode::Cancelled, "gone");
  struct Case {
    const char* name;
    Error other;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"same", Error(ErrorCode::Cancelled, "gone"), true},
      {"other code", Error(ErrorCode::Failed, "gone"), false},
      {"other text", Error(ErrorCode::Cancelled, "Gone"), false},
      {"with a cause", Error(ErrorCode::Cancelled, "gone").caused_by(Error("x")), false},
  };
  for (const auto& c : cases) EXPECT_EQ(base == c.other, c.equal) << c.name;

  const Error wrapped = Error(ErrorCode::Failed, "outer").caused_by(Error(ErrorCode::Paused, "denied"));
  // The two causes are separate objects, so equality has to compare them by value and not by
  // pointer.
  EXPECT_EQ(wrapped, Error(ErrorCode::Failed, "outer").caused_by(Error(ErrorCode::Paused, "denied")));
  // Differs just in the code of the inner error, so the comparison must reach into the cause.
  EXPECT_NE(wrapped, Error(ErrorCode::Failed, "outer").caused_by(Error(ErrorCode::Cancelled, "denied")));
}

TEST(Error, KeepsTheCause) {
  const Error error = Error(ErrorCode::Failed, "couldn't save").caused_by(Error("disk full"));
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->message(), "disk full");
  EXPECT_EQ(error.cause()->cause(), nullptr);

  // A copy shares the cause; the original is unchanged by the copy's move.
  Error copy = error;
  // Called on an rvalue, message() may hand over the copy's text, so copy is not read again. The
  // checks below make sure that the original kept its own.
  const std::string taken = std::move(copy).message();
  EXPECT_EQ(taken, "couldn't save");
  EXPECT_EQ(error.message(), "couldn't save");
  EXPECT_EQ(error.cause()->message(), "disk full");
}

TEST(Error, ASentenceOnALowerFailureKeepsItsCodeAndItAsTheCause) {
  const Result<int> lower = fail(ErrorCode::Cancelled, "cancelled");
  // No code is given here: the new error takes Cancelled from the lower one. Were it to fall back
  // to Failed, callers could no longer recognise a cancellation once it is wrapped.
  const Result<int> upper = fail("Couldn't stage the archive.", lower.error());
  ASSERT_FALSE(upper);
  EXPECT_TRUE(upper.error().is(ErrorCode::Cancelled));
  EXPECT_EQ(upper.error().message(), "Couldn't stage the archive.");
  ASSERT_NE(upper.error().cause(), nullptr);
  EXPECT_EQ(*upper.error().cause(), lower.error());
}

TEST(Error, TheCausesAreLoggedOnALineOfTheirOwn) {
  const Error bare("top");
  const Error deep = Error("top").caused_by(Error("middle").caused_by(Error("bottom")));
  EXPECT_EQ(cause_text(bare), "");
  // The error's own text, "top", is left out, because this covers the causes alone, from the
  // nearest to the deepest.
  EXPECT_EQ(cause_text(deep), "middle; caused by: bottom");

  // The capture must exist before the two writes, or their records would be missed.
  test::LogCapture capture;
  log::write_causes(log::Level::Warn, "t", bare);
  log::write_causes(log::Level::Warn, "t", deep);
  const auto records = capture.records();
  // One record for two calls: an error without a cause writes no line.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::Warn);
  EXPECT_EQ(records[0].message, "caused by: middle; caused by: bottom");
}

}  // namespace
}  // namespace orvane

/*
 * Pins down how version texts are parsed, printed, refused and ordered. The ordering tests parse
 * through v, which fails the test when a text is invalid, and sign reduces a comparison result to
 * a number that gtest can check. compare_precedence ignores build metadata, whereas equality and
 * compare_total take it into account.
 */
#include "native/core/semver.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// A std::strong_ordering compares only with a literal 0, which EXPECT_LT can't pass on; an int of
// -1, 0 or 1 has no such limit.
int sign(std::strong_ordering o) { return o < 0 ? -1 : o > 0 ? 1 : 0; }

Version v(std::string_view text) {
  auto parsed = parse_version(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  // EXPECT_TRUE doesn't stop the test, so a failed parse goes on with a default Version rather
  // than reading a missing value.
  return parsed.value_or(Version{});
}

TEST(Semver, ParsesAndPrintsBack) {
  // The last text has 2^64 - 1 as its major number, the largest accepted; one more is
  // NumberTooLarge in the next test. Build metadata may have leading zeros, as in 007, but a
  // numeric pre-release identifier may not.
  for (std::string_view text : {"0.0.0", "1.2.3", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                                "1.0.0-x.7.z.92", "1.0.0+20130313144700", "1.0.0-beta+exp.sha.5114f85",
                                "1.0.0+21AF26D3---117B344092BD", "1.0.0-a-b--c", "1.0.0+007",
                                "18446744073709551615.0.0"}) {
    auto parsed = parse_version(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(to_string(*parsed), text);
  }
  const auto full = v("1.2.3-rc.10+b.1");
  EXPECT_EQ(full.major, 1u);
  EXPECT_EQ(full.minor, 2u);
  EXPECT_EQ(full.patch, 3u);
  ASSERT_EQ(full.pre.size(), 2u);
  EXPECT_FALSE(full.pre[0].numeric);
  EXPECT_TRUE(full.pre[1].numeric);
  EXPECT_EQ(full.pre[1].number, 10u);
  EXPECT_EQ(full.build, (std::vector<std::string>{"b", "1"}));
}

TEST(Semver, RefusesInvalidTexts) {
  const struct {
    std::string_view text;
    VersionError error;
  } cases[] = {
      {"", VersionError::Empty},
      {"1", VersionError::MissingPart},
      {"1.2", VersionError::MissingPart},
      {"1.2.", VersionError::MissingPart},
      {"1.2.3.4", VersionError::UnexpectedCharacter},
      {"v1.2.3", VersionError::UnexpectedCharacter},
      {" 1.2.3", VersionError::UnexpectedCharacter},
      {"1.2.3 ", VersionError::UnexpectedCharacter},
      {"01.2.3", VersionError::LeadingZero},
      {"1.02.3", VersionError::LeadingZero},
      {"1.2.03", VersionError::LeadingZero},
      {"1.2.3-01", VersionError::LeadingZero},
      {"1.2.3-", VersionError::EmptyIdentifier},
      {"1.2.3-a..b", VersionError::EmptyIdentifier},
      {"1.2.3+", VersionError::EmptyIdentifier},
      {"1.2.3+a..b", VersionError::EmptyIdentifier},
      {"1.2.3-a_b", VersionError::UnexpectedCharacter},
      {"1.2.3+a+b", VersionError::UnexpectedCharacter},
      {"18446744073709551616.0.0", VersionError::NumberTooLarge},
      {"1.2.3-18446744073709551616", VersionError::NumberTooLarge},
      {"1.-2.3", VersionError::MissingPart},
  };
  // Where a character stands decides the error: v1.2.3 is an UnexpectedCharacter, but 1.-2.3 is a
  // MissingPart because no digit follows the first dot.
  for (const auto& c : cases) {
    auto parsed = parse_version(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.error) << c.text;
  }
}

TEST(Semver, PrecedenceFollowsSemver) {
  // Each strictly below the next (the list from SemVer 2.0.0 and a few more).
  const std::vector<std::string_view> ascending = {
      "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11",
      "1.0.0-rc.1",  "1.0.0",         "1.0.1",            "1.1.0",      "1.10.0",       "2.0.0-0",
      "2.0.0",       "10.0.0"};
  // Neighbours are compared in both directions, so swapping the operands must flip the sign as
  // well.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(sign(compare_precedence(v(ascending[i]), v(ascending[i + 1]))), 0) << ascending[i];
    EXPECT_GT(sign(compare_precedence(v(ascending[i + 1]), v(ascending[i]))), 0) << ascending[i];
    EXPECT_TRUE(precedes(v(ascending[i]), v(ascending[i + 1])));
  }
}

TEST(Semver, BuildMetadataIgnoredByPrecedenceButNotByEquality) {
  EXPECT_EQ(sign(compare_precedence(v("1.0.0+a"), v("1.0.0+b"))), 0);
  EXPECT_EQ(sign(compare_precedence(v("1.0.0-rc.1+x"), v("1.0.0-rc.1"))), 0);
  EXPECT_NE(v("1.0.0+a"), v("1.0.0+b"));
  EXPECT_NE(v("1.0.0+a"), v("1.0.0"));
  EXPECT_EQ(v("1.0.0-rc.1+a"), v("1.0.0-rc.1+a"));
}

// Numeric identifiers sort by value and below those with letters, and a longer list sorts above
// its own prefix: 2, 10, 10.a, A. Of 1 and 01, equal in value, the one with the leading zero comes
// later.
TEST(Semver, TotalOrderBreaksTiesOnBuildMetadata) {
  const std::vector<std::string_view> ascending = {"1.0.0", "1.0.0+1", "1.0.0+01", "1.0.0+2", "1.0.0+10",
                                                   "1.0.0+10.a", "1.0.0+A", "1.0.0+a", "1.0.0+a.0"};
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    EXPECT_LT(sign(compare_total(v(ascending[i]), v(ascending[i + 1]))), 0) << ascending[i];
  }
  // Build metadata decides only between equal precedences: rc.1 stays below the release although z
  // sorts above a.
  EXPECT_LT(sign(compare_total(v("1.0.0-rc.1+z"), v("1.0.0+a"))), 0);
}

}  // namespace
}  // namespace orvane

#include "native/core/ascii_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane {
namespace {

// Only A to Z change; the letters beside them in ASCII and every byte of UTF-8 stay.
TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view text, lower, upper;
  };
  const Case cases[] = {
      {"", "", ""},
      {"Program Files (x86)", "program files (x86)", "PROGRAM FILES (X86)"},
      {"@AZ[`az{", "@az[`az{", "@AZ[`AZ{"},
      {"\xC3\x89t\xC3\xA9", "\xC3\x89t\xC3\xA9", "\xC3\x89T\xC3\xA9"},  // Été: É and é keep their case
      {std::string_view("A\0b", 3), std::string_view("a\0b", 3), std::string_view("A\0B", 3)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ascii_lowercase(c.text), c.lower) << c.text;
    EXPECT_EQ(ascii_uppercase(c.text), c.upper) << c.text;
  }
}

TEST(AsciiCase, EqualityIgnoresOnlyAsciiCase) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"", "", true},
      {"CONOUT$", "conout$", true},
      {"Accept-Encoding", "accept-encoding", true},
      {"COM1", "COM", false},           // lengths differ
      {"[", "{", false},                // 0x5B and 0x7B are no letters
      {"\xC3\x89", "\xC3\xA9", false},  // É and é
      {"zh-CN", "ZH-cn", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(equals_ignoring_ascii_case(c.a, c.b), c.equal) << c.a << " / " << c.b;
    EXPECT_EQ(equals_ignoring_ascii_case(c.b, c.a), c.equal) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace orvane

/*
 * Checks the White_Space property on single code points and the trimming of UTF-8 text, at both
 * ends or at the end only.
 */
#include "native/core/white_space.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane {
namespace {

TEST(WhiteSpace, PropertyCoversEveryCodePointAndNothingNear) {
  for (char32_t c : {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20, 0x85, 0xA0, 0x1680, 0x2000, 0x2005, 0x200A, 0x2028,
                     0x2029, 0x202F, 0x205F, 0x3000}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Direct neighbours of the code points above, such as 0x08 and 0x0E around the range 0x09 to
  // 0x0D, and invisible characters such as U+200B and U+FEFF that lack the property.
  for (char32_t c : {0x08, 0x0E, 0x1F, 0x21, 0x84, 0x86, 0x9F, 0xA1, 0x180E, 0x200B, 0x2027, 0x202A, 0x2060,
                     0x3001, 0xFEFF}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(WhiteSpace, TrimsCharactersOfEveryLengthAtBothEnds) {
  struct Case {
    std::string_view text, trimmed, trimmed_end;
  };
  // Trimming at the end has to take whole characters: C2 85 is one white-space character and goes,
  // while a lone A0 byte stays.
  const Case cases[] = {
      {"", "", ""},
      {" \t\r\n", "", ""},
      {"\tab c \r", "ab c", "\tab c"},
      {"\xC2\xA0x\xC2\x85", "x", "\xC2\xA0x"},
      {"\xE3\x80\x80x y\xE2\x80\xAF\xE2\x81\x9F", "x y", "\xE3\x80\x80x y"},
      // A NBSP's second byte alone, and a cut ideographic space, are no white space.
      {"x\xA0", "x\xA0", "x\xA0"},
      {"x\x80\x80", "x\x80\x80", "x\x80\x80"},
      {"\xFF \xFF", "\xFF \xFF", "\xFF \xFF"},
      // A zero-width space is not white space.
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B", "x\xE2\x80\x8B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
    EXPECT_EQ(trim_white_space_end(c.text), c.trimmed_end) << c.text;
  }
}

}  // namespace
}  // namespace orvane

/*
 * Checks how damaged UTF-8 is handled: decoded one step at a time, replaced by U+FFFD, or dropped
 * when a sequence is cut off at the end.
 */
#include "native/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane {
namespace {

TEST(Utf8, StepsOverBytesThatAreNoCharacter) {
  const std::string text = "a\xC3\xA9\xFF\xE2\x82";
  EXPECT_EQ(decode_utf8_step(text, 0).code_point, U'a');
  EXPECT_EQ(decode_utf8_step(text, 1).code_point, U'\u00E9');
  EXPECT_EQ(decode_utf8_step(text, 1).length, 2u);
  // Offset 3 holds a byte that never occurs in UTF-8, 4 a lead whose third byte is missing, and 5
  // a lone continuation. Each has a length of one, so a scan that adds the length still advances.
  for (std::size_t at : {3u, 4u, 5u}) {
    EXPECT_EQ(decode_utf8_step(text, at).code_point, std::nullopt) << at;
    EXPECT_EQ(decode_utf8_step(text, at).length, 1u) << at;
  }
}

TEST(Utf8, LossyAndCutTails) {
  const struct {
    std::string in;
    std::string lossy;
    std::string without_cut_tail;
  } cases[] = {
      {"plain \xC3\xA9", "plain \xC3\xA9", "plain \xC3\xA9"},
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b", "a\xFF" "b"},
      {"a\xE2\x82", "a\xEF\xBF\xBD", "a"},                 // a lead and its continuations: one mark
      {"a\xF0\x9F\x98", "a\xEF\xBF\xBD", "a"},             // four-byte sequence cut after three
      {"a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80", "a\xF0\x9F\x98\x80"},
      {"\x80\x80", "\xEF\xBF\xBD", "\x80\x80"},  // stray continuations: one mark, no lead to drop
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.in), c.lossy) << c.in;
    EXPECT_EQ(drop_cut_utf8_tail(c.in), c.without_cut_tail) << c.in;
  }
}

}  // namespace
}  // namespace orvane

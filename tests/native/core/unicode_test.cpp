#include "native/core/unicode.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// A few code points of every kind the tables tell apart, on both systems (the Linux tests
// also compare every code point with ICU: oracle/).
TEST(UnicodeTables, PropertiesOfCharactersOfEveryKind) {
  using G = GeneralCategory;
  struct Case {
    char32_t c;
    GeneralCategory category;
    bool grapheme_extend, cased, case_ignorable;
  };
  const Case cases[] = {
      {U'A', G::Lu, false, true, false},
      {U'\'', G::Po, false, false, true},
      {0x00, G::Cc, false, false, false},
      {0xAD, G::Cf, false, false, true},        // soft hyphen
      {0x1C5, G::Lt, false, true, false},       // Dž
      {0x2B0, G::Lm, false, true, true},        // modifier small h: cased and case-ignorable
      {0x301, G::Mn, true, false, true},        // combining acute
      {0x345, G::Mn, true, true, true},         // combining ypogegrammeni
      {0x378, G::Cn, false, false, false},      // a hole in Greek
      {0x200C, G::Cf, true, false, true},       // zero-width non-joiner
      {0x200D, G::Cf, false, false, true},      // zero-width joiner
      {0x2028, G::Zl, false, false, false},
      {0x2029, G::Zp, false, false, false},
      {0x3000, G::Zs, false, false, false},
      {0x4E00, G::Lo, false, false, false},     // inside a range of UnicodeData.txt
      {0x9FFF, G::Lo, false, false, false},     // its end
      {0xD800, G::Cs, false, false, false},
      {0xE000, G::Co, false, false, false},
      {0xFDD0, G::Cn, false, false, false},     // noncharacter
      {0x1F600, G::So, false, false, false},
      {0x1F3FB, G::Sk, false, false, true},     // skin tone modifier
      {0x31350, G::Lo, false, false, false},    // CJK Extension H, new in 15.0
      {0xE0001, G::Cf, false, false, true},     // language tag
      {0xE0100, G::Mn, true, false, true},      // variation selector 17
      {0x10FFFD, G::Co, false, false, false},
      {0x10FFFF, G::Cn, false, false, false},
      {0x110000, G::Cn, false, false, false},   // beyond Unicode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "U+" << std::hex << static_cast<unsigned>(c.c));
    EXPECT_EQ(general_category(c.c), c.category);
    EXPECT_EQ(is_grapheme_extend(c.c), c.grapheme_extend);
    EXPECT_EQ(is_cased(c.c), c.cased);
    EXPECT_EQ(is_case_ignorable(c.c), c.case_ignorable);
  }
}

TEST(UnicodeTables, FullLowercaseOfOneCodePoint) {
  struct Case {
    char32_t c;
    std::vector<char32_t> lower;
  };
  const Case cases[] = {
      {U'A', {U'a'}},
      {U'a', {U'a'}},
      {0xC9, {0xE9}},                 // É
      {0x130, {0x69, 0x307}},         // İ: SpecialCasing.txt's unconditional mapping
      {0x3A3, {0x3C3}},               // Σ without context
      {0x1C5, {0x1C6}},               // Dž
      {0x1E9E, {0xDF}},               // capital sharp s
      {0x2126, {0x3C9}},              // ohm sign
      {0x212A, {U'k'}},               // kelvin sign
      {0x1F88, {0x1F80}},             // titlecase with ypogegrammeni
      {0x10400, {0x10428}},           // Deseret
      {0x1E900, {0x1E922}},           // Adlam
      {0xDF, {0xDF}},                 // ß stays
      {0x110000, {0x110000}},
  };
  for (const auto& c : cases) {
    const Lowercase lower = full_lowercase(c.c);
    EXPECT_EQ(std::vector<char32_t>(lower.code_points.begin(), lower.code_points.begin() + lower.size), c.lower)
        << std::hex << static_cast<unsigned>(c.c);
  }
}

}  // namespace
}  // namespace orvane

#include "native/core/unicode_case.h"

#include <gtest/gtest.h>

#include <string_view>

namespace orvane {
namespace {

TEST(UnicodeCase, LowercaseIsTheFullMapping) {
  EXPECT_EQ(unicode_lowercase("LumiVAR-2"), "lumivar-2");
  EXPECT_EQ(unicode_lowercase("\xC3\x89T\xC3\x89"), "\xC3\xA9t\xC3\xA9");             // ÉTÉ
  EXPECT_EQ(unicode_lowercase("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82");  // ΟΔΟΣ -> οδος
  EXPECT_EQ(unicode_lowercase("\xC4\xB0"), "i\xCC\x87");                                 // İ -> i + dot above
  // Final_Sigma: a cased letter before, none after; case-ignorable characters are skipped.
  EXPECT_EQ(unicode_lowercase("\xCE\xA3 A\xCE\xA3" "B A'\xCE\xA3' A\xCE\xA3"),  // Σ AΣB A'Σ' AΣ
            "\xCF\x83 a\xCF\x83" "b a'\xCF\x82' a\xCF\x82");
  EXPECT_EQ(unicode_lowercase("\xCD\x85\xCE\xA3"), "\xCD\x85\xCF\x83");              // U+0345 is skipped, not cased
  EXPECT_EQ(unicode_lowercase("\xF0\x90\x90\x80"), "\xF0\x90\x90\xA8");                 // Deseret capital long I
  EXPECT_EQ(unicode_lowercase(std::string_view("A\xFF", 2)), std::string_view("A\xFF", 2));  // not UTF-8: unchanged
}

}  // namespace
}  // namespace orvane

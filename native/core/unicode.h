#pragma once
// Unicode character properties, from tables generated at build time from the Unicode
// Character Database (scripts/make-unicode-tables; Debian's unicode-data, Unicode 15.0.0,
// the version of Debian 12's ICU 72). The same tables serve both systems, so a text folds and
// escapes alike on Windows and on Linux.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvane {

// The General_Category values; Cn for every code point UnicodeData.txt does not name.
enum class GeneralCategory : std::uint8_t {
  Lu, Ll, Lt, Lm, Lo,
  Mn, Mc, Me,
  Nd, Nl, No,
  Pc, Pd, Ps, Pe, Pi, Pf, Po,
  Sm, Sc, Sk, So,
  Zs, Zl, Zp,
  Cc, Cf, Cs, Co, Cn,
};

// Code points above U+10FFFF are unassigned and have none of the properties below.
GeneralCategory general_category(char32_t c);
bool is_grapheme_extend(char32_t c);
bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

// The full lowercase mapping of one code point without context: SpecialCasing.txt's
// unconditional mapping where it has one (U+0130 -> U+0069 U+0307), else UnicodeData.txt's
// simple one, else the code point itself. Language rules and Final_Sigma are the caller's.
struct Lowercase {
  std::array<char32_t, 3> code_points{};
  std::size_t size = 0;
};
Lowercase full_lowercase(char32_t c);

// SpecialCasing.txt's one condition without a language: this capital sigma lowercases to the
// final form when a cased letter comes before it and none after (case-ignorable ones between
// are skipped).
inline constexpr char32_t capital_sigma = 0x3A3;
inline constexpr char32_t final_small_sigma = 0x3C2;

// The Unicode version of the tables ("15.0.0").
std::string_view unicode_tables_version();

}  // namespace orvane

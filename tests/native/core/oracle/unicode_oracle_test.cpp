// ICU as the oracle of the generated Unicode tables, on Linux (the Windows build has no ICU):
// every code point's properties and context-free lowercase.
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/uversion.h>

#include <string>
#include <vector>

#include "native/core/unicode.h"

namespace orvane {
namespace {

// Maps ICU's category constants to the tables' enumerators one by one, so the two enums needn't
// share a numbering before their values are compared.
GeneralCategory icu_category(char32_t c) {
  using G = GeneralCategory;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_UPPERCASE_LETTER: return G::Lu;
    case U_LOWERCASE_LETTER: return G::Ll;
    case U_TITLECASE_LETTER: return G::Lt;
    case U_MODIFIER_LETTER: return G::Lm;
    case U_OTHER_LETTER: return G::Lo;
    case U_NON_SPACING_MARK: return G::Mn;
    case U_COMBINING_SPACING_MARK: return G::Mc;
    case U_ENCLOSING_MARK: return G::Me;
    case U_DECIMAL_DIGIT_NUMBER: return G::Nd;
    case U_LETTER_NUMBER: return G::Nl;
    case U_OTHER_NUMBER: return G::No;
    case U_CONNECTOR_PUNCTUATION: return G::Pc;
    case U_DASH_PUNCTUATION: return G::Pd;
    case U_START_PUNCTUATION: return G::Ps;
    case U_END_PUNCTUATION: return G::Pe;
    case U_INITIAL_PUNCTUATION: return G::Pi;
    case U_FINAL_PUNCTUATION: return G::Pf;
    case U_OTHER_PUNCTUATION: return G::Po;
    case U_MATH_SYMBOL: return G::Sm;
    case U_CURRENCY_SYMBOL: return G::Sc;
    case U_MODIFIER_SYMBOL: return G::Sk;
    case U_OTHER_SYMBOL: return G::So;
    case U_SPACE_SEPARATOR: return G::Zs;
    case U_LINE_SEPARATOR: return G::Zl;
    case U_PARAGRAPH_SEPARATOR: return G::Zp;
    case U_CONTROL_CHAR: return G::Cc;
    case U_FORMAT_CHAR: return G::Cf;
    case U_SURROGATE: return G::Cs;
    case U_PRIVATE_USE_CHAR: return G::Co;
    // U_UNASSIGNED, ICU's type for code points without an assigned character, lands here, as would
    // a value with no case above.
    default: return G::Cn;
  }
}

// ICU's lowercase of the one code point as a text of its own, in the root locale.
std::vector<char32_t> icu_lowercase(char32_t c) {
  // Two UTF-16 units hold any code point: U+10400 becomes the pair D801 DC00.
  UChar in[2];
  int32_t in_length = 0;
  UBool error = false;
  // Sets error instead of writing when the code point is above U+10FFFF or its pair doesn't fit.
  U16_APPEND(in, in_length, 2, static_cast<UChar32>(c), error);
  // Leaves room for mappings that grow: U+0130 lowercases to two units, 0069 0307.
  UChar out[8];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = u_strToLower(out, 8, in, in_length, "", &status);
  std::vector<char32_t> code_points;
  // A failed conversion gives an empty list, which the caller sees as a difference from a mapping
  // of one or more code points.
  if (error || U_FAILURE(status)) return code_points;
  // U16_NEXT moves i on by one unit, or by two for a surrogate pair, hence no increment in the
  // loop header.
  for (int32_t i = 0; i < length;) {
    UChar32 cp;
    U16_NEXT(out, i, length, cp);
    code_points.push_back(static_cast<char32_t>(cp));
  }
  return code_points;
}

// rfind with position 0 can match only at the start, so this is a prefix test, and the added dot
// keeps 15.1 from matching 15.10.0. When the versions differ, code points assigned in only one of
// them fail the test below.
TEST(UnicodeTablesOracle, TablesAreOfIcusUnicodeVersion) {
  // ICU names a version by major and minor ("15.0").
  EXPECT_EQ(std::string(unicode_tables_version()).rfind(std::string(U_UNICODE_VERSION) + ".", 0), 0u)
      << unicode_tables_version() << " against ICU's " << U_UNICODE_VERSION;
}

TEST(UnicodeTablesOracle, EveryCodePointAsIcuHasIt) {
  int faults = 0;
  // Ten differing code points end the scan, which keeps the output readable when a whole range is
  // off.
  for (char32_t c = 0; c <= 0x10FFFF && faults < 10; ++c) {
    const auto cp = static_cast<UChar32>(c);
    const Lowercase lower = full_lowercase(c);
    // Only the first size entries of code_points belong to the mapping; the rest must stay out of
    // the comparison.
    const std::vector<char32_t> ours(lower.code_points.begin(), lower.code_points.begin() + lower.size);
    // A lone surrogate is no text for ICU to lowercase; it maps to itself.
    const std::vector<char32_t> icu = c >= 0xD800 && c <= 0xDFFF ? std::vector<char32_t>{c} : icu_lowercase(c);
    // The comparisons feed one flag, so a code point counts as one fault however many of its
    // properties differ.
    const bool same = general_category(c) == icu_category(c) &&
                      is_grapheme_extend(c) == static_cast<bool>(u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) &&
                      is_cased(c) == static_cast<bool>(u_hasBinaryProperty(cp, UCHAR_CASED)) &&
                      is_case_ignorable(c) == static_cast<bool>(u_hasBinaryProperty(cp, UCHAR_CASE_IGNORABLE)) &&
                      ours == icu;
    if (!same) {
      ++faults;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": category "
                    << static_cast<int>(general_category(c)) << " (ICU " << static_cast<int>(icu_category(c))
                    << "), grapheme extend " << is_grapheme_extend(c) << ", cased " << is_cased(c)
                    << ", case-ignorable " << is_case_ignorable(c) << ", lowercase of " << ours.size()
                    << " code points (ICU " << icu.size() << ")";
    }
  }
}

}  // namespace
}  // namespace orvane

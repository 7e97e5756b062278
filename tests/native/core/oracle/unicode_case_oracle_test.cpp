// ICU's root-locale lowercase as the oracle of unicode_lowercase, on Linux (the Windows
// build has no ICU).
#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <memory>
#include <string>
#include <string_view>

#include "native/core/unicode_case.h"
#include "native/core/utf8.h"

namespace orvane {
namespace {

struct IcuCaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

class IcuLowercase {
 public:
  IcuLowercase() {
    UErrorCode status = U_ZERO_ERROR;
    map_.reset(ucasemap_open("", 0, &status));
    EXPECT_TRUE(U_SUCCESS(status));
  }
  // Into `out`, whose room is kept from one call to the next.
  void lower(std::string_view text, std::string& out) const {
    out.resize(text.size() * 3 + 16);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucasemap_utf8ToLower(map_.get(), out.data(), static_cast<int32_t>(out.size()),
                                                text.data(), static_cast<int32_t>(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
  }
  std::string operator()(std::string_view text) const {
    std::string out;
    lower(text, out);
    return out;
  }

 private:
  std::unique_ptr<UCaseMap, IcuCaseMapCloser> map_;
};

// Every code point alone and in each place of the Final_Sigma rule: before a sigma (is it a
// cased letter?), between a cased letter and a sigma, and after a sigma, with and without a
// cased letter after it (is it skipped as case-ignorable?). Spaces keep the contexts apart; in
// the pattern, x stands for the code point and S for a capital sigma.
TEST(UnicodeLowercaseOracle, EveryCodePointInEverySigmaContext) {
  const IcuLowercase icu;
  const std::string_view sigma = "\xCE\xA3";
  std::string x, text, theirs;
  int faults = 0;
  for (char32_t c = 0; c <= 0x10FFFF && faults < 10; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    x.clear();
    append_utf8(x, c);
    text.clear();
    for (const char p : std::string_view("x xS AxS ASx ASxa")) {
      if (p == 'x') {
        text += x;
      } else if (p == 'S') {
        text += sigma;
      } else {
        text += p;
      }
    }
    const std::string ours = unicode_lowercase(text);
    icu.lower(text, theirs);
    if (ours != theirs) {
      ++faults;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << ": " << ours << " (ICU " << theirs << ")";
    }
  }
}

TEST(UnicodeLowercaseOracle, TextsAsIcuLowercasesThem) {
  const IcuLowercase icu;
  const char* const texts[] = {
      "",
      "\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3 \xCE\xA3\xCE\x91\xCE\xA3. \xCE\xA3",   // ΟΔΟΣ ΣΑΣ. Σ
      "\xCE\xA3\xCE\xA3\xCE\xA3 A\xCE\xA3\xCE\xA3",                            // ΣΣΣ AΣΣ
      "A'\xCE\xA3 A\xCE\xA3'' A\xCE\xA3'b",                                    // apostrophes are case-ignorable
      "\xCD\x85\xCE\xA3 A\xCC\x81\xCC\x81\xCE\xA3\xCC\x81",                    // U+0345 before, accents between
      "\xC4\xB0STANBUL I\xCC\x87 \xC3\x8C",                                    // İSTANBUL, I + dot above, Ì
      "\xE1\xBE\x88\xE1\xBE\xBC \xE2\x84\xAA\xE2\x84\xA6 \xE1\xBA\x9E",         // ᾈᾼ KΩ ẞ
      "\xF0\x90\x90\x80\xF0\x9E\xA4\x80 \xE2\x92\xB6 \xE2\x85\xA0",             // Deseret, Adlam, Ⓐ, Ⅰ
  };
  for (const char* text : texts) EXPECT_EQ(unicode_lowercase(text), icu(text)) << text;
}

}  // namespace
}  // namespace orvane

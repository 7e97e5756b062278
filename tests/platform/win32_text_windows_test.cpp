// The UTF-16 to UTF-8 conversion of the Windows side: strict for names and paths, lossy only
// where it is named so.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32_windows.h"

namespace orvane::platform {
namespace {

TEST(Win32Text, OnlyValidUtf16HasAUtf8Form) {
  struct Case {
    const char* what;
    std::wstring wide;
    std::optional<std::string> strict;  // none: no_unicode_translation
    std::string lossy;
  };
  const Case cases[] = {
      {"empty", L"", "", ""},
      {"plain", L"abc", "abc", "abc"},
      {"paired", L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z", "a\xF0\x9F\x98\x80z"},
      {"unpaired high", L"a\xD83Dz", std::nullopt, "a\xEF\xBF\xBDz"},
      {"unpaired low", L"a\xDE00z", std::nullopt, "a\xEF\xBF\xBDz"},
      {"high at the end", L"az\xD83D", std::nullopt, "az\xEF\xBF\xBD"},
      {"low then high", L"\xDE00\xD83D", std::nullopt, "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto strict = win32_text::to_utf8(c.wide);
    if (c.strict) {
      ASSERT_TRUE(strict) << strict.error().message;
      EXPECT_EQ(*strict, *c.strict);
    } else {
      ASSERT_FALSE(strict);
      EXPECT_EQ(strict.error().code, win32::no_unicode_translation);
    }
    EXPECT_EQ(win32_text::to_utf8_lossy(c.wide), c.lossy);
  }
}

}  // namespace
}  // namespace orvane::platform

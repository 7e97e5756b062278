// Error texts and the UTF-16LE text of the Windows interfaces.
#include "platform/error.h"

#include <gtest/gtest.h>

#include "platform/utf16le.h"

namespace orvane::platform {
namespace {

TEST(ErrorText, EnglishSystemMessages) {
  EXPECT_EQ(win32_error_text(5), "Access is denied.");
  EXPECT_EQ(win32_error_text(681), "The create operation stopped after reaching a symbolic link.");
  // A code without a text is shown in lower-case hex.
  EXPECT_EQ(win32_error_text(0xDEAD), "Unknown error (0xdead)");
  EXPECT_EQ(os_error_text(make_error(win32::file_not_found)), "The system cannot find the file specified. (os error 2)");
}

TEST(Utf16le, Decoding) {
  const std::uint8_t lone_surrogate[] = {0x41, 0x00, 0x00, 0xD8, 0x42, 0x00, 0x07};  // odd byte ignored
  // 0xD800 is followed by 0x0042, which is no low surrogate, so it alone becomes U+FFFD and the B
  // survives.
  EXPECT_EQ(utf16le_to_utf8(lone_surrogate), "A\xEF\xBF\xBD" "B");
  auto units = utf8_to_utf16le("😀");
  // U+1F600 less 0x10000 is 0xF600: its high ten bits give 0xD83D, its low ten 0xDE00, stored low
  // byte first.
  EXPECT_EQ(units, (std::vector<std::uint8_t>{0x3D, 0xD8, 0x00, 0xDE}));
  EXPECT_EQ(utf16le_to_utf8(units), "😀");
}

}  // namespace
}  // namespace orvane::platform

#pragma once
// A Japanese font for screenshots of the ja pages: the Debian IPA Gothic font (package
// fonts-ipafont-gothic, installed by scripts/setup) copied into a test machine root's
// C:\Windows\Fonts as "msgothic.ttc" with its family renamed "MS Gothic" (fonttools), so the
// program's own CJK search finds it there as it would on Windows.
#include <chrono>
#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace orvane::test {

inline constexpr const char* kDebianJapaneseFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

// Empty on success, else why the font is not there (the ja pages then show English).
inline std::string install_japanese_test_font(const std::filesystem::path& machine_root) {
  if (!std::filesystem::exists(kDebianJapaneseFont)) return std::string(kDebianJapaneseFont) + " is missing: run scripts/setup";
  const std::filesystem::path fonts = machine_root / "drive_c" / "Windows" / "Fonts";
  std::filesystem::create_directories(fonts);
  static const char* kRename =
      "import sys\n"
      "from fontTools.ttLib import TTFont\n"
      "f = TTFont(sys.argv[1])\n"
      "for r in f['name'].names:\n"
      "    if r.nameID in (1, 16): r.string = 'MS Gothic'\n"
      "    if r.nameID in (2, 17): r.string = 'Regular'\n"
      "    if r.nameID == 4: r.string = 'MS Gothic'\n"
      "f.save(sys.argv[2])\n";
  const auto r = run_program("/usr/bin/python3", {"-c", kRename, kDebianJapaneseFont, (fonts / "msgothic.ttc").string()}, {},
                             std::chrono::seconds(60));
  if (r.exit_code != 0) return "fonttools could not rename the font: " + r.err;
  return {};
}

}  // namespace orvane::test

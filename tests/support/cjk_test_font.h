#pragma once
// A Japanese font for screenshots of the ja pages: Debian's IPA Gothic with its family renamed
// "MS Gothic", made at build time (orvane_japanese_test_font in tests/CMakeLists.txt), copied
// into a test machine root's C:\Windows\Fonts as "msgothic.ttc", so the program's own CJK search
// finds it there as it would on Windows.
#include <filesystem>
#include <string>
#include <system_error>

namespace orvane::test {

// Empty on success, else why the font is not there (the ja pages then show English).
inline std::string install_japanese_test_font(const std::filesystem::path& machine_root) {
#ifndef ORVANE_JAPANESE_TEST_FONT
  (void)machine_root;
  return "no Japanese test font was made at build time: it needs fonts-ipafont-gothic and fontTools (run scripts/setup)";
#else
  const std::filesystem::path fonts = machine_root / "drive_c" / "Windows" / "Fonts";
  std::error_code ec;
  std::filesystem::create_directories(fonts, ec);
  if (!ec) {
    std::filesystem::copy_file(std::filesystem::path(ORVANE_JAPANESE_TEST_FONT), fonts / "msgothic.ttc",
                               std::filesystem::copy_options::overwrite_existing, ec);
  }
  if (ec) return "the Japanese test font could not be placed in " + fonts.string() + ": " + ec.message();
  return {};
#endif
}

}  // namespace orvane::test

// The CJK search on the running Windows looks in its fonts known folder (FOLDERID_Fonts), and
// what it finds draws. When the system has none of the Japanese faces the search knows (Wine's
// prefix has none), the test places one there for its run: Debian's IPA Gothic named MS Gothic
// (msgothic.ttc, made at build time).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/known_folders.h"
#include "platform/machine.h"
#include "ui/gui/text.h"
#include "ui/theme/cjk_font.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::theme {
namespace {

namespace fs = std::filesystem;

TEST(RunningWindowsCjk, TheFontsKnownFolderIsSearchedAndItsFaceDraws) {
#ifndef ORVANE_JAPANESE_TEST_FONT
  GTEST_SKIP() << "no Japanese test font was made at build time: it needs fonts-ipafont-gothic and fontTools "
                  "(run scripts/setup)";
#else
  const auto machine = platform::Machine::open();
  ASSERT_TRUE(machine) << machine.error().message;
  ASSERT_TRUE(machine->root().empty()) << "the running Windows, not a test machine";
  const auto fonts = platform::known_folder(*machine, platform::KnownFolder::Fonts);
  ASSERT_TRUE(fonts) << fonts.error().message;

  struct Placed {
    fs::path file;
    ~Placed() {
      std::error_code ignored;
      if (!file.empty()) fs::remove(file, ignored);
    }
  } placed;
  bool present = false;
  for (const char* name : {"YuGothR.ttc", "meiryo.ttc", "msgothic.ttc"}) {
    std::error_code ec;
    present = present || fs::exists(*machine->to_host_path(*fonts + "\\" + name), ec);
  }
  if (!present) {
    const fs::path target = *machine->to_host_path(*fonts + "\\msgothic.ttc");
    std::error_code ec;
    fs::copy_file(ORVANE_JAPANESE_TEST_FONT, target, ec);
    if (ec) GTEST_SKIP() << "no Japanese face in " << *fonts << ", and none can be placed there: " << ec.message();
    placed.file = target;
  }

  CjkFontCache cache(cjk_search_places(*machine));
  const auto font = cache.find("ja", CjkScript::Japanese);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->path.rfind(*fonts + "\\", 0), 0u) << font->path;

  gui::Context ctx([] { return 1.0; });
  install_fonts(ctx, FontLanguage{"ja", CjkScript::Japanese}, &cache);
  gui::Galley g;
  for (int i = 0; i < 3; ++i) {
    ctx.begin_frame(gui::FrameInput{});
    g = gui::layout_text(ctx, "\u65E5\u672C\u8A9E", gui::TextFormat{{gui::family::proportional, 17}, gui::Color::white(), 0});
    ctx.end_frame();
  }
  ASSERT_EQ(g.rows.size(), 1u);
  ASSERT_EQ(g.rows[0].glyphs.size(), 3u);
  const unsigned want[] = {0x65E5, 0x672C, 0x8A9E};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_NE(g.rows[0].glyphs[i].glyph, nullptr) << i;
    EXPECT_EQ(g.rows[0].glyphs[i].glyph->Codepoint, want[i]) << i;
  }
  EXPECT_GT(g.size.x, 40);
#endif
}

}  // namespace
}  // namespace orvane::ui::theme

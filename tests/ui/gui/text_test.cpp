#include <gtest/gtest.h>

#include "gui_fixture.h"
#include "ui/gui/text.h"

namespace orvane::ui::gui {
namespace {

using testing::Headless;

struct TextTest : ::testing::Test {
  Headless h;
  // Lays out inside a frame so the atlas holds the glyphs and sizes.
  Galley lay(std::string_view text, TextFormat fmt, TextOptions opts = {}) {
    Galley g;
    h.frame([&](Context& ctx) { g = layout_text(ctx, text, fmt, opts); });
    return g;
  }
};

TEST_F(TextTest, TrackingAddsItsSpaceAfterEveryCharacter) {
  const TextFormat plain{{"mono", 11}, Color::white(), 0};
  TextFormat tracked = plain;
  tracked.tracking = 1.65f;
  for (std::string_view text : {"GITHUB", "Wrenn App Suite", "a"}) {
    const float w0 = lay(text, plain).size.x, w1 = lay(text, tracked).size.x;
    EXPECT_GT(w0, 0) << text;
    EXPECT_NEAR(w1 - w0, 1.65f * static_cast<float>(text.size()), 0.01f) << text;
  }
  // Geist Mono is monospaced: every character takes the same advance.
  EXPECT_NEAR(lay("iiii", plain).size.x, lay("WWWW", plain).size.x, 0.01f);
}

TEST_F(TextTest, CutsAtAnyCharacterWithAnEllipsisWithinTheWidth) {
  const TextFormat fmt{{"mono", 11}, Color::white(), 1.65f};
  const std::string text = "Checked 5 minutes ago · using GitHub";
  const float full = lay(text, fmt).size.x;
  TextOptions one_row;
  one_row.max_rows = 1;
  one_row.break_anywhere = true;

  one_row.wrap_width = full + 1;
  Galley fits = lay(text, fmt, one_row);
  EXPECT_FALSE(fits.elided);
  EXPECT_NEAR(fits.size.x, full, 0.01f);

  for (float width : {full * 0.5f, 60.0f, 20.0f}) {
    one_row.wrap_width = width;
    Galley cut = lay(text, fmt, one_row);
    ASSERT_EQ(cut.rows.size(), 1u);
    EXPECT_TRUE(cut.elided);
    EXPECT_LE(cut.size.x, width + 0.01f) << width;
    // The kept characters plus "…" fill the width as far as the next character would not fit.
    const float char_w = lay("x", fmt).size.x;
    EXPECT_GT(cut.size.x, width - char_w - 0.01f) << width;
  }
  // No room at all: only what fits, never wider than asked.
  one_row.wrap_width = 0;
  EXPECT_LE(lay(text, fmt, one_row).size.x, lay("\u2026", fmt).size.x + 0.01f);
}

TEST_F(TextTest, WrapsAtSpacesAndEndsTheLastAllowedRowWithAnEllipsis) {
  const TextFormat fmt{{gui::family::proportional, 13}, Color::white(), 0};
  TextOptions opts;
  opts.wrap_width = 120;
  Galley g = lay("one two three four five six seven eight nine ten eleven twelve", fmt, opts);
  ASSERT_GT(g.rows.size(), 2u);
  for (const auto& r : g.rows) EXPECT_LE(r.width, 120.5f);
  EXPECT_FALSE(g.elided);
  opts.max_rows = 2;
  Galley limited = lay("one two three four five six seven eight nine ten eleven twelve", fmt, opts);
  EXPECT_EQ(limited.rows.size(), 2u);
  EXPECT_TRUE(limited.elided);
  // A word longer than the row is broken inside it.
  opts.max_rows = 0;
  Galley word = lay("Supercalifragilisticexpialidocious", fmt, opts);
  EXPECT_GT(word.rows.size(), 1u);
}

TEST_F(TextTest, ThaiIsShapedSoTheToneMarkSitsAboveTheUpperVowel) {
  // ที่: THO THAHAN, SARA II, MAI EK. Unshaped, the tone mark collides with the vowel above
  // the consonant; the face's mark positioning lifts it.
  const TextFormat fmt{{gui::family::proportional, 28}, Color::white(), 0};
  Galley g = lay("\u0E17\u0E35\u0E48", fmt);
  ASSERT_EQ(g.rows.size(), 1u);
  ASSERT_EQ(g.rows[0].glyphs.size(), 3u);
  const auto& vowel = g.rows[0].glyphs[1];
  const auto& mark = g.rows[0].glyphs[2];
  const float mark_bottom = mark.pos.y + (mark.glyph->Y1 - mark.glyph->Y0) * mark.scale;
  EXPECT_LE(mark_bottom, vowel.pos.y + 1.0f) << "the tone mark overlaps the vowel";
  // One cluster: the marks take no advance of their own, so tracking is added once.
  TextFormat tracked = fmt;
  tracked.tracking = 3;
  EXPECT_NEAR(lay("\u0E17\u0E35\u0E48", tracked).size.x - g.size.x, 3.0f, 0.01f);
}

TEST_F(TextTest, RowHeightFollowsTheFirstFaceOfTheFamily) {
  float h14 = 0, h28 = 0, empty = 0;
  h.frame([&](Context& ctx) {
    h14 = row_height(ctx, {gui::family::proportional, 14});
    h28 = row_height(ctx, {gui::family::proportional, 28});
    empty = layout_text(ctx, "", TextFormat{{gui::family::proportional, 14}}).size.y;
  });
  // Inter: (ascent - descent + gap) / em = (1984 + 494) / 2048.
  EXPECT_NEAR(h14, 14 * 2478.0f / 2048.0f, 0.01f);
  EXPECT_NEAR(h28, 2 * h14, 0.02f);
  EXPECT_NEAR(empty, h14, 0.01f);
}

}  // namespace
}  // namespace orvane::ui::gui

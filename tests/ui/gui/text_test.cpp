#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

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

// At 150 % a 14-point text is rasterized as 21-pixel text is at 100 % (the same texels, one
// to a pixel, not a 14-pixel raster magnified), drawn at two thirds of its pixel places, with
// each row on a whole pixel; its measures stay in points.
TEST_F(TextTest, AtAWindowScaleTextIsRasterizedForThePixelsAndMeasuredInPoints) {
  for (const char* family : {family::proportional, "mono", "display"}) {
    const std::string text = "Check for updates \u00B7 Qgy 1.2.0";
    const TextFormat body{{family, 14}, Color::white(), 0};
    const TextFormat pixels{{family, 21}, Color::white(), 0};
    h.input.pixels_per_point = 1;
    const Galley plain = lay(text, body);
    const Galley reference = lay(text, pixels);
    // Its texels' extents, read before the atlas is rebuilt (which frees its glyphs).
    std::vector<ImVec2> want_texels;
    for (const auto& g : reference.rows.at(0).glyphs)
      want_texels.emplace_back(g.glyph->X1 - g.glyph->X0, g.glyph->Y1 - g.glyph->Y0);
    h.input.pixels_per_point = 1.5f;
    const Galley scaled = lay(text, body);
    EXPECT_FLOAT_EQ(h.ctx->fonts().pixels_per_point(), 1.5f);
    EXPECT_FLOAT_EQ(scaled.pixels_per_point, 1.5f);

    // Points: the room the text takes (hinting moves the advances by fractions of a point).
    EXPECT_NEAR(scaled.size.x, plain.size.x, plain.size.x * 0.02f) << family;
    EXPECT_NEAR(scaled.size.y, reference.size.y / 1.5f, 0.001f) << family;

    ASSERT_EQ(scaled.rows.size(), 1u);
    ASSERT_EQ(reference.rows.size(), 1u);
    const auto& got = scaled.rows[0].glyphs;
    const auto& want = reference.rows[0].glyphs;
    ASSERT_EQ(got.size(), want.size()) << family;
    ASSERT_FALSE(got.empty());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(std::string(family) + ", glyph " + std::to_string(i));
      EXPECT_FLOAT_EQ(got[i].scale, 1 / 1.5f);
      EXPECT_EQ(got[i].glyph->X1 - got[i].glyph->X0, want_texels[i].x);
      EXPECT_EQ(got[i].glyph->Y1 - got[i].glyph->Y0, want_texels[i].y);
      EXPECT_NEAR(to_window_pixels(got[i].pos.x, 1.5f), want[i].pos.x, 0.01f);
      EXPECT_NEAR(to_window_pixels(got[i].pos.y, 1.5f), want[i].pos.y, 0.001f);
      const float row_pixels = to_window_pixels(got[i].pos.y, 1.5f);
      EXPECT_NEAR(row_pixels, std::round(row_pixels), 0.001f);
    }
  }
  // Back at 100 % the atlas is rasterized for it again.
  h.input.pixels_per_point = 1;
  const Galley back = lay("Qgy", TextFormat{{family::proportional, 14}, Color::white(), 0});
  EXPECT_FLOAT_EQ(back.pixels_per_point, 1);
  ASSERT_FALSE(back.rows.empty());
  EXPECT_FLOAT_EQ(back.rows[0].glyphs[0].scale, 1);
}

TEST_F(TextTest, ANewScaleRebuildsTheAtlasBeforeTheFrameDraws) {
  const TextFormat body{{family::proportional, 14}, Color::white(), 0};
  lay("Orvane", body);
  const auto generation = h.ctx->fonts().generation();
  h.input.pixels_per_point = 1.25f;
  h.ctx->begin_frame(h.input);
  EXPECT_TRUE(h.ctx->fonts_changed());
  EXPECT_EQ(h.ctx->fonts().generation(), generation + 1);
  EXPECT_FLOAT_EQ(h.ctx->pixels_per_point(), 1.25f);
  const Galley g = layout_text(*h.ctx, "Orvane", body);
  (void)h.ctx->end_frame();
  ASSERT_FALSE(g.rows.empty());
  EXPECT_FLOAT_EQ(g.rows[0].glyphs[0].scale, 1 / 1.25f);
  // The same scale again changes nothing.
  h.ctx->begin_frame(h.input);
  EXPECT_FALSE(h.ctx->fonts_changed());
  (void)h.ctx->end_frame();
}

}  // namespace
}  // namespace orvane::ui::gui

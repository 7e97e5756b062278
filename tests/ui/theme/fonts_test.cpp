/*
 * Checks the fonts the interface is built from: the embedded files, the families and their
 * fallback order, the metrics read from font tables, and rows laid out with them. The metrics
 * cases use fake files with known numbers, while the embedded and gear tests need the real fonts
 * and skip without them. Layout is checked after three frames on one context, from the values of
 * the last frame.
 */
#include <gtest/gtest.h>

#include "fake_fonts.h"
#include "tests/ui/fonts_present.h"
#include "ui/gui/text.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::theme {
namespace {

using testing::FakeFace;
using testing::font_file;

TEST(EmbeddedFonts, ArePresentAndReadable) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const auto& face : embedded_faces()) {
    const auto bytes = embedded_font(face.file);
    // An ASSERT, so that a missing or cut-off file stops the test before its metrics are read.
    ASSERT_GT(bytes.size(), 10000u) << face.name << ": the fonts are missing; run scripts/setup";
    EXPECT_GT(font_vertical_metrics(bytes, 0).line_height, 1.0f) << face.name;
  }
  // Inter's metrics, which the CJK face is aligned to.
  const VerticalMetrics inter = font_vertical_metrics(embedded_font(EmbeddedFont::Inter), 0);
  // The CJK search test uses the same two numbers for its expected offset, so a new Inter file
  // with other metrics means changing both.
  EXPECT_FLOAT_EQ(inter.ascent, 0.96875f);
  EXPECT_FLOAT_EQ(inter.line_height, 1.2099609375f);
}

TEST(FontDefinitions, FamiliesAndTheirFallbackOrder) {
  using L = std::vector<std::string>;
  // A null font means that no CJK face was found or needed.
  const gui::FontDefinitions defs = font_definitions(nullptr);
  const std::string d = gui::FontDefinitions::default_face;
  const std::string s = gui::FontDefinitions::symbols_face;
  const std::map<std::string, L> want = {
      {gui::family::proportional, L{"Inter", d, s, "NotoSansThai"}},
      {gui::family::monospace, L{"GeistMono", d, s, "NotoSansThai"}},
      {"medium", L{"Inter-Medium", d, s, "NotoSansThai"}},
      {"semibold", L{"Inter-SemiBold", d, s, "NotoSansThai"}},
      {"display", L{"Archivo-Display", d, s, "NotoSansThai"}},
      {"mono", L{"GeistMono-Medium", d, s, "NotoSansThai"}},
      {"mono-bold", L{"GeistMono-Bold", d, s, "NotoSansThai"}},
  };
  // Compares the whole map, so a family that is added, dropped or reordered fails here.
  EXPECT_EQ(defs.families, want);
  EXPECT_EQ(defs.faces.at("Archivo-Display").variations, (std::vector<std::pair<std::string, float>>{{"wght", 620}, {"wdth", 118}}));
  EXPECT_EQ(defs.faces.at("Inter-Medium").variations, (std::vector<std::pair<std::string, float>>{{"wght", 500}, {"opsz", 14}}));
  EXPECT_TRUE(defs.faces.at("NotoSansThai").variations.empty());
  EXPECT_TRUE(defs.faces.at("NotoSansThai").shaped);
  EXPECT_FALSE(defs.faces.count("CJK"));

  // Filled by hand with just the fields set below, so no search or cache takes part.
  auto cjk = std::make_shared<CjkFont>();
  cjk->bytes = std::make_shared<std::vector<std::uint8_t>>(font_file({FakeFace{}}, false));
  cjk->face_index = 0;
  cjk->y_offset = 0.25f;
  const gui::FontDefinitions with = font_definitions(cjk);
  // The CJK face goes behind the Thai one, at the very end, and so does not take over characters
  // that an earlier face has.
  for (const auto& [family, faces] : with.families) {
    ASSERT_GE(faces.size(), 2u);
    EXPECT_EQ(faces[faces.size() - 2], "NotoSansThai") << family;
    EXPECT_EQ(faces.back(), "CJK") << family;
  }
  const gui::FontData& data = with.faces.at("CJK");
  EXPECT_EQ(data.bytes.data(), cjk->bytes->data());  // shared, not copied
  EXPECT_FLOAT_EQ(data.y_offset_factor, 0.25f);
  // Weight 400 is expected although nothing above sets a variation.
  EXPECT_EQ(data.variations, (std::vector<std::pair<std::string, float>>{{"wght", 400}}));
}

TEST(DefaultFaces, TheGearOfTheTopBarHasAGlyph) {
  ORVANE_SKIP_WITHOUT_FONTS();
  ASSERT_GT(gui::symbols_face_bytes().size(), 100000u) << "DejaVu Sans is missing; run scripts/setup";
  gui::Context ctx([] { return 1.0; });
  // No language is given, so no font cache is needed.
  install_fonts(ctx, std::nullopt);
  gui::Galley g;
  for (int i = 0; i < 3; ++i) {
    ctx.begin_frame(gui::FrameInput{});
    g = gui::layout_text(ctx, "\u2699", gui::TextFormat{{gui::family::proportional, 17}, gui::Color::white(), 0});
    ctx.end_frame();
  }
  ASSERT_EQ(g.rows.size(), 1u);
  ASSERT_EQ(g.rows[0].glyphs.size(), 1u);
  ASSERT_NE(g.rows[0].glyphs[0].glyph, nullptr);
  // A glyph pointer alone could be a replacement glyph; the code point shows that it is the gear
  // itself.
  EXPECT_EQ(g.rows[0].glyphs[0].glyph->Codepoint, 0x2699u);
  EXPECT_GT(g.size.x, 10);
}

TEST(FontVerticalMetrics, TablesInOrder) {
  struct Case {
    const char* what;
    FakeFace face;
    VerticalMetrics want;
  };
  // The flag puts the typographic set ahead of the filled hhea one: (880 + 120 + 100) / 1000 =
  // 1.1.
  FakeFace typo;
  typo.use_typo_metrics = true;
  typo.typo_gap = 100;
  // Without the flag hhea wins: (800 + 200 + 50) / 1000 = 1.05.
  FakeFace hhea;
  hhea.hhea_gap = 50;
  // Ascent and descent are zero, which counts as empty even though a gap is set. The typographic
  // set is used with its own gap: 880 + 120 + 40 = 1040. The unlike gaps, 20 and 40, show which
  // one was added.
  FakeFace zero_hhea;
  zero_hhea.hhea_ascent = zero_hhea.hhea_descent = 0;
  zero_hhea.hhea_gap = 20;
  zero_hhea.typo_gap = 40;
  // Copies the case above and empties the typographic pair as well. The win set has no gap of its
  // own, so the one from hhea is added: 1000 + 300 + 20 = 1320.
  FakeFace win = zero_hhea;
  win.typo_ascent = win.typo_descent = 0;
  // Zero units per em would mean dividing by zero; the answer is zero metrics instead.
  FakeFace no_upem;
  no_upem.units_per_em = 0;
  const Case cases[] = {
      {"typographic metrics flagged", typo, {0.88f, 1.1f}},
      {"hhea", hhea, {0.8f, 1.05f}},
      {"hhea empty: typographic", zero_hhea, {0.88f, 1.04f}},
      {"typographic empty too: win metrics, hhea gap", win, {1.0f, 1.32f}},
      {"no units per em", no_upem, {0, 0}},
  };
  for (const auto& c : cases) {
    const auto file = font_file({c.face}, false);
    const VerticalMetrics m = font_vertical_metrics(file, 0);
    EXPECT_NEAR(m.ascent, c.want.ascent, 1e-6) << c.what;
    EXPECT_NEAR(m.line_height, c.want.line_height, 1e-6) << c.what;
  }
  const std::vector<std::uint8_t> junk{1, 2, 3, 4, 5};
  EXPECT_EQ(font_vertical_metrics(junk, 0), VerticalMetrics{});
  // A collection of one face has no face 1. As with the junk bytes, the result is zero metrics and
  // not an error.
  EXPECT_EQ(font_vertical_metrics(font_file({FakeFace{}}, true), 1), VerticalMetrics{});
}

TEST(StackedRowsHeight, OneRowOfEachFontAndFourPoints) {
  gui::Context ctx;
  install_fonts(ctx, std::nullopt);
  float h = 0, display = 0, body = 0;
  for (int i = 0; i < 3; ++i) {  // the first frames build the atlas
    ctx.begin_frame(gui::FrameInput{});
    h = stacked_rows_height(ctx, {"display", 22}, {gui::family::proportional, 13.5f});
    display = gui::row_height(ctx, {"display", 22});
    body = gui::row_height(ctx, {gui::family::proportional, 13.5f});
    ctx.end_frame();
  }
  // The body row is Inter's line height times the size, about 16.33 points.
  EXPECT_NEAR(body, 13.5f * 1.2099609375f, 0.01f);
  EXPECT_GT(display, 22.0f);
  // The height must equal the two rows measured in the same frame plus a gap of 4, so it follows
  // the fonts when they change.
  EXPECT_FLOAT_EQ(h, display + body + 4);
}

}  // namespace
}  // namespace orvane::ui::theme

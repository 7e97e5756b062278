/*
 * Decodes a two-pixel PNG made in memory, then paints the same bytes inside a headless frame.
 * png_2x1 supplies the picture for both tests: the first damages copies of it to get bad input,
 * the second checks the fitted rectangle and how many images the context holds afterwards.
 */
#include <gtest/gtest.h>

#include <stb_image_write.h>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/gui/image.h"

namespace orvane::ui::gui {
namespace {

std::vector<std::uint8_t> png_2x1() {
  // The second pixel is half transparent, yet its blue must come back as 255: decoded colours are
  // not multiplied by alpha.
  const std::uint8_t px[] = {255, 0, 0, 255, 0, 0, 255, 128};
  std::vector<std::uint8_t> out;
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<std::uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
      },
      &out, 2, 1, 4, px, 8);
  return out;
}

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Images, DecodesPngAndRefusesBadBytes) {
  const auto png = png_2x1();
  const auto img = decode_image(png, 0);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 2);
  EXPECT_EQ(img->height, 1);
  EXPECT_FALSE(img->coverage);
  EXPECT_EQ(img->rgba, (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 255, 128}));

  auto truncated = png;
  truncated.resize(20);
  // A PNG header claiming 100000 x 100000 pixels is refused before anything is allocated.
  auto huge = png;
  // A PNG holds its width at bytes 16 to 19 and its height at 20 to 23, high byte first:
  // 0x000186A0 is 100000.
  huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xA0;
  huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xA0;
  const std::vector<std::uint8_t> bad[] = {{}, bytes("not a picture"), truncated, huge, bytes("<svg><unclosed")};
  for (const auto& b : bad) EXPECT_FALSE(decode_image(b, 16)) << b.size();
}

TEST(Images, DecodedOncePerUriAndFittedIntoTheRectangle) {
  testing::Headless h;
  const auto png = png_2x1();
  const ImageSource src{"bytes://pic.png", png};
  h.ctx->begin_frame(h.input);
  const auto r = paint_image(*h.ctx, nullptr, src, Rect{ImVec2(0, 0), ImVec2(100, 100)});
  ASSERT_TRUE(r);
  // A 2:1 picture in a 100-point square becomes 100 x 50, centred, so (100 - 50) / 2 = 25 points
  // stay free above and below.
  EXPECT_EQ(*r, (Rect{ImVec2(0, 25), ImVec2(100, 75)}));
  paint_image(*h.ctx, nullptr, src, Rect{ImVec2(0, 0), ImVec2(10, 10)});
  EXPECT_EQ(h.ctx->images().size(), 1u);
  EXPECT_FALSE(paint_image(*h.ctx, nullptr, ImageSource{"bytes://bad", {}}, Rect{ImVec2(0, 0), ImVec2(10, 10)}));
  h.ctx->end_frame();
}

}  // namespace
}  // namespace orvane::ui::gui

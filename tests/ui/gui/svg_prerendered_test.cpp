// The Windows build has no SVG renderer: it draws the program's own pictures, rendered at build
// time (ui/gui/svg.h; tests/ui/widgets/pictures_test.cpp draws them), and no other SVG.
#include <gtest/gtest.h>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/gui/image.h"

namespace orvane::ui::gui {
namespace {

TEST(Images, AnSvgThatIsNoPictureOfTheBuildDoesNotDecode) {
  const std::string_view text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
                                R"(<rect x="0" y="0" width="10" height="10" fill="#ffffff"/></svg>)";
  const std::vector<std::uint8_t> svg(text.begin(), text.end());
  EXPECT_TRUE(is_svg(svg));
  EXPECT_FALSE(decode_image(svg, 40));
  testing::Headless h;
  h.ctx->begin_frame(h.input);
  EXPECT_FALSE(paint_image(*h.ctx, nullptr, ImageSource{"bytes://other.svg", svg}, Rect{ImVec2(0, 0), ImVec2(20, 10)}));
  h.ctx->end_frame();
}

}  // namespace
}  // namespace orvane::ui::gui

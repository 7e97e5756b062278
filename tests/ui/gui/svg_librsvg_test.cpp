// The Linux build draws any SVG through librsvg (ui/gui/svg.h).
#include <gtest/gtest.h>

#include "ui/gui/image.h"

namespace orvane::ui::gui {
namespace {

TEST(Images, AnySvgIsDrawnAsCoverageAtTheSizeAsked) {
  const std::string_view text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 20 10">)"
                                R"(<rect x="0" y="0" width="10" height="10" fill="#ffffff"/></svg>)";
  const std::vector<std::uint8_t> svg(text.begin(), text.end());
  const auto s = decode_image(svg, 40);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->coverage);
  EXPECT_EQ(s->width, 40);
  EXPECT_EQ(s->height, 20);
  EXPECT_EQ(s->rgba[(5 * 40 + 5) * 4 + 3], 255);  // inside the square
  EXPECT_EQ(s->rgba[(5 * 40 + 35) * 4 + 3], 0);   // outside it
}

}  // namespace
}  // namespace orvane::ui::gui

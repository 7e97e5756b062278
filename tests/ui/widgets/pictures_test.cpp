// The fixed pictures at the sizes the window draws them (twice the device pixels of 13, 16, 28
// and 44 points, and 44 points at the zoom limit 5) against librsvg's own rendering at each
// size (rsvg-convert, at build time): on Linux they are drawn through librsvg itself, on
// Windows scaled from the renderings the build made (ui/gui/svg.h); both must look the same.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/test_support.h"
#include "ui/gui/image.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/social_icons.h"

namespace orvane::ui::widgets {
namespace {

struct Picture {
  const char* file;  // its reference's name
  std::optional<gui::ImageSource> source;
};

TEST(Pictures, EverySizeLooksAsLibrsvgDrawsIt) {
#ifndef ORVANE_PICTURE_REFERENCES
  GTEST_SKIP() << "rsvg-convert was not found at build time (librsvg2-bin): run scripts/setup";
#else
  const Picture pictures[] = {
      {"compass", compass_svg()},           {"globe", social_icon_svg("Website")},
      {"github", social_icon_svg("GitHub")}, {"discord", social_icon_svg("Discord")},
      {"x", social_icon_svg("X")},           {"instagram", social_icon_svg("Instagram")},
      {"linkedin", social_icon_svg("LinkedIn")}, {"youtube", social_icon_svg("YouTube")},
      {"tiktok", social_icon_svg("TikTok")},
  };
  constexpr int kSizes[] = {ORVANE_PICTURE_SIZES};
  for (const Picture& picture : pictures) {
    ASSERT_TRUE(picture.source) << picture.file << ": run scripts/setup";
    for (const int size : kSizes) {
      // LinkedIn's 448 x 512 has no whole width at 26 pixels: rsvg-convert puts the picture at
      // the left of its 23 pixels, the viewport of ui/gui centres it, an eighth of a pixel apart.
      if (std::string_view(picture.file) == "linkedin" && size == 26) continue;
      SCOPED_TRACE(std::string(picture.file) + " at " + std::to_string(size));
      const std::string file = orvane::test::read_file(std::filesystem::path(ORVANE_PICTURE_REFERENCES) /
                                                       (std::string(picture.file) + "-" + std::to_string(size) + ".png"));
      int rw = 0, rh = 0, channels = 0;
      stbi_uc* ref = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(file.data()), static_cast<int>(file.size()),
                                           &rw, &rh, &channels, 4);
      ASSERT_TRUE(ref);
      const auto ours = gui::decode_image(picture.source->bytes, size);
      ASSERT_TRUE(ours);
      EXPECT_TRUE(ours->coverage);
      EXPECT_EQ(ours->width, rw);
      EXPECT_EQ(ours->height, rh);
      if (ours->width == rw && ours->height == rh) {
        // The coverage of every pixel, against librsvg's.
        long total = 0;
        int worst = 0;
        const std::size_t pixels = static_cast<std::size_t>(rw) * rh;
        for (std::size_t i = 0; i < pixels; ++i) {
          const int d = std::abs(static_cast<int>(ours->rgba[i * 4 + 3]) - static_cast<int>(ref[i * 4 + 3]));
          total += d;
          worst = std::max(worst, d);
          EXPECT_EQ(ours->rgba[i * 4], 255);
        }
        const double mean = static_cast<double>(total) / static_cast<double>(pixels);
        // Blurred pictures (a triangle filter) miss the mean, pictures scaled up miss the worst.
        EXPECT_LE(mean, 3.5);
        EXPECT_LE(worst, 64);
      }
      stbi_image_free(ref);
    }
  }
#endif
}

// Past every size the window draws (and the Windows build's largest rendering), a picture
// still comes at the size asked.
TEST(Pictures, ALargerSizeStillDecodes) {
  const auto compass = compass_svg();
  ASSERT_TRUE(compass);
  const auto big = gui::decode_image(compass->bytes, 1500);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->coverage);
  EXPECT_EQ(big->width, 1500);
  EXPECT_EQ(big->height, 1500);
  const auto alpha = [&](int x, int y) { return big->rgba[(static_cast<std::size_t>(y) * 1500 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(750, 750), 255);  // the centre dot
  EXPECT_EQ(alpha(2, 2), 0);        // outside the ring
}

}  // namespace
}  // namespace orvane::ui::widgets

// SVG without an SVG renderer (ui/gui/svg.h): the Windows build. The program's fixed pictures
// were rendered on the build machine into PNG files of 64 to 1,024 pixels on their longer side
// (CMake lists them in prerendered_svgs.inc, ui/gui/CMakeLists.txt). A picture is known by its
// SVG bytes; a size is scaled down with a box filter from the smallest rendering at least four
// times as large, so that every pixel averages the coverage of the area it stands for, as
// librsvg's rendering at that size does (nearer, the filter's ramps blur thin lines). The window draws them at twice its device pixels: 26 to 88
// pixels at the normal zoom, 440 at most (a 44-point header picture at the zoom limit 5).
// Beyond 256 the largest rendering serves, scaled up past 1,024. An SVG that is not one of them
// does not decode.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <stb_image.h>
#include <stb_image_resize.h>

#include "ui/gui/embedded.h"
#include "ui/gui/svg.h"

#define ORVANE_PRERENDERED(svg, pixels, png) ORVANE_EMBEDDED(svg) ORVANE_EMBEDDED(png)
#include "prerendered_svgs.inc"
#undef ORVANE_PRERENDERED

namespace orvane::ui::gui {
namespace {

struct Rendering {
  std::span<const std::uint8_t> svg;
  int pixels = 0;  // its longer side
  std::span<const std::uint8_t> png;
};

// Each picture's renderings, smallest first.
const std::vector<Rendering>& renderings() {
  static const std::vector<Rendering> all = [] {
    std::vector<Rendering> list = {
#define ORVANE_PRERENDERED(svg, pixels, png) Rendering{ORVANE_EMBEDDED_BYTES(svg), pixels, ORVANE_EMBEDDED_BYTES(png)},
#include "prerendered_svgs.inc"
#undef ORVANE_PRERENDERED
    };
    std::stable_sort(list.begin(), list.end(), [](const Rendering& a, const Rendering& b) { return a.pixels < b.pixels; });
    return list;
  }();
  return all;
}

const Rendering* rendering_for(std::span<const std::uint8_t> bytes, int pixels) {
  const Rendering* chosen = nullptr;
  for (const Rendering& r : renderings()) {
    if (r.svg.size() != bytes.size() || std::memcmp(r.svg.data(), bytes.data(), bytes.size()) != 0) continue;
    chosen = &r;
    if (r.pixels >= 4 * pixels) break;
  }
  return chosen;
}

}  // namespace

std::optional<DecodedImage> decode_svg(std::span<const std::uint8_t> bytes, int pixels) {
  pixels = std::clamp(pixels, 1, kMaxImagePixels);
  const Rendering* rendering = rendering_for(bytes, pixels);
  if (!rendering) return std::nullopt;
  int mw = 0, mh = 0, channels = 0;
  stbi_uc* master = stbi_load_from_memory(rendering->png.data(), static_cast<int>(rendering->png.size()), &mw, &mh,
                                          &channels, 4);
  if (!master) return std::nullopt;
  // The coverage alone: the pictures are white.
  std::vector<std::uint8_t> alpha(static_cast<std::size_t>(mw) * mh);
  for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = master[i * 4 + 3];
  stbi_image_free(master);

  const double scale = static_cast<double>(pixels) / std::max(mw, mh);
  const int w = std::max(1, static_cast<int>(std::lround(mw * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(mh * scale)));
  // One scale for both sides, the picture centred, as librsvg fits a document into its viewport.
  const float fit = std::min(static_cast<float>(w) / mw, static_cast<float>(h) / mh);
  const float dx = (static_cast<float>(w) - mw * fit) / 2, dy = (static_cast<float>(h) - mh * fit) / 2;
  const stbir_filter filter = fit <= 1 ? STBIR_FILTER_BOX : STBIR_FILTER_TRIANGLE;
  std::vector<std::uint8_t> scaled(static_cast<std::size_t>(w) * h);
  if (!stbir_resize_subpixel(alpha.data(), mw, mh, mw, scaled.data(), w, h, w, STBIR_TYPE_UINT8, 1, STBIR_ALPHA_CHANNEL_NONE,
                             0, STBIR_EDGE_ZERO, STBIR_EDGE_ZERO, filter, filter, STBIR_COLORSPACE_LINEAR, nullptr, fit, fit,
                             -dx, -dy)) {
    return std::nullopt;
  }
  DecodedImage img;
  img.width = w, img.height = h, img.coverage = true;
  img.rgba.resize(static_cast<std::size_t>(w) * h * 4, 255);
  for (std::size_t i = 0; i < scaled.size(); ++i) img.rgba[i * 4 + 3] = scaled[i];
  return img;
}

}  // namespace orvane::ui::gui

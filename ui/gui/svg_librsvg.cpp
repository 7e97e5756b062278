// SVG through librsvg (ui/gui/svg.h): the Linux build.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <librsvg/rsvg.h>

#include "ui/gui/svg.h"

namespace orvane::ui::gui {

// Draws the document into a cairo surface of the final size and keeps only its alpha, as coverage
// under plain white.
std::optional<DecodedImage> decode_svg(std::span<const std::uint8_t> bytes, int pixels) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error);
  if (!handle) {
    if (error) g_error_free(error);
    return std::nullopt;
  }
  double vw = 0, vh = 0;
  // Without a usable pixel size the view box stands in, and without one a 24 by 24 square. Only
  // the ratio counts, as the longer side is scaled to `pixels` anyway.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &vw, &vh) || vw <= 0 || vh <= 0) {
    gboolean has_w, has_h, has_box;
    RsvgLength lw, lh;
    RsvgRectangle box;
    rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
    vw = has_box ? box.width : 24, vh = has_box ? box.height : 24;
  }
  pixels = std::clamp(pixels, 1, kMaxImagePixels);
  const double scale = pixels / std::max(vw, vh);
  // A 24 by 12 picture at 64 gets the scale 2.67 and so 64 by 32. The lower bound keeps a very
  // thin picture at least one pixel across.
  const int w = std::max(1, static_cast<int>(std::lround(vw * scale)));
  const int h = std::max(1, static_cast<int>(std::lround(vh * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
  if (error) g_error_free(error);
  cairo_destroy(cr);
  // Cairo may hold drawing back until a flush, so this comes before the direct read of the pixels.
  cairo_surface_flush(surface);
  std::optional<DecodedImage> out;
  if (ok) {
    DecodedImage img;
    img.width = w, img.height = h, img.coverage = true;
    img.rgba.resize(static_cast<std::size_t>(w) * h * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        std::uint32_t argb;
        // A pixel is a native 32-bit word, so the shift below finds alpha in either byte order.
        std::memcpy(&argb, data + y * stride + x * 4, 4);
        std::uint8_t* o = &img.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        o[0] = o[1] = o[2] = 255;
        o[3] = static_cast<std::uint8_t>(argb >> 24);
      }
    out = std::move(img);
  }
  cairo_surface_destroy(surface);
  g_object_unref(handle);
  return out;
}

}  // namespace orvane::ui::gui

/*
 * Decodes picture bytes, keeps the results in ImageCache and paints them fitted into a rectangle.
 * Both paint_image and image_size go through ImageCache::get, which decodes on a miss and uploads
 * once an uploader is set. Entries are never erased here, so a failed decode is remembered too.
 */
#include "ui/gui/image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#include <stb_image.h>
// A later include of stb_image.h in the same unity file must not define it all again.
#undef STB_IMAGE_IMPLEMENTATION

#include "ui/gui/context.h"
#include "ui/gui/svg.h"

namespace orvane::ui::gui {

namespace {

std::optional<DecodedImage> decode_raster(std::span<const std::uint8_t> bytes) {
  // stb_image takes the length as an int, so a larger span must be refused before the casts below.
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return std::nullopt;
  int w = 0, h = 0, n = 0;
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n)) return std::nullopt;
  // The size is read from the header first, so an oversized picture is refused before its pixels
  // are allocated.
  if (w <= 0 || h <= 0 || w > kMaxImagePixels || h > kMaxImagePixels) return std::nullopt;
  stbi_uc* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &n, 4);
  if (!px) return std::nullopt;
  DecodedImage img;
  img.width = w, img.height = h;
  img.rgba.assign(px, px + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(px);
  return img;
}

}  // namespace

bool is_svg(std::span<const std::uint8_t> bytes) {
  const std::string_view head(reinterpret_cast<const char*>(bytes.data()), std::min<std::size_t>(bytes.size(), 512));
  return head.find("<svg") != std::string_view::npos;
}

std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, int svg_pixels) {
  if (bytes.empty()) return std::nullopt;
  return is_svg(bytes) ? decode_svg(bytes, svg_pixels) : decode_raster(bytes);
}

const ImageCache::Entry& ImageCache::get(const ImageSource& source, int svg_pixels) {
  const bool svg = is_svg(source.bytes);
  // Raster pictures share size 0 whatever the caller asks for, while an SVG asked for at 64 and at
  // 128 gets two entries.
  const auto key = std::make_pair(source.uri, svg ? svg_pixels : 0);
  auto [it, fresh] = entries_.try_emplace(key);
  Entry& e = it->second;
  if (fresh) {
    if (auto img = decode_image(source.bytes, svg_pixels)) {
      e.size = ImVec2(static_cast<float>(img->width), static_cast<float>(img->height));
      e.coverage = img->coverage;
      e.image = std::move(*img);
    } else {
      e.failed = true;
    }
  }
  // Kept apart from decoding so that an entry decoded before the uploader was set, or whose upload
  // returned null, is tried again on the next call. The pixels are dropped only after a texture
  // exists.
  if (!e.failed && !e.texture && uploader_) {
    e.texture = uploader_(e.image);
    if (e.texture) e.image.rgba = {};
  }
  return e;
}

const ImageCache::Entry& ImageCache::put(const std::string& uri, DecodedImage image) {
  // This is the key get() uses for raster sources, so a later get() with this URI finds the
  // picture without decoding its bytes.
  Entry& e = entries_[std::make_pair(uri, 0)];
  e = Entry{};
  e.size = ImVec2(static_cast<float>(image.width), static_cast<float>(image.height));
  e.coverage = image.coverage;
  e.image = std::move(image);
  if (uploader_) {
    e.texture = uploader_(e.image);
    if (e.texture) e.image.rgba = {};
  }
  return e;
}

std::optional<ImVec2> image_size(Context& ctx, const ImageSource& source) {
  const auto& e = ctx.images().get(source, 64);
  if (e.failed) return std::nullopt;
  return e.size;
}

std::optional<Rect> paint_image(Context& ctx, ImDrawList* dl, const ImageSource& source, const Rect& into, Color tint) {
  const bool svg = is_svg(source.bytes);
  // Twice the device pixels, so the linear filter has something to average.
  const int px = svg ? static_cast<int>(std::ceil(to_window_pixels(std::max(into.width(), into.height()),
                                                                     ctx.pixels_per_point()) *
                                                    ctx.zoom_factor() * 2))
                     : 0;
  // A rectangle without area gives 0 pixels, raised to 1 here. A 20 by 10 point SVG at 1.5 pixels
  // per point and zoom 1 asks for 20 * 1.5 * 2 = 60.
  const auto& e = ctx.images().get(source, std::max(px, 1));
  if (e.failed || e.size.x <= 0 || e.size.y <= 0) return std::nullopt;
  // The smaller ratio makes both sides fit: 200 by 100 into 50 by 50 gives 0.25, so 50 by 25,
  // centred.
  const float s = std::min(into.width() / e.size.x, into.height() / e.size.y);
  const ImVec2 sz(e.size.x * s, e.size.y * s);
  const ImVec2 c = into.center();
  const Rect r{ImVec2(c.x - sz.x * 0.5f, c.y - sz.y * 0.5f), ImVec2(c.x + sz.x * 0.5f, c.y + sz.y * 0.5f)};
  if (dl && e.texture) dl->AddImage(e.texture, r.min, r.max, ImVec2(0, 0), ImVec2(1, 1), tint.to_imgui());
  return r;
}

}  // namespace orvane::ui::gui

#pragma once
// Pictures handed to the layer as bytes under a "bytes://" URI: PNG and JPEG (stb_image) and
// SVG (librsvg on Linux; on Windows only the program's own pictures, rendered at build time:
// svg.h). They are decoded once per URI (an SVG once per pixel size, as coverage that
// takes the tint it is painted with) and kept for the life of the context. The renderer
// uploads them as textures through the uploader it sets; without one (tests) nothing is
// painted but sizes are known.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <imgui.h>

#include "ui/gui/color.h"
#include "ui/gui/geometry.h"

namespace orvane::ui::gui {

class Context;

struct ImageSource {
  std::string uri;                     // "bytes://..."; the cache key
  std::span<const std::uint8_t> bytes;  // owned by the caller for the program's life
};

struct DecodedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // straight alpha, top row first
  bool coverage = false;           // white with the shape's coverage as alpha (SVG)
};

bool is_svg(std::span<const std::uint8_t> bytes);
// An SVG is drawn at `svg_pixels` on its longer side, keeping its aspect ratio.
std::optional<DecodedImage> decode_image(std::span<const std::uint8_t> bytes, int svg_pixels);

using ImageUploader = std::function<ImTextureID(const DecodedImage&)>;

class ImageCache {
 public:
  struct Entry {
    DecodedImage image;  // pixels dropped once uploaded
    ImVec2 size{0, 0};   // pixels
    bool coverage = false;
    bool failed = false;
    ImTextureID texture = nullptr;
  };
  // The entry for the source at a size (SVG only); decoded on first use.
  const Entry& get(const ImageSource& source, int svg_pixels);
  // Keeps a picture made by the caller under its URI (as a PNG or JPEG entry) and uploads it.
  const Entry& put(const std::string& uri, DecodedImage image);
  void set_uploader(ImageUploader uploader) { uploader_ = std::move(uploader); }
  std::size_t size() const { return entries_.size(); }

 private:
  std::map<std::pair<std::string, int>, Entry> entries_;
  ImageUploader uploader_;
};

// Paints the picture fitted into the rectangle (aspect kept, centred); coverage images take
// the tint, colour images are multiplied by it (white leaves them as they are). Returns the
// rectangle painted, or none when the bytes do not decode.
std::optional<Rect> paint_image(Context& ctx, ImDrawList* dl, const ImageSource& source, const Rect& into,
                                Color tint = Color::white());
// The picture's size in pixels (an SVG at its own size), or none.
std::optional<ImVec2> image_size(Context& ctx, const ImageSource& source);

}  // namespace orvane::ui::gui

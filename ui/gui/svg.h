#pragma once
// SVG pictures as white coverage at a pixel size. The Linux build draws any SVG through
// librsvg (svg_librsvg.cpp). The Windows build has no SVG renderer: the program's fixed
// pictures are rendered on the build machine into PNG files, which it embeds and scales to the
// size asked for (svg_prerendered.cpp); any other SVG does not decode there. CMake
// (ui/gui/CMakeLists.txt) picks the file.
#include <cstdint>
#include <optional>
#include <span>

#include "ui/gui/image.h"

namespace orvane::ui::gui {

// Large enough for any picture the window shows; a bigger one is refused, not allocated.
inline constexpr int kMaxImagePixels = 8192;

// The picture at `pixels` on its longer side (clamped to 1..kMaxImagePixels), its aspect ratio
// kept; none when it does not decode.
std::optional<DecodedImage> decode_svg(std::span<const std::uint8_t> bytes, int pixels);

}  // namespace orvane::ui::gui

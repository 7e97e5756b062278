/*
 * Rounding arithmetic for premultiplied colours: applying an alpha, scaling, and dividing the
 * alpha out again for Dear ImGui.
 */
#include "ui/gui/color.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace orvane::ui::gui {
namespace {
std::uint8_t clamp_byte(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }
}  // namespace

Color Color::from_rgb_alpha(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  auto mul = [a](std::uint8_t c) { return static_cast<std::uint8_t>((c * a + 127) / 255); };
  return Color{mul(r), mul(g), mul(b), a};
}

Color Color::scaled(float f) const {
  auto s = [f](std::uint8_t c) { return clamp_byte(std::floor(c * f + 0.5f)); };
  return Color{s(r), s(g), s(b), s(a)};
}

std::uint32_t Color::to_imgui() const {
  // Alpha is the divisor below, so zero has to leave first.
  if (a == 0) return 0;
  // Adding a / 2 rounds to nearest: 23 at alpha 23 gives (5865 + 11) / 23 = 255. The cap is for
  // channels larger than their alpha.
  auto un = [this](std::uint8_t c) { return static_cast<std::uint32_t>(std::min(255, (c * 255 + a / 2) / a)); };
  return un(r) | (un(g) << 8) | (un(b) << 16) | (static_cast<std::uint32_t>(a) << 24);
}

std::string Color::to_hex() const { return fmt::format("#{:02X}{:02X}{:02X}{:02X}", r, g, b, a); }

}  // namespace orvane::ui::gui

#pragma once
// Colours are premultiplied RGBA, one byte per channel. Dear ImGui blends straight alpha, so
// colours are un-premultiplied only where they are handed to it (to_imgui).

#include <cstdint>
#include <string>

namespace orvane::ui::gui {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;

  constexpr bool operator==(const Color&) const = default;

  // #RRGGBBAA, already premultiplied.
  static constexpr Color hex(std::uint32_t rrggbbaa) {
    return Color{static_cast<std::uint8_t>(rrggbbaa >> 24), static_cast<std::uint8_t>(rrggbbaa >> 16),
                 static_cast<std::uint8_t>(rrggbbaa >> 8), static_cast<std::uint8_t>(rrggbbaa)};
  }
  // An opaque colour taken to alpha a: each channel times a/255, rounded to nearest.
  static Color from_rgb_alpha(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
  static constexpr Color black(std::uint8_t a = 255) { return Color{0, 0, 0, a}; }
  static constexpr Color white() { return Color{255, 255, 255, 255}; }
  static constexpr Color transparent() { return Color{}; }

  // Every channel times f, rounded (v * f + 0.5) and clamped to 0..255.
  Color scaled(float f) const;
  std::uint32_t to_imgui() const;  // straight-alpha IM_COL32
  std::string to_hex() const;      // "#RRGGBBAA"
};

}  // namespace orvane::ui::gui

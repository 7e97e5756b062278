#pragma once
// The two looks of the window, fifteen named colours each (premultiplied RGBA) and a dark
// flag. Custom-drawn elements take their colours from the palette of the theme in force.

#include "ui/gui/color.h"

namespace orvane::ui::theme {

using gui::Color;

struct Palette {
  Color background;     // window and panel fill, idle widgets
  Color surface;        // hovered, pressed and open widgets; fields and deep backgrounds
  Color text;           // body text
  Color text_strong;    // strong text; text of hovered, pressed and open widgets
  Color text_muted;     // secondary text; non-interactive widgets
  Color text_faint;     // hints, unavailable states
  Color border;         // hairlines, idle outlines
  Color border_strong;  // hovered and open outlines, window outline
  Color accent;         // selection and accent fills
  Color accent_text;    // links and accent-toned texts
  Color inverse_fill;
  Color inverse_text;
  Color success;
  Color warning;
  Color error;
  bool dark = true;

  static constexpr int kSlots = 15;
  // Slot i in the order above.
  Color slot(int i) const;
  bool operator==(const Palette&) const = default;
};

inline constexpr Palette DARK_PALETTE{
    Color::hex(0x121316FF), Color::hex(0x060607FF), Color::hex(0xF2F1EEFF), Color::hex(0xFFFFFFFF),
    Color::hex(0x91918F99), Color::hex(0x5C5C5B61), Color::hex(0x24242326), Color::hex(0x61605F66),
    Color::hex(0x2D81FFFF), Color::hex(0x74AAFFFF), Color::hex(0xFFFFFFFF), Color::hex(0x0B0B0CFF),
    Color::hex(0x3FD6B8FF), Color::hex(0xFFC14DFF), Color::hex(0xFF6259FF), true};

inline constexpr Palette LIGHT_PALETTE{
    Color::hex(0xF2F1EEFF), Color::hex(0xE9E8E4FF), Color::hex(0x101014FF), Color::hex(0x000000FF),
    Color::hex(0x0A0A0C9E), Color::hex(0x0707086B), Color::hex(0x03030329), Color::hex(0x06060866),
    Color::hex(0x2D81FFFF), Color::hex(0x1659C4FF), Color::hex(0x101014FF), Color::hex(0xF2F1EEFF),
    Color::hex(0x0A7563FF), Color::hex(0x8A5800FF), Color::hex(0xB3261EFF), false};

}  // namespace orvane::ui::theme

// DejaVu Sans from the system's font package, compiled in with .incbin (see the theme's
// embedded_fonts.cpp), so the symbol face never depends on the machine the program runs on.
#include "ui/gui/fonts.h"

namespace orvane::ui::gui {

#ifdef ORVANE_SYMBOLS_FONT

__asm__(".section .rodata\n.global orvane_font_symbols\n.balign 16\norvane_font_symbols:\n.incbin \"" ORVANE_SYMBOLS_FONT
        "\"\n.global orvane_font_symbols_end\norvane_font_symbols_end:\n.byte 0\n.previous\n");
extern "C" const std::uint8_t orvane_font_symbols[];
extern "C" const std::uint8_t orvane_font_symbols_end[];

std::span<const std::uint8_t> symbols_face_bytes() {
  return std::span<const std::uint8_t>(orvane_font_symbols,
                                       static_cast<std::size_t>(orvane_font_symbols_end - orvane_font_symbols));
}

#else

std::span<const std::uint8_t> symbols_face_bytes() { return {}; }

#endif

}  // namespace orvane::ui::gui

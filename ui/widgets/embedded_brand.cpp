// The logo is compiled in with the assembler's .incbin (see embedded_icons.cpp).
#include <cstdint>
#include <span>

#include "ui/widgets/brand.h"

namespace orvane::ui::widgets {

__asm__(".section .rodata\n.global orvane_compass_svg\n.balign 16\norvane_compass_svg:\n.incbin \"" ORVANE_BRAND_DIR
        "/compass.svg\"\n.global orvane_compass_svg_end\norvane_compass_svg_end:\n.byte 0\n.previous\n");
extern "C" const std::uint8_t orvane_compass_svg[];
extern "C" const std::uint8_t orvane_compass_svg_end[];

std::optional<gui::ImageSource> compass_svg() {
  return gui::ImageSource{"bytes://../../../assets/orvane/compass.svg",
                          std::span<const std::uint8_t>(orvane_compass_svg, orvane_compass_svg_end)};
}

}  // namespace orvane::ui::widgets

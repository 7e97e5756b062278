// The font files are compiled in with the assembler's .incbin, so the build never turns
// them into source arrays.
#include "ui/theme/fonts.h"

#ifndef ORVANE_FONTS_MISSING

#define ORVANE_EMBED(sym, file)                                                   \
  __asm__(".section .rodata\n.global " #sym "\n.balign 16\n" #sym ":\n.incbin \"" \
          ORVANE_FONT_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.byte 0\n.previous\n"); \
  extern "C" const std::uint8_t sym[];                                            \
  extern "C" const std::uint8_t sym##_end[];

ORVANE_EMBED(orvane_font_inter, "Inter.ttf")
ORVANE_EMBED(orvane_font_inter_medium, "Inter-Medium.ttf")
ORVANE_EMBED(orvane_font_inter_semibold, "Inter-SemiBold.ttf")
ORVANE_EMBED(orvane_font_archivo_display, "Archivo-Display.ttf")
ORVANE_EMBED(orvane_font_geist_mono, "GeistMono.ttf")
ORVANE_EMBED(orvane_font_geist_mono_medium, "GeistMono-Medium.ttf")
ORVANE_EMBED(orvane_font_geist_mono_bold, "GeistMono-Bold.ttf")
ORVANE_EMBED(orvane_font_noto_sans_thai, "NotoSansThai.ttf")

namespace orvane::ui::theme {

std::span<const std::uint8_t> embedded_font(EmbeddedFont font) {
  auto span = [](const std::uint8_t* begin, const std::uint8_t* end) {
    return std::span<const std::uint8_t>(begin, static_cast<std::size_t>(end - begin));
  };
  switch (font) {
    case EmbeddedFont::Inter: return span(orvane_font_inter, orvane_font_inter_end);
    case EmbeddedFont::InterMedium: return span(orvane_font_inter_medium, orvane_font_inter_medium_end);
    case EmbeddedFont::InterSemiBold: return span(orvane_font_inter_semibold, orvane_font_inter_semibold_end);
    case EmbeddedFont::ArchivoDisplay: return span(orvane_font_archivo_display, orvane_font_archivo_display_end);
    case EmbeddedFont::GeistMono: return span(orvane_font_geist_mono, orvane_font_geist_mono_end);
    case EmbeddedFont::GeistMonoMedium: return span(orvane_font_geist_mono_medium, orvane_font_geist_mono_medium_end);
    case EmbeddedFont::GeistMonoBold: return span(orvane_font_geist_mono_bold, orvane_font_geist_mono_bold_end);
    case EmbeddedFont::NotoSansThai: return span(orvane_font_noto_sans_thai, orvane_font_noto_sans_thai_end);
  }
  return {};
}

}  // namespace orvane::ui::theme

#else

namespace orvane::ui::theme {
std::span<const std::uint8_t> embedded_font(EmbeddedFont) { return {}; }
}  // namespace orvane::ui::theme

#endif

// The font files are compiled in by orvane_embed (ui/theme/CMakeLists.txt), so the build never
// turns them into source arrays.
#include "ui/gui/embedded.h"
#include "ui/theme/fonts.h"

#ifndef ORVANE_FONTS_MISSING

// The names listed here must match the ones the switch in embedded_font uses. A new face needs an
// entry here, an enumerator, a case in the switch and a row in embedded_faces().
ORVANE_EMBEDDED(orvane_font_inter)
ORVANE_EMBEDDED(orvane_font_inter_medium)
ORVANE_EMBEDDED(orvane_font_inter_semibold)
ORVANE_EMBEDDED(orvane_font_archivo_display)
ORVANE_EMBEDDED(orvane_font_geist_mono)
ORVANE_EMBEDDED(orvane_font_geist_mono_medium)
ORVANE_EMBEDDED(orvane_font_geist_mono_bold)
ORVANE_EMBEDDED(orvane_font_noto_sans_thai)

namespace orvane::ui::theme {

std::span<const std::uint8_t> embedded_font(EmbeddedFont font) {
  switch (font) {
    case EmbeddedFont::Inter: return ORVANE_EMBEDDED_BYTES(orvane_font_inter);
    case EmbeddedFont::InterMedium: return ORVANE_EMBEDDED_BYTES(orvane_font_inter_medium);
    case EmbeddedFont::InterSemiBold: return ORVANE_EMBEDDED_BYTES(orvane_font_inter_semibold);
    case EmbeddedFont::ArchivoDisplay: return ORVANE_EMBEDDED_BYTES(orvane_font_archivo_display);
    case EmbeddedFont::GeistMono: return ORVANE_EMBEDDED_BYTES(orvane_font_geist_mono);
    case EmbeddedFont::GeistMonoMedium: return ORVANE_EMBEDDED_BYTES(orvane_font_geist_mono_medium);
    case EmbeddedFont::GeistMonoBold: return ORVANE_EMBEDDED_BYTES(orvane_font_geist_mono_bold);
    case EmbeddedFont::NotoSansThai: return ORVANE_EMBEDDED_BYTES(orvane_font_noto_sans_thai);
  }
  // The switch names all eight enumerators, so only a value cast from outside the enum gets here,
  // and it yields an empty span.
  return {};
}

}  // namespace orvane::ui::theme

#else

namespace orvane::ui::theme {
// Keeps the same signature when ORVANE_FONTS_MISSING is defined, so callers need no condition of
// their own; font_definitions still registers each face, but with empty bytes.
std::span<const std::uint8_t> embedded_font(EmbeddedFont) { return {}; }
}  // namespace orvane::ui::theme

#endif

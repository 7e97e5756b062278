/*
 * Maps index 0 to 14 to a palette colour in declaration order; any other index gives a
 * default-constructed Color.
 */
#include "ui/theme/palette.h"

namespace orvane::ui::theme {

Color Palette::slot(int i) const {
  const Color all[kSlots] = {background, surface, text, text_strong, text_muted, text_faint, border, border_strong,
                             accent, accent_text, inverse_fill, inverse_text, success, warning, error};
  return i >= 0 && i < kSlots ? all[i] : Color{};
}

}  // namespace orvane::ui::theme

// DejaVu Sans from the system's font package, compiled in by orvane_embed (ui/gui/CMakeLists.txt),
// so the symbol face never depends on the machine the program runs on.
#include "ui/gui/embedded.h"
#include "ui/gui/fonts.h"

namespace orvane::ui::gui {

#ifndef ORVANE_SYMBOLS_FONT_MISSING

ORVANE_EMBEDDED(orvane_font_symbols)

std::span<const std::uint8_t> symbols_face_bytes() { return ORVANE_EMBEDDED_BYTES(orvane_font_symbols); }

#else

std::span<const std::uint8_t> symbols_face_bytes() { return {}; }

#endif

}  // namespace orvane::ui::gui

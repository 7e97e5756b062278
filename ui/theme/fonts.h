#pragma once
// The embedded faces (static instances of Inter, Archivo, Geist Mono and Noto Sans Thai at
// their fixed variation settings), the named families with their fallback order, installing
// them into a context, the vertical metrics of a face, and one measuring helper.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/gui/context.h"
#include "ui/gui/fonts.h"
#include "ui/theme/cjk_font.h"

namespace orvane::ui::theme {

enum class EmbeddedFont { Inter, InterMedium, InterSemiBold, ArchivoDisplay, GeistMono, GeistMonoMedium,
                          GeistMonoBold, NotoSansThai };

// The bytes compiled into the executable; empty when the build found no fonts (scripts/setup
// prepares them).
std::span<const std::uint8_t> embedded_font(EmbeddedFont font);

struct EmbeddedFace {
  std::string name;
  EmbeddedFont file;
  std::vector<std::pair<std::string, float>> variations;
  std::string family;  // the family it heads; empty for the fallback face
};
const std::vector<EmbeddedFace>& embedded_faces();

// The definition install_fonts hands over: the toolkit's defaults plus the embedded faces and
// families, "NotoSansThai" after every family, and "CJK" last when a CJK font is given.
gui::FontDefinitions font_definitions(const std::shared_ptr<const CjkFont>& cjk);

// Replaces the context's fonts; `cjk_search` finds the system CJK font (the process-wide
// cache when none is given).
void install_fonts(gui::Context& ctx, const std::optional<FontLanguage>& language, CjkFontCache* cjk_search = nullptr);

struct VerticalMetrics {
  float ascent = 0;       // / units per em
  float line_height = 0;  // (ascent - descent + line gap) / units per em
  bool operator==(const VerticalMetrics&) const = default;
};
VerticalMetrics font_vertical_metrics(std::span<const std::uint8_t> font, int face_index);

// One row of the first font over one row of the second, 4 points apart.
float stacked_rows_height(gui::Context& ctx, const gui::FontChoice& first, const gui::FontChoice& second);

}  // namespace orvane::ui::theme

#pragma once
// Laid-out text: rows of placed glyphs from the atlas, with letter spacing ("tracking", extra
// points after every character), wrapping at a width, a row limit with an overflow "…", and
// HarfBuzz shaping for the runs whose face asks for it (Thai marks sit where the face says).

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <imgui.h>

#include "ui/gui/color.h"
#include "ui/gui/style.h"

namespace orvane::ui::gui {

class Context;

struct TextFormat {
  FontChoice font;
  Color color = Color::white();
  float tracking = 0;  // points after every character
};

struct TextSection {
  std::string text;
  TextFormat format;
};

struct TextOptions {
  float wrap_width = std::numeric_limits<float>::infinity();
  std::size_t max_rows = 0;      // 0: no limit
  bool break_anywhere = false;   // wrap between any two characters, not only at spaces
  std::string overflow = "\u2026";  // ends the last row when the text was cut
};

struct PlacedGlyph {
  const ImFontGlyph* glyph = nullptr;
  ImVec2 pos;     // top-left of the glyph quad, relative to the galley
  float scale = 1;
  Color color;
};

struct TextRow {
  float top = 0, height = 0, width = 0;
  std::vector<PlacedGlyph> glyphs;
};

struct Galley {
  std::string text;  // all sections joined
  std::vector<TextRow> rows;
  ImVec2 size;
  bool elided = false;  // cut by the row limit
  float pixels_per_point = 1;  // of the atlas it was laid out with: rows are painted on whole pixels
};

Galley layout_text(Context& ctx, const std::vector<TextSection>& sections, const TextOptions& options = {});
Galley layout_text(Context& ctx, std::string_view text, const TextFormat& format, const TextOptions& options = {});

// Paints at `pos` (top-left), each row's baseline on a whole pixel; a colour given here
// replaces the sections' colours.
void paint_galley(ImDrawList* painter, ImVec2 pos, const Galley& galley, std::optional<Color> color = std::nullopt);

// Where a caret may stand in one unwrapped line of `text`: for each code point, the x before it
// and whether a caret may stand there (not inside a cluster: a mark, or the inner characters of
// a shaped Thai cluster); one entry more for the end of the text.
struct CaretStops {
  std::vector<float> x;
  std::vector<bool> stop;
};
CaretStops caret_stops(Context& ctx, std::string_view text, const TextFormat& format);

// Width of one unwrapped line.
float text_width(Context& ctx, std::string_view text, const TextFormat& format);
// Height of one row of the font (an empty one-line text).
float row_height(Context& ctx, const FontChoice& font);

}  // namespace orvane::ui::gui

#pragma once
// The product's own widget family: monospaced captions with wide letter spacing, a condensed
// display face for titles, square 34-point buttons with inverted fills, hairline outlines.
// Every widget draws into the current Ui, takes its colours from the palette of the theme in
// force this frame, and keeps nothing between frames.
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "ui/gui/context.h"
#include "ui/gui/text.h"
#include "ui/gui/ui.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

namespace orvane::ui::widgets {

using gui::Color;
using gui::Galley;
using gui::Response;
using gui::Ui;

enum class ButtonStyle { Primary = 0, Secondary = 1, Danger = 2 };
enum class IconGlyph { Pause = 0, Close = 1 };

// One section, no wrapping, no row limit.
Galley layout_text(gui::Context& ctx, std::string_view text, float size, std::string_view family, float tracking,
                   Color color);

// The monospace caption: labels, column heads, tags.
Galley caption_text(gui::Context& ctx, std::string_view text, Color color);
Response text_button(Ui& ui, std::string_view text, Color color);
Response mono_text(Ui& ui, std::string_view text, Color color, float max_width);
// The width a primary_button with this label would take; draws nothing.
float mono_bold_text(gui::Context& ctx, std::string_view text, float min_width);
std::vector<gui::TextSection> display_text(std::string_view text, float size, Color color);
// A text wider than the pill's maximum width (less its padding) ends in "…", and hovering
// the pill then shows it whole.
Response status_pill(Ui& ui, std::string_view text, Color color,
                     float max_width = std::numeric_limits<float>::infinity());
Response numbered_heading(Ui& ui, std::string_view number, std::string_view title);

// The colours of a primary_button for a state, so the look can be checked without painting.
struct ButtonColors {
  Color fill;
  std::optional<Color> outline;
  Color label;
  bool operator==(const ButtonColors&) const = default;
};
ButtonColors button_colors(const theme::Palette& p, ButtonStyle style, bool hovered, bool enabled);
// max(min_width, label_width + 32); the minimum when the sum is not a number.
float button_width(float label_width, float min_width);

// As wide as its label needs, at least `min_width` and, where the label allows, at most
// `max_width`: a label that does not fit then ends in "…" and shows whole while hovered (the
// button keeps its whole label as its name).
Response primary_button(Ui& ui, std::string_view label, ButtonStyle style, float min_width,
                        float max_width = std::numeric_limits<float>::infinity());
Response icon_button(Ui& ui, IconGlyph glyph, std::string_view hover_text);
Response link_button(Ui& ui, std::string_view label, std::string_view url);
// fraction: none for an indeterminate bar.
void progress_bar(Ui& ui, std::optional<float> fraction, std::string_view caption, Color fill, float width);
// Where the indeterminate segment is drawn: up to two pieces [x0, x1) inside [left, left + width).
struct Segment {
  float x0, x1;
  bool operator==(const Segment&) const = default;
};
std::vector<Segment> indeterminate_segments(double time, float left, float width);

// Setting rows shared by the settings window and the release history.
void setting_row(Ui& ui, std::string_view label, float control_width, const std::function<void(Ui&)>& add_control);
void setting_hint(Ui& ui, std::string_view text);
Color setting_hint_color(bool dark);
bool clickable_area(Ui& ui, std::string_view text, bool enabled);

}  // namespace orvane::ui::widgets

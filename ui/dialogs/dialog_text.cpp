/*
 * Gives the dialogs their shared text rows and their common width. The three label functions
 * differ only in the font they choose and all end in one helper, which wraps at the width left.
 */
#include "ui/dialogs/dialog_text.h"

#include <algorithm>

#include "ui/gui/context.h"
#include "ui/gui/text.h"
#include "ui/theme/theme.h"

namespace orvane::ui::dialogs {

namespace {
gui::Response line(gui::Ui& ui, std::string_view text, gui::FontChoice font, gui::Color color) {
  gui::TextOptions o;
  // At least 1 point, so a full or overfull row never passes a zero or negative wrap width.
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  return ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{std::move(font), color, 0}, o));
}
}  // namespace

gui::Response text_line(gui::Ui& ui, std::string_view text, gui::Color color, gui::TextStyle style) {
  return line(ui, text, ui.style().text_style(style), color);
}

gui::Response strong_line(gui::Ui& ui, std::string_view text, gui::Color color) {
  gui::FontChoice font = ui.style().text_style(gui::TextStyle::Body);
  font.family = theme::families::semibold;
  return line(ui, text, font, color);
}

gui::Response wrapped_label(gui::Ui& ui, std::string_view text, gui::Color color, gui::FontChoice font) {
  return line(ui, text, std::move(font), color);
}

// With 80 points of side room and a limit of 560, a 1000-point screen gives 560, a 500-point one
// 420 and a 60-point one 0.
float dialog_width(const gui::Context& ctx, float limit) {
  return std::max(0.0f, std::min(ctx.screen_rect().width() - theme::METRICS.dialog_side_room, limit));
}

}  // namespace orvane::ui::dialogs

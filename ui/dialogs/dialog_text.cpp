#include "ui/dialogs/dialog_text.h"

#include <algorithm>

#include "ui/gui/context.h"
#include "ui/gui/text.h"

namespace orvane::ui::dialogs {

gui::Response wrapped_label(gui::Ui& ui, std::string_view text, gui::Color color, gui::FontChoice font) {
  gui::TextOptions o;
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  return ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{std::move(font), color, 0}, o));
}

float dialog_width(const gui::Context& ctx, float limit) {
  return std::max(0.0f, std::min(ctx.screen_rect().width() - 80.0f, limit));
}

}  // namespace orvane::ui::dialogs

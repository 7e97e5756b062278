#pragma once
// Text pieces the small dialogs share: a label in one colour that wraps at the row's width.

#include <string_view>

#include "ui/gui/style.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

gui::Response wrapped_label(gui::Ui& ui, std::string_view text, gui::Color color, gui::FontChoice font = {});

// min(screen width - 80, limit): the content width of a dialog.
float dialog_width(const gui::Context& ctx, float limit);

}  // namespace orvane::ui::dialogs

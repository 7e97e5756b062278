#pragma once
// Text rows the dialogs share: a label that wraps at the width left, in a text style and colour.
#include <string_view>

#include "ui/gui/style.h"
#include "ui/gui/ui.h"

namespace orvane::ui::dialogs {

gui::Response text_line(gui::Ui& ui, std::string_view text, gui::Color color,
                        gui::TextStyle style = gui::TextStyle::Body);
// The same in the semibold face.
gui::Response strong_line(gui::Ui& ui, std::string_view text, gui::Color color);

gui::Response wrapped_label(gui::Ui& ui, std::string_view text, gui::Color color, gui::FontChoice font = {});

// min(screen width - 80, limit): the content width of a dialog.
float dialog_width(const gui::Context& ctx, float limit);

}  // namespace orvane::ui::dialogs

#pragma once
// The stock controls the version list uses: a check box, a busy spinner and a combo box.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gui/ui.h"

namespace orvane::ui::pages {

// Toggles `value` on a click; recorded as a Checkbox with the id "checked" or "unchecked".
bool history_checkbox(gui::Ui& ui, std::string_view label, bool& value);
void history_spinner(gui::Ui& ui);
// A labelled box showing `closed_text`; its popup lists `items` with item `selected` marked.
// Returns the item clicked this frame.
std::optional<std::size_t> history_combo(gui::Ui& ui, ImGuiID id, std::string_view label, std::string_view closed_text,
                                         const std::vector<std::string>& items, std::size_t selected);

}  // namespace orvane::ui::pages

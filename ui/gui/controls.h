#pragma once
// The stock controls the pages and dialogs share: a check box, a drop-down (combo) with its
// popup list, a single-line text field, popup menus and a spinner. They draw with the
// Style's widget looks and tell the recorder their role, label and, where they have one,
// their checked or selected state.

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "ui/gui/ui.h"

namespace orvane::ui::gui {

// A square box and its label; a click flips `checked`. True in the frame it changed.
bool checkbox(Ui& ui, std::string_view label, bool& checked, std::string_view id = {});

// A popup under `anchor`, at least `min_width` wide, in the tooltip layer, while
// `ctx.popup_open(id)`. A press outside it and the anchor, or Escape, closes it. Returns
// whether it was drawn.
bool popup_menu(Ui& ui, ImGuiID id, const Rect& anchor, float min_width, const std::function<void(Ui&)>& body);
// A row of a popup; a click closes the popup and answers true.
bool menu_item(Ui& ui, std::string_view label, bool selected = false, bool enabled = true);

// A box showing items[selected] (or `closed_text` when given) that opens the list of items
// below it; true when the selection changed. An out-of-range selection shows an empty box.
bool combo(Ui& ui, std::string_view id, float width, std::span<const std::string> items, std::size_t& selected,
           std::optional<std::string_view> closed_text = std::nullopt);

struct TextFieldOptions {
  float width = 200;
  std::string hint;             // shown in the faint colour while the text is empty
  std::size_t max_bytes = 1024;  // typing stops there (whole characters only)
};
struct TextFieldResult {
  Response response;
  bool changed = false;
  bool submitted = false;  // Enter while focused
  bool focused = false;
  // Where the caret and the selection (ordered; equal when nothing is selected) are, in bytes
  // of the text, after this frame's editing.
  std::size_t caret = 0;
  std::pair<std::size_t, std::size_t> selection{0, 0};
};
// One line of editable text, as desktop fields edit: a click places the caret and focuses it, a
// press elsewhere or Escape unfocuses it. The caret moves by Left/Right, Home/End and Ctrl+Left/
// Right (words); Shift with them, a drag, a double click (a word) and Ctrl+A select; typing
// replaces the selection; Delete and Backspace act at the caret; Ctrl+C/X/V go through the
// context's clipboard (pasted line breaks and control characters removed); Ctrl+Z undoes. An
// input method's composition shows at the caret, whose rectangle the frame reports. The keys
// it uses are taken from the frame. Enter submits.
TextFieldResult text_field(Ui& ui, std::string_view id, std::string& text, const TextFieldOptions& options = {});

// A turning arc `size` points across; keeps frames coming while shown.
void spinner(Ui& ui, float size, Color color);

}  // namespace orvane::ui::gui

#pragma once
// Small drawing helpers shared by the list page, its cards and its table.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "native/catalog/catalog.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

gui::Color opaque(catalog::Rgb rgb);
// a × (1 − f) + b × f per channel, +0.5 and truncated, clamped to 0..255.
gui::Color blend(gui::Color a, gui::Color b, float f);
// The app's text accent for the theme: the darker shade on light, the lighter one on dark.
gui::Color text_accent(const catalog::CatalogApp& app, bool dark);

// The app's name as a two-tone wordmark: a name ending in "Wrenn" shows that word in the
// app's accent (when `accent`) or muted; any other name is one colour.
gui::Response app_monogram(gui::Ui& ui, const catalog::CatalogApp& app, float size, bool accent);

// A checkbox without a caption; `on` changes on a click. Returns its rectangle.
gui::Rect selection_checkbox(gui::Ui& ui, std::string_view accessible_name, bool& on);

// A pop-up attached to an anchor rectangle, open until an item closes it or a press lands
// outside it and the anchor. `body` draws the items and returns true to close.
struct Popup {
  ImGuiID id = 0;
  bool open = false;
};
Popup popup_state(gui::Ui& ui, std::string_view id);
void toggle_popup(gui::Ui& ui, const Popup& popup);
void close_popup(gui::Ui& ui, const Popup& popup);
void popup_below(gui::Ui& ui, const Popup& popup, const gui::Rect& anchor, float min_width,
                 const std::function<bool(gui::Ui&)>& body);
// One item of a pop-up list: a full-width row; true when clicked.
bool popup_item(gui::Ui& ui, std::string_view label, gui::Color color, bool selected);
void popup_separator(gui::Ui& ui);

// A drop-down: a face showing items[chosen] (with an optional caption before it), a list of
// the items when open. True when an item was picked; `chosen` then holds it.
bool choice_combo(gui::Ui& ui, std::string_view id, std::string_view caption, const std::vector<std::string>& items,
                  int& chosen, float width, float face_size = 13);

}  // namespace orvane::ui::pages

namespace orvane::ui::pages {

// A single-line text field editing `text` in place, with a hint while empty.
gui::Response search_field(gui::Ui& ui, std::string_view id, std::string& text, std::string_view hint, float width);
// A turning arc `size` across, centred in `rect`.
void spinner(gui::Ui& ui, const gui::Rect& rect, float size, gui::Color color);

}  // namespace orvane::ui::pages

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

// A row of an open pop-up menu in the given colour; a click closes the pop-up and answers true.
bool colored_menu_item(gui::Ui& ui, std::string_view label, gui::Color color);
void menu_separator(gui::Ui& ui);

}  // namespace orvane::ui::pages

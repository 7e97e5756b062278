#pragma once
// The details page's screenshots: the lead picture in a 16:10 box with its arrows and
// caption, the thumbnail strip, and the overview column that holds them with the description.
#include <string_view>
#include <vector>

#include "native/catalog/catalog.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

// The description's paragraphs: split at blank lines, trimmed, empty ones left out.
std::vector<std::string_view> description_paragraphs(std::string_view description);
void draw_description(gui::Ui& ui, std::string_view description, const theme::Palette& p);

// The caption under the lead picture: "{caption} · {i + 1}/{n}", the caption alone for one.
std::string gallery_caption(const catalog::CatalogDetails& details, std::size_t index);

// Nothing when the app has no screenshots.
void screenshot_gallery(gui::Ui& ui, app::App& app, const catalog::CatalogDetails& details, const theme::Palette& p,
                        gui::Color accent);
void details_overview(gui::Ui& ui, float width, app::App& app, const catalog::CatalogDetails& details,
                      const theme::Palette& p, gui::Color accent);

}  // namespace orvane::ui::pages

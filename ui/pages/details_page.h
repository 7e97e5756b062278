#pragma once
// The details page of one catalog app, drawn in the drawer: header (title row with the
// navigation buttons, identity, actions, web links) and body (screenshots and description,
// features, latest release, release history), wide or narrow.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/app/app.h"
#include "ui/app/frame_seams.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

struct DetailsLink {
  std::string label;  // "{} ↗" with the translated name
  std::string url;
  friend bool operator==(const DetailsLink&, const DetailsLink&) = default;
};
// Website, GitHub, Releases.
std::vector<DetailsLink> details_links(const catalog::CatalogApp& app);

// A 34-point chevron button; true when clicked.
bool nav_arrow_button(gui::Ui& ui, bool previous, std::string_view hover_text, const theme::Palette& p);
// From the right edge inwards: Close, Next app (when there is one), Previous app (when there
// is one). Each sets `details_app`.
void details_nav_buttons(gui::Ui& ui, std::optional<std::string>& details_app, const std::optional<std::string>& previous,
                         const std::optional<std::string>& next, const theme::Palette& p);

void details_page(gui::Ui& ui, app::App& app, const app::DetailsPageView& view, std::uint64_t now);

// Fills the frame's details-page seam.
void install_details_page(app::FrameSeams& seams);

}  // namespace orvane::ui::pages

#pragma once
// The app list page: notices, the header row with refresh, hidden apps and the toolbar (view
// switch, search, sort, update all), the review bar with version choices, and the list of
// apps as cards or as a table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/storage/settings.h"
#include "ui/app/app.h"
#include "ui/gui/ui.h"
#include "ui/theme/palette.h"

namespace orvane::ui::pages {

using app::App;

// Puts the list page into the window frame's central panel.
void install_list_page(app::FrameSeams& seams);

// The whole page in the window's central area; `muted` is the frame palette's muted text.
void central_panel(gui::Ui& ui, App& app, gui::Color muted);

void app_list_header(gui::Ui& ui, App& app, bool& narrow, const theme::Palette& p, std::uint64_t updates);
void app_list_toolbar(gui::Ui& ui, App& app, bool narrow, const theme::Palette& p, std::uint64_t updates);
void narrow_sort_row(gui::Ui& ui, App& app, const theme::Palette& p, std::uint64_t updates);

struct ViewChoice {
  storage::ViewMode mode;
  std::string hover;
};
void view_mode_toggle(gui::Ui& ui, const std::vector<ViewChoice>& choices, storage::ViewMode& view, const theme::Palette& p,
                      std::vector<gui::Rect>& rects);

// The card view's sort: the stored key shown and applied as one of the four card orders.
struct SortPair {
  storage::SortKey key;
  bool descending;
  friend bool operator==(const SortPair&, const SortPair&) = default;
};
SortPair card_sort_pair(const storage::Settings& settings);
std::vector<SortPair> sort_choices();
void sort_combo(gui::Ui& ui, App& app);

// The header is narrow when the width left after refresh and hidden apps is below 640.
bool is_narrow(float free_width);
// The hidden-apps button's click: Hidden back to All, anything else to Hidden.
storage::Filter toggled_hidden_filter(storage::Filter filter);
// Filter repair: a Hidden filter without hidden apps becomes All.
void repair_filter(storage::Settings& settings);
// The number of apps that pass the Updates filter.
std::uint64_t update_count(const App& app);

void version_choice(gui::Ui& ui, const catalog::CatalogApp& row, std::string_view tag, App& app, std::string_view id);

// A table header click applied after the table: the same key reverses, another key starts in
// its own first direction.
void apply_sort_click(storage::Settings& settings, std::optional<storage::SortKey> clicked);
bool descending_first(storage::SortKey key);

// The body of the list's scroll area: the empty notice, the table, or the card grid.
void app_list_body(gui::Ui& ui, const std::vector<std::string_view>& visible, gui::Color muted, App& app);
void layout_card_grid(gui::Ui& ui, App& app, const std::vector<std::string_view>& ids);
void app_card(gui::Ui& ui, App& app, std::string_view id, const gui::Rect& rect);

}  // namespace orvane::ui::pages

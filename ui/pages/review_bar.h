#pragma once
// The bulk review bar (action, selection count, select all or none, review) and the
// update-all button.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/app/app.h"
#include "ui/gui/ui.h"

namespace orvane::ui::pages {

// The apps update-all reviews: not hidden, UpdateAvailable and idle, in catalog order.
std::vector<std::string> update_all_ids(const app::App& app);
std::string update_all_label(std::uint64_t count);
// The bar's "Review selected" acts only with a selection, no request waiting and no execution.
bool can_review_selected(const app::App& app);
// Changes the bulk action, taking back the pending review first; the same action does nothing.
void choose_bulk_action(app::App& app, app::BulkAction action);
void select_all_apps(app::App& app);
void select_no_apps(app::App& app);
void update_all(app::App& app);

void review_actions_bar(gui::Ui& ui, app::App& app, gui::Color count_color);
void update_all_button(gui::Ui& ui, app::App& app, std::uint64_t count);

}  // namespace orvane::ui::pages

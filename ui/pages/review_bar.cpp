/*
 * Draws the bulk action controls and carries out what they ask for. Clicks are handled in the same
 * frame, by functions that change the shared `App` state. Those that change the bulk action or the
 * selection call `send_pending_requests` first, so requests made under the old choice are dealt
 * with before it changes. A review then starts from the selection and action stored in `App`.
 */
#include "ui/pages/review_bar.h"

#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/gui/controls.h"
#include "ui/theme/theme.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/page_widgets.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using app::App;
using app::BulkAction;
using i18n::fill_placeholders;
using i18n::t;
using widgets::ButtonStyle;

namespace {

void open_review(App& app) { app.modal = app::ModalKind{app::ModalKind::InstallReview{}}; }

// A review counts from its preparation until its actions have finished running, so the button to
// reopen it stays available throughout.
bool has_review(const App& app) {
  return app.prepared_review.has_value() || app.preparing_review.has_value() || app.execution.running();
}

}  // namespace

// Returns owned strings, so the ids remain valid when the caller goes on to change `app`. An app
// that is busy is left out even if it has an update.
std::vector<std::string> update_all_ids(const App& app) {
  std::vector<std::string> ids;
  for (const app::AppEntry& e : app.apps) {
    const std::string id(e.app->id);
    if (app.settings.hidden.contains(id) || !e.activity.idle()) continue;
    if (app::entry_status(app, e) == app::AppStatus::UpdateAvailable) ids.push_back(id);
  }
  return ids;
}

// One app has its own wording without a number; other counts, zero included, use the template, so
// 3 gives "Update all (3)".
std::string update_all_label(std::uint64_t count) {
  if (count == 1) return std::string(t("Update 1 app"));
  return fill_placeholders(t("Update all ({count})"), {{"count", std::to_string(count)}});
}

bool can_review_selected(const App& app) {
  // Every bulk action installs or changes an installation: not over ones that could not be read.
  return !app.selection.empty() && !app.preparing_review && !app.execution.running() && !app.detection_failure;
}

void choose_bulk_action(App& app, BulkAction action) {
  // Without this return, choosing the current action again would still call
  // `send_pending_requests`.
  if (action == app.bulk_action) return;
  app::send_pending_requests(app);
  app.bulk_action = action;
}

// Goes by the catalog and not by what is listed, so hidden apps are selected too.
void select_all_apps(App& app) {
  app::send_pending_requests(app);
  for (const auto& c : catalog::catalog()) app.selection.insert(std::string(c.id));
}

void select_no_apps(App& app) {
  app::send_pending_requests(app);
  app.selection.clear();
}

void update_all(App& app) {
  const auto ids = update_all_ids(app);
  // Without reviewed plans each app gets its own command, and the selection and bulk action stay
  // as they were. Otherwise the ids are put into the selection and take the same path as "Review
  // selected".
  if (!app::requires_reviewed_plans(app)) {
    for (const auto& id : ids) app::send_command(app, backend::BackendCommand{backend::BackendCommand::InstallOrUpdateApp{id}});
    return;
  }
  app::send_pending_requests(app);
  // The action must be set before the review starts, since the bar may still be on Repair or
  // Uninstall.
  app.bulk_action = BulkAction::Install;
  for (const auto& id : ids)
    if (catalog::catalog_entry(id) != nullptr) app.selection.insert(id);
  app::start_selection_review(app);
}

void review_actions_bar(gui::Ui& ui, App& app, gui::Color count_color) {
  if (has_review(app) && widgets::primary_button(ui, t("Review actions"), ButtonStyle::Secondary, 0).clicked)
    open_review(app);
  // The enum value serves as the index into `labels`, so the labels must stay in the order of the
  // `BulkAction` values. Reordering one alone would make the combo choose a different action from
  // the one it shows.
  std::size_t chosen = static_cast<std::size_t>(app.bulk_action);
  const std::vector<std::string> labels{std::string(t("Install")), std::string(t("Repair")), std::string(t("Uninstall"))};
  widgets::text_button(ui, t("Action"), theme::active_palette(ui.ctx()).text_faint);
  if (gui::combo(ui, "bulk-action", 150, labels, chosen)) choose_bulk_action(app, static_cast<BulkAction>(chosen));
  ui.label(gui::layout_text(ui.ctx(),
                            fill_placeholders(t("Selected: {count}"), {{"count", std::to_string(app.selection.size())}}),
                            gui::TextFormat{ui.style().text_style(gui::TextStyle::Body), count_color, 0}));
  if (widgets::primary_button(ui, t("Select all"), ButtonStyle::Secondary, 0).clicked) select_all_apps(app);
  if (widgets::primary_button(ui, t("Select none"), ButtonStyle::Secondary, 0).clicked) select_no_apps(app);
  // Evaluated after the select buttons, so a click on "Select all" or "Select none" already counts
  // in this frame.
  const bool can = can_review_selected(app);
  gui::Response review;
  // The nested area limits the disabled state to this one button.
  ui.child(gui::Layout::left_to_right(), [&](gui::Ui& inner) {
    inner.set_enabled(can);
    review = widgets::primary_button(inner, t("Review selected"), ButtonStyle::Primary, 0);
  });
  if (can && review.clicked) app::start_selection_review(app);
}

void update_all_button(gui::Ui& ui, App& app, std::uint64_t count) {
  if (widgets::primary_button(ui, update_all_label(count), ButtonStyle::Primary, 0).clicked) update_all(app);
}

}  // namespace orvane::ui::pages

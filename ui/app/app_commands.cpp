/*
 * Turns user actions in the window into backend commands and keeps the pending review in step with
 * the selection. A change of selection, version or bulk action first withdraws the old review
 * through take_pending_requests, unless an execution is running. start_selection_review then
 * checks the selection, draws a request id and records the request in App before dispatching it,
 * so that the answering event can be matched.
 */
#include "ui/app/app_commands.h"

#include <limits>

#include "ui/app/app_tick.h"
#include "ui/app/review_modal.h"

namespace orvane::ui::app {

namespace {

using backend::BackendCommand;

using detail::open_review_modal;

bool is_catalog_id(std::string_view id) { return catalog::catalog_entry(id) != nullptr; }

}  // namespace

// A counter at 0 gives 1 first. At the maximum it returns nothing instead of wrapping, which would
// let old ids come round again.
std::optional<std::uint64_t> next_request_id(std::uint64_t& counter) {
  if (counter == std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
  return ++counter;
}

bool requires_reviewed_plans(const App& app) {
  return app.backend->needs_reviewed_plan(BackendCommand{BackendCommand::InstallOrUpdateApp{}});
}

void send_command(App& app, BackendCommand command) {
  std::optional<std::string> install;
  if (const auto* c = std::get_if<BackendCommand::InstallOrUpdateApp>(&command.value)) install = c->app;
  if (const auto* c = std::get_if<BackendCommand::ReplaceApp>(&command.value)) install = c->app;
  // An install that needs a plan is not dispatched: its app joins the current selection and the
  // whole selection is reviewed. The bulk action goes back to Install first, or the review would
  // ask for maintenance.
  if (install && app.backend->needs_reviewed_plan(command)) {
    reset_bulk_action(app);
    set_app_selected(app, *install, true);
    start_selection_review(app);
    return;
  }
  app.backend->dispatch_command(std::move(command));
}

std::vector<BackendCommand> take_pending_requests(App& app) {
  std::vector<BackendCommand> out;
  if (app.execution.running()) return out;
  app.execution = ExecutionState{};
  if (app.preparing_review) {
    out.push_back(BackendCommand{BackendCommand::CancelReviewPreparation{app.preparing_review->request_id}});
    app.preparing_review.reset();
  }
  if (app.prepared_review) {
    out.push_back(BackendCommand{BackendCommand::DiscardReview{app.prepared_review->token}});
    app.prepared_review.reset();
  }
  app.review_error.reset();
  return out;
}

void send_pending_requests(App& app) {
  for (auto& command : take_pending_requests(app)) app.backend->dispatch_command(std::move(command));
}

void reset_bulk_action(App& app) {
  if (app.bulk_action == BulkAction::Install) return;
  // Taken before the action changes and sent after it, so App is already consistent when the
  // backend is called.
  auto taken = take_pending_requests(app);
  app.bulk_action = BulkAction::Install;
  for (auto& command : taken) app.backend->dispatch_command(std::move(command));
}

void start_selection_review(App& app) {
  if (app.execution.running()) {
    open_review_modal(app);
    return;
  }
  // A review still being prepared is left alone; its answer opens the modal.
  if (app.preparing_review) return;
  sync_install_settings(app);
  send_pending_requests(app);
  if (app.preparing_review || app.prepared_review || app.execution.running()) {
    open_review_modal(app);
    return;
  }
  const auto refuse = [&] {
    app.review_error = errors::RequestError::invalid_request();
    open_review_modal(app);
  };
  // Selections of 1 to 32 apps pass; 33 are refused.
  if (app.selection.empty() || app.selection.size() > kMaxSelectedApps) return refuse();
  for (const auto& id : app.selection) {
    if (!is_catalog_id(id)) return refuse();
  }
  const auto request_id = next_request_id(app.last_request_id);
  if (!request_id) return refuse();

  // std::set iterates in ascending byte order of the ids.
  if (app.bulk_action == BulkAction::Install) {
    std::vector<backend::ReleaseRequest> requests;
    for (const auto& id : app.selection) {
      backend::ReleaseRequest r;
      r.app = id;
      // A chosen tag wins over the prerelease setting, which decides only for apps without one.
      if (const auto chosen = app.chosen_versions.find(id); chosen != app.chosen_versions.end()) {
        r.selection = release::ReleaseSelection::tag(chosen->second);
      } else if (app.settings.prereleases) {
        r.selection = release::ReleaseSelection::prereleases();
      } else {
        r.selection = release::ReleaseSelection::latest();
      }
      r.allow_downgrade = app.allow_downgrade.contains(id);
      requests.push_back(std::move(r));
    }
    // The requests are copied here and moved into the command below. preparing_review must be set
    // before the dispatch, since take_review treats an answer without a matching id as stale.
    app.preparing_review = ReviewRequests{requests, *request_id};
    app.review_error.reset();
    app.backend->dispatch_command(
        BackendCommand{BackendCommand::ReviewReleaseRequests{std::move(requests), *request_id}});
  } else {
    std::vector<backend::MaintenanceRequest> requests;
    for (const auto& id : app.selection) {
      requests.push_back(backend::MaintenanceRequest{id, app.bulk_action == BulkAction::Uninstall});
    }
    app.preparing_review = ReviewRequests{requests, *request_id};
    app.review_error.reset();
    app.backend->dispatch_command(BackendCommand{BackendCommand::ReviewAppRequests{std::move(requests), *request_id}});
  }
  open_review_modal(app);
}

void select_single_app(App& app, std::string_view id, BulkAction action) {
  send_pending_requests(app);
  app.selection.clear();
  // An id outside the catalog leaves the selection empty, which start_selection_review refuses.
  if (is_catalog_id(id)) app.selection.insert(std::string(id));
  app.bulk_action = action;
  start_selection_review(app);
}

void set_app_selected(App& app, std::string_view id, bool selected) {
  if (!is_catalog_id(id)) return;
  const std::string key(id);
  // Selecting an app twice changes nothing, so it does not withdraw a pending review.
  if (app.selection.contains(key) == selected) return;
  send_pending_requests(app);
  if (selected) {
    app.selection.insert(key);
  } else {
    app.selection.erase(key);
  }
}

void set_selected_version(App& app, std::string_view id, std::optional<std::string> tag) {
  if (!is_catalog_id(id)) return;
  // Choosing a version also selects the app and switches to Install. Passing no tag drops the
  // choice, so the prerelease setting decides again.
  auto taken = take_pending_requests(app);
  app.bulk_action = BulkAction::Install;
  const std::string key(id);
  app.selection.insert(key);
  if (tag) {
    app.chosen_versions[key] = std::move(*tag);
  } else {
    app.chosen_versions.erase(key);
  }
  for (auto& command : taken) app.backend->dispatch_command(std::move(command));
}

void open_app(App& app, std::string_view id) {
  auto& count = app.settings.launches[std::string(id)];
  // Stops at the maximum instead of wrapping to 0.
  if (count < std::numeric_limits<std::uint32_t>::max()) ++count;
  send_command(app, BackendCommand{BackendCommand::LaunchApp{std::string(id)}});
}

void request_install(App& app, std::string_view id) {
  if (requires_reviewed_plans(app)) reset_bulk_action(app);
  const AppEntry* entry = app.entry(id);
  const bool desktop = app.host_os == Os::Windows || app.host_os == Os::MacOs || app.host_os == Os::Linux;
  const bool installed = entry != nullptr && entry->installed.has_value();
  // An app without an entry counts as not installed. The modal starts with the folder remembered
  // for the app, or with an empty one.
  if (app.backend_info.manages_installs && desktop && !installed) {
    const auto& per_app = app.settings.install_locations.per_app;
    const auto folder = per_app.find(std::string(id));
    app.modal = ModalKind{ModalKind::Install{std::string(id), folder == per_app.end() ? "" : folder->second}};
    return;
  }
  send_command(app, BackendCommand{BackendCommand::InstallOrUpdateApp{std::string(id)}});
}

// Holds a reference to App and an iterator into its selection, so App must outlive it and the
// selection must not be cleared between calls to next.
SelectedVersions::SelectedVersions(const App& app) : app_(app), it_(app.selection.begin()) {}

std::optional<std::pair<std::string, std::string>> SelectedVersions::next() {
  if (app_.bulk_action != BulkAction::Install) return std::nullopt;
  while (it_ != app_.selection.end()) {
    // The iterator moves on before the lookup, so each call resumes after the last app looked at.
    // With a, b and c selected and a version only for b, the first call gives b and the second
    // nothing.
    const auto& id = *it_++;
    if (const auto chosen = app_.chosen_versions.find(id); chosen != app_.chosen_versions.end()) {
      return std::pair{id, chosen->second};
    }
  }
  return std::nullopt;
}

}  // namespace orvane::ui::app

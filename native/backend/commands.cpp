// The command dispatcher: every check and state change of a command happens in the call;
// answers are events, and slow work is handed to a worker thread.

#include <fmt/format.h>

#include "native/backend/backend.h"
#include "native/backend/backend_log.h"
#include "native/core/hex.h"
#include "native/core/log.h"
#include "native/core/overloaded.h"

namespace orvane::backend {
namespace {

using detail::kLogTarget;
constexpr std::string_view kExecutionLogTarget = "belmuth_launcher_native::backend::prepared_execution";

// The launcher's id is accepted by a test of its own, so callers must still expect catalog_entry
// to return null for an id that passed.
bool is_catalog_or_launcher(std::string_view app) { return app == catalog::kLauncherId || catalog::catalog_entry(app) != nullptr; }

}  // namespace

// The command is held by value, so handlers can move its contents out. Both kinds of review
// request end in the same preparation and compete for its single slot. Direct install, replace and
// uninstall commands share one refusal, which leaves execute_review as the way to carry out
// maintenance.
void NativeBackend::dispatch_command(BackendCommand command) {
  using C = BackendCommand;
  std::visit(overloaded{
                 [&](C::ExecuteReview& c) { execute_review(std::move(c)); },
                 [&](C::CancelExecution& c) { cancel_execution(c); },
                 [&](C::ReviewReleaseRequests& c) {
                   start_review_preparation(c.request_id, ReviewRequest::releases(std::move(c.requests)));
                 },
                 [&](C::ReviewAppRequests& c) {
                   start_review_preparation(c.request_id, ReviewRequest::apps(std::move(c.apps)));
                 },
                 [&](C::CancelReviewPreparation& c) { cancel_review_preparation(c.request_id); },
                 [&](C::DiscardReview& c) { discard_review(c.token); },
                 [&](C::LoadHistoryPage& c) { load_history(std::move(c)); },
                 [&](C::CheckForUpdates& c) { check_for_updates(c.force); },
                 [&](C::RefreshInstalled&) { start_installed_detection(); },
                 [&](C::InstallOrUpdateApp& c) { refuse_direct_maintenance(c.app); },
                 [&](C::ReplaceApp& c) { refuse_direct_maintenance(c.app); },
                 [&](C::UninstallApp& c) { refuse_direct_maintenance(c.app); },
                 [&](C::LaunchApp& c) { launch_app(c.app); },
                 [&](C::RevealApp& c) { reveal_app(c.app); },
                 [&](C::PauseDownload& c) { pause_download(c.app); },
                 [&](C::DiscardDownload& c) { discard_download(c.app); },
                 [&](C::CheckLauncherUpdate&) {
                   emit_event(*shared_, BackendEvent{BackendEvent::AppNotice{
                                            std::string(catalog::kLauncherId), std::string(sentences::kNoSelfUpdate), true}});
                 },
                 [&](C::LoadScreenshots& c) { load_screenshots(c.app); },
                 [&](C::UpdateSettings& c) { update_settings(std::move(c.settings)); },
             },
             command.value);
}

// Decides and registers the operation under three locks, then answers or starts the worker with
// all of them released. The guard inside the worker's input owes the final ExecutionFinished, so a
// worker that throws or never starts still leads to an answer and a free slot.
void NativeBackend::execute_review(BackendCommand::ExecuteReview command) {
  std::optional<std::string_view> refusal;
  bool discard = false;
  JobControlHandle control;
  catalog::BackendSettings settings;
  std::uint64_t revision = 0;
  {
    // Settings, jobs, operation: other code that takes more than one of these locks must keep this
    // order to avoid a deadlock. Holding all three makes the checks and the registration one step.
    auto held_settings = shared_->settings.lock();
    auto jobs = shared_->jobs.lock();
    auto operation = shared_->operation.lock();
    if (*operation) {
      // A repeat of the running operation gets no event of its own; the running one answers for
      // both.
      if ((*operation)->request_id == command.request_id && (*operation)->token == command.token) return;
      refusal = sentences::kAnotherOperation;
      // While request 5 runs with token A, request 6 with token A is refused but the review stays,
      // as the running operation uses it. Request 6 with token B is refused and review B is
      // discarded.
      discard = (*operation)->token != command.token;
    } else if (command.request_id == 0 || !is_execution_token(command.token)) {
      refusal = sentences::kInvalidExecution;
      // Any entry in jobs blocks an execution, for example an app that is just being launched.
      discard = true;
    } else if (shared_->settings_revision.load() == catalog::kMaxSettingsRevision || !jobs->empty()) {
      refusal = sentences::kPrevented;
      discard = true;
    } else {
      // The slot and the jobs entry share one control. That lets cancel_execution reach the worker
      // and lets clear_active_operation recognise both entries as its own.
      control = new_job_control();
      *operation = RunningOperation{command.token, control, command.request_id};
      (*jobs)[std::string(kPreparedExecutionJob)] = control;
      // Copied while the lock is held, so the worker gets the settings that belong to this
      // revision, even if they change before it starts.
      settings = *held_settings;
      revision = shared_->settings_revision.load();
    }
    operation.unlock();
    jobs.unlock();
    held_settings.unlock();
  }

  if (refusal) {
    // A refused review can't be executed later with the same token; a new one has to be prepared.
    if (discard && shared_->reviews) (void)shared_->reviews->discard_review(command.token);
    emit_event(*shared_, BackendEvent{BackendEvent::ExecutionFinished{command.token, command.request_id,
                                                                      tl::make_unexpected(std::string(*refusal))}});
    return;
  }

  // Built after the locks are released: a guard dropped here takes them itself.
  auto boxed = std::make_shared<ExecutionInput>(ExecutionInput{
      ExecutionGuard(command.token, shared_, control, command.request_id), std::move(settings),
      catalog::settings_label(revision), folders_, http_client_, source_});
  std::optional<std::string> failure;
  if (!workers_.execute_review) {
    failure = "no execution worker is available";
  } else {
    // The box keeps the lambda copyable, as std::function requires, while the guard inside is
    // moved on just once.
    failure = start_worker("prepared-uninstall",
                           [execute = workers_.execute_review, boxed] { execute(std::move(*boxed)); });
  }
  if (failure) {
    log::error(kExecutionLogTarget, "Could not start prepared execution: {}", *failure);
    boxed.reset();  // the guard reports the unfinished execution
  }
}

// Sets the signal and sends no event; the answer comes when the operation ends. Request and token
// must both match, so a late cancel doesn't hit the operation that followed.
void NativeBackend::cancel_execution(const BackendCommand::CancelExecution& command) {
  auto operation = shared_->operation.lock();
  if (*operation && (*operation)->request_id == command.request_id && (*operation)->token == command.token) {
    (*operation)->control->exchange(static_cast<std::uint8_t>(JobSignal::Cancel));
  }
}

// Raises the flag but leaves the slot taken. Until the preparation notices and finishes, a
// different request is still refused as busy.
void NativeBackend::cancel_review_preparation(std::uint64_t request_id) {
  auto slot = shared_->preparation.lock();
  if (*slot && (*slot)->request_id == request_id) (*slot)->cancel->store(true);
}

void NativeBackend::discard_review(const std::string& token) {
  if (shared_->reviews) (void)shared_->reviews->discard_review(token);
}

// Checks the request on the calling thread and loads the page on a worker. Each refusal uses the
// same event as a loaded page, with the caller's app, request id and page, so the caller can match
// it.
void NativeBackend::load_history(BackendCommand::LoadHistoryPage command) {
  auto answer = [&](release::VersionHistoryError error) {
    emit_event(*shared_, BackendEvent{BackendEvent::HistoryPageLoaded{command.app, command.request_id, command.page,
                                                                      tl::make_unexpected(std::move(error))}});
  };
  const catalog::CatalogApp* app = catalog::catalog_entry(command.app);
  if (!app) return answer(release::VersionHistoryError::invalid(std::string(sentences::kChooseCatalogApp)));
  // A non-empty result of check_history_request is a refusal. Request id 0 is refused as well, as
  // for reviews and executions.
  if (command.request_id == 0 || release::check_history_request(app->repo, command.page, release::kHistoryPageSize)) {
    return answer(release::VersionHistoryError::invalid(std::string(sentences::kPositiveRequest)));
  }
  if (!source_) return answer(release::VersionHistoryError::read(std::string(sentences::kNoSecureConnections)));
  {
    auto requests = shared_->history_requests.lock();
    if (auto it = requests->find(command.app); it != requests->end()) {
      // One request per app: with request 3 for page 1 pending, its repeat is ignored, while
      // request 4 for the same app gets Busy.
      if (it->second.request_id == command.request_id && it->second.page == command.page) return;
      requests.unlock();
      return answer(release::VersionHistoryError::of(release::VersionHistoryError::Kind::Busy));
    }
    // At most four apps load history at once; a fifth gets Busy. The entry is added under the same
    // lock, so the count can't be overrun between test and insertion.
    if (requests->size() >= 4) {
      requests.unlock();
      return answer(release::VersionHistoryError::of(release::VersionHistoryError::Kind::Busy));
    }
    (*requests)[command.app] = HistoryRequest{command.request_id, command.page};
  }

  // The guard is created once the request is registered, and from here on it removes the entry. A
  // guard made before the checks would send a second answer to a refused request.
  auto boxed = std::make_shared<HistoryJob>(
      HistoryJob{HistoryRequestGuard(command.app, shared_, command.request_id, command.page), source_, app,
                 command.page});
  // An unset fetch function isn't a failed start: load_history_page runs and answers Unsupported.
  const auto failure = start_worker(fmt::format("history-{}", app->id),
                                    [fetch = workers_.release_history_page, boxed] {
                                      load_history_page(std::move(*boxed), fetch);
                                    });
  if (failure) {
    log::error(kLogTarget, "Couldn't start version-history worker: {}", *failure);
    boxed.reset();  // the guard answers and forgets the request
  }
}

void NativeBackend::refuse_direct_maintenance(const std::string& app) {
  emit_event(*shared_, BackendEvent{BackendEvent::AppNotice{app, std::string(sentences::kReviewedMaintenance), true}});
}

// Launches on the calling thread, with an entry in jobs for as long as that takes. No lock is held
// during the launch itself, and the entry is removed whether or not it succeeded.
void NativeBackend::launch_app(const std::string& app) {
  const catalog::CatalogApp* row = catalog::catalog_entry(app);
  if (!row) return;
  auto control = new_job_control();
  {
    auto jobs = shared_->jobs.lock();
    // Dropped without a notice while a reviewed operation runs or the same app already has a job.
    // Starting an app in the middle of its own uninstall is avoided this way.
    if (jobs->contains(std::string(kPreparedExecutionJob)) || jobs->contains(app)) return;
    (*jobs)[app] = control;
  }
  std::optional<std::string> message;
  if (auto installation = installed_app(*shared_, app); !installation) {
    message = fmt::format("{} isn't installed", row->name);
  } else if (workers_.launch_installed_app) {
    message = workers_.launch_installed_app(*row, *installation);
  } else {
    message = fmt::format("Couldn't open {}: couldn't start it (no app launcher is available)", row->name);
  }
  {
    auto jobs = shared_->jobs.lock();
    // Compared by control, so an entry that has since been replaced by another job stays.
    if (auto it = jobs->find(app); it != jobs->end() && it->second == control) jobs->erase(it);
  }
  // An empty message means the launch worked, and then no event is sent.
  if (message) emit_event(*shared_, BackendEvent{BackendEvent::AppNotice{app, std::move(*message), true}});
}

// An app that isn't recorded as installed is ignored without an event. The location comes from a
// copy, so the file manager is started without the lock.
void NativeBackend::reveal_app(const std::string& app) {
  const auto installation = installed_app(*shared_, app);
  if (!installation) return;
  std::optional<std::string> reason;
  if (workers_.reveal_location) {
    reason = workers_.reveal_location(installation->location);
  } else {
    reason = "couldn't start it (no file manager is available)";
  }
  if (reason) {
    emit_event(*shared_, BackendEvent{BackendEvent::AppNotice{app, fmt::format("Couldn't show it: {}", *reason), true}});
  }
}

// Affects a running job; without one nothing happens and no event is sent. The exchange succeeds
// from Run alone, so a second pause changes nothing.
void NativeBackend::pause_download(const std::string& app) {
  if (!is_catalog_or_launcher(app)) return;
  auto jobs = shared_->jobs.lock();
  if (auto it = jobs->find(app); it != jobs->end()) {
    auto expected = static_cast<std::uint8_t>(JobSignal::Run);
    // A job already told to cancel stays cancelled.
    it->second->compare_exchange_strong(expected, static_cast<std::uint8_t>(JobSignal::Pause));
  }
}

// Works in one of two ways. With a job running, it signals Cancel and leaves the rest to that job.
// Without one, it has the kept download discarded on the calling thread and reports that none is
// left.
void NativeBackend::discard_download(const std::string& app) {
  if (!is_catalog_or_launcher(app)) return;
  JobControlHandle control;
  {
    auto jobs = shared_->jobs.lock();
    if (auto it = jobs->find(app); it != jobs->end()) control = it->second;
  }
  if (control) {
    // The handle was copied out of the map, so the control still exists here even if the job has
    // just finished and removed its entry.
    control->exchange(static_cast<std::uint8_t>(JobSignal::Cancel));
    return;
  }
  if (const catalog::CatalogApp* row = catalog::catalog_entry(app); row && workers_.discard_kept_download) {
    const auto settings = current_backend_settings(*shared_);
    workers_.discard_kept_download(KeptDownloadContext{*shared_, folders_, host_os_, host_arch_}, *row, settings);
  }
  // Both events are sent even if there was nothing to discard, so the display is reset in either
  // case.
  emit_event(*shared_, BackendEvent{BackendEvent::KeptDownloadProgress{app, std::nullopt}});
  emit_event(*shared_, BackendEvent{BackendEvent::KeptDownloadReady{app, false}});
}

void NativeBackend::load_screenshots(const std::string& app) {
  const catalog::CatalogDetails* details = catalog::catalog_details(app);
  if (!details) return;
  {
    auto requested = shared_->screenshots_requested.lock();
    // Inserting is test and claim in one: a second request for the same app finds its id present
    // and returns, so one fetcher is started per app.
    if (!requested->insert(app).second) return;
  }
  std::optional<std::string> failure;
  if (!workers_.fetch_screenshots) {
    failure = "no screenshot fetcher is available";
  } else {
    ScreenshotJob job{ScreenshotContext{shared_, app}, http_client_, folders_, details};
    failure = start_worker("", [fetch = workers_.fetch_screenshots, job] { fetch(job); });
  }
  if (failure) {
    // Forget the request so that a later one can try again.
    shared_->screenshots_requested.lock()->erase(app);
    log::warn(kLogTarget, "Couldn't start the screenshot fetcher: {}", *failure);
  }
}

// Stores the settings and starts what follows from the change. Settings equal to the held ones
// leave the revision and a running preparation alone, but the kept downloads are reported again.
void NativeBackend::update_settings(catalog::BackendSettings settings) {
  bool prereleases_changed = false;
  {
    auto held = shared_->settings.lock();
    prereleases_changed = held->prereleases != settings.prereleases;
    if (*held != settings) {
      // Increased under the settings lock, together with the new values, so readers that take both
      // under this lock get a matching pair. The running preparation is cancelled because it works
      // from the old settings.
      catalog::increase_settings_revision(shared_->settings_revision);
      auto slot = shared_->preparation.lock();
      if (*slot) (*slot)->cancel->store(true);
    }
    *held = settings;
  }
  // Called with the settings lock released, since check_for_updates takes it again to read the
  // prerelease choice.
  report_kept_downloads(settings);
  // Forced, because a check made within the last hour used the other prerelease choice and would
  // otherwise count as recent.
  if (prereleases_changed) check_for_updates(true);
}

// Runs on the calling thread, once for each catalog app, with the settings passed in rather than
// read again.
void NativeBackend::report_kept_downloads(const catalog::BackendSettings& settings) {
  if (!workers_.report_kept_download) return;
  const KeptDownloadContext context{*shared_, folders_, host_os_, host_arch_};
  for (const auto& app : catalog::catalog()) workers_.report_kept_download(context, app, settings);
}

}  // namespace orvane::backend

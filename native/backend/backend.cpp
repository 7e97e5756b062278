/*
 * Starts the backend's slow work on worker threads and brings the answers back as queued events.
 * The backend object and its workers share one BackendShared: a start claims a slot or flag there
 * and hands a boxed job to start_worker, and the job's guard or task later frees the slot and
 * queues the answer. The user interface is woken by emit_event and collects the queue through
 * take_events. Guards and tasks free their slot before they queue the answer, so whoever reads the
 * event can begin the next request at once.
 */
#include "native/backend/backend.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <thread>
#include <type_traits>

#include "native/backend/backend_log.h"
#include "native/core/log.h"
#include "platform/thread_name.h"

namespace orvane::backend {
namespace {

using detail::kLogTarget;

}  // namespace

JobControlHandle new_job_control() { return std::make_shared<JobControl>(static_cast<std::uint8_t>(JobSignal::Run)); }

// The returned check owns a reference to the control, so it still works after the job has left the
// jobs map. It tests for anything other than Run, so Pause stops the work just as Cancel does.
CancelCheck cancel_check_for(JobControlHandle control) {
  return [control = std::move(control)] { return control->load() != static_cast<std::uint8_t>(JobSignal::Run); };
}

BackendShared::BackendShared(orvane::WakeFn wake_fn, InstallManifest install_manifest, std::shared_ptr<ReviewStore> store)
    : manifest(std::move(install_manifest)), wake(std::move(wake_fn)), reviews(std::move(store)) {}

// The wake function is called after the queue is unlocked, so a wake that goes straight to
// take_events doesn't wait on this call's lock. Without a wake function the event stays queued
// until the next take_events.
void emit_event(BackendShared& shared, BackendEvent event) {
  {
    auto events = shared.events.lock();
    events->push_back(std::move(event));
  }
  if (shared.wake) shared.wake();
}

// Replaces queued progress of the same request, token and app under one lock, so frequent reports
// don't pile up. Three reports of one operation before the next take_events leave just the third,
// placed at the end of the queue.
void emit_operation_progress(BackendShared& shared, BackendEvent::OperationProgress progress) {
  {
    auto events = shared.events.lock();
    std::erase_if(*events, [&](const BackendEvent& e) {
      const auto* p = e.as<BackendEvent::OperationProgress>();
      return p && p->request_id == progress.request_id && p->token == progress.token && p->app == progress.app;
    });
    events->push_back(BackendEvent{std::move(progress)});
  }
  if (shared.wake) shared.wake();
}

catalog::BackendSettings current_backend_settings(BackendShared& shared) { return *shared.settings.lock(); }

// Equal settings alone don't prove that nothing changed: prereleases turned on and off again
// compare equal, but update_settings has increased the revision both times. Both are read under
// the settings lock, which update_settings also holds while it changes them.
bool settings_still_current(BackendShared& shared, const catalog::BackendSettings& settings, std::uint64_t revision) {
  auto held = shared.settings.lock();
  return *held == settings && shared.settings_revision.load() == revision;
}

// Returns a copy, so the caller can use the installation without holding the lock while detection
// replaces the map's content.
std::optional<InstalledApp> installed_app(BackendShared& shared, std::string_view id) {
  auto installed = shared.installed.lock();
  if (auto it = installed->find(std::string(id)); it != installed->end()) return it->second;
  return std::nullopt;
}

// A found release replaces the stored one and NoRelease removes it, while a failed lookup leaves
// the last known release in place. The event is queued in all three cases, after the map has
// changed, so its reader finds the new state. The launcher's own id and an empty lookup do
// nothing.
void record_app_release(BackendShared& shared, std::string_view app, std::optional<ReleaseLookup> lookup,
                        bool from_source) {
  if (app == catalog::kLauncherId || !lookup) return;
  if (lookup->release()) {
    auto releases = shared.releases.lock();
    (*releases)[std::string(app)] = *lookup;
  } else if (std::holds_alternative<ReleaseLookup::NoRelease>(lookup->value)) {
    auto releases = shared.releases.lock();
    releases->erase(std::string(app));
  }
  emit_event(shared, BackendEvent{BackendEvent::AppRelease{std::move(*lookup), std::string(app), from_source}});
}

void emit_screenshot_result(const ScreenshotContext& context, std::string_view stem,
                            tl::expected<std::vector<std::uint8_t>, std::string> result) {
  emit_event(*context.shared,
             BackendEvent{BackendEvent::ScreenshotResult{context.app, std::string(stem), std::move(result)}});
}

// Frees the operation slot if request, token and control all match, so a late call from an earlier
// operation can't clear a newer one. The control is compared by handle, not by the signal it
// holds. Jobs is locked before operation, the order execute_review uses too; the reverse order
// here could deadlock with it.
void clear_active_operation(BackendShared& shared, std::uint64_t request_id, std::string_view token,
                            const JobControlHandle& control) {
  auto jobs = shared.jobs.lock();
  auto operation = shared.operation.lock();
  if (*operation && (*operation)->request_id == request_id && (*operation)->token == token &&
      (*operation)->control == control) {
    operation->reset();
    // The job entry goes under the same locks as the slot, because execute_review refuses while
    // jobs holds any entry.
    if (auto it = jobs->find(std::string(kPreparedExecutionJob)); it != jobs->end() && it->second == control) {
      jobs->erase(it);
    }
  }
  operation.unlock();
  jobs.unlock();
}

// Execution guard.

ExecutionGuard::ExecutionGuard(std::string token, std::shared_ptr<BackendShared> shared, JobControlHandle control,
                               std::uint64_t request_id)
    : token_(std::move(token)), shared_(std::move(shared)), control_(std::move(control)), request_id_(request_id) {}

// The answer is owed by one guard at a time. The new guard takes over the duty along with the
// finished state, so moving a finished guard doesn't revive it.
ExecutionGuard::ExecutionGuard(ExecutionGuard&& other) noexcept
    : token_(std::move(other.token_)),
      shared_(std::move(other.shared_)),
      control_(std::move(other.control_)),
      request_id_(other.request_id_),
      finished_(other.finished_) {
  other.finished_ = true;  // a moved-from guard answers nothing
}

// Covers the paths on which a worker threw, returned early or was never started. An exception must
// not leave a destructor, as that would end the process.
ExecutionGuard::~ExecutionGuard() {
  if (finished_ || !shared_) return;
  try {
    report_unfinished_execution(*this);
  } catch (...) {
    // Nothing can be reported from here; the slot was cleared first where possible.
  }
}

// Marked finished before anything else, so a failure in a later step doesn't make the destructor
// report a second time. The review is discarded and the slot cleared before the event, so a new
// execution isn't refused because of this one.
void report_unfinished_execution(ExecutionGuard& guard) {
  if (guard.finished() || !guard.shared()) return;
  guard.mark_finished();
  auto& shared = *guard.shared();
  if (shared.reviews) (void)shared.reviews->discard_review(guard.token());
  clear_active_operation(shared, guard.request_id(), guard.token(), guard.control());
  emit_event(shared, BackendEvent{BackendEvent::ExecutionFinished{
                         guard.token(), guard.request_id(),
                         tl::make_unexpected(std::string(sentences::kCouldNotFinish))}});
}

// Review task.

ReviewTask::ReviewTask(std::shared_ptr<BackendShared> shared, CancelFlag cancel, std::uint64_t request_id)
    : shared_(std::move(shared)), cancel_(std::move(cancel)), request_id_(request_id) {}

// A task dropped without an answer still owes one: cancelled if its flag was set, otherwise that
// the check stopped.
ReviewTask::~ReviewTask() {
  if (finished_ || !shared_) return;
  try {
    const bool cancelled = cancel_ && cancel_->load();
    finish_review_task(*this, errors::fail(cancelled ? errors::RequestError::cancelled()
                                                            : errors::RequestError::unavailable("", sentences::kCheckStopped)));
  } catch (...) {
  }
}

// The cancel flag's handle serves as the identity of a preparation, so a task whose request id has
// been used again doesn't clear the newer slot.
void clear_review_task(const ReviewTask& task) {
  auto slot = task.shared()->preparation.lock();
  if (*slot && (*slot)->request_id == task.request_id() && (*slot)->cancel == task.cancel()) slot->reset();
}

// The first call gives the answer and later ones, including the destructor's, return at once. The
// slot is cleared before the event, or a request sent in reply could be refused as busy.
void finish_review_task(ReviewTask& task, tl::expected<ReviewSummary, errors::RequestError> result) {
  if (task.finished_) return;
  task.finished_ = true;
  clear_review_task(task);
  emit_event(*task.shared_, BackendEvent{BackendEvent::ReviewFinished{task.request_id_, std::move(result)}});
}

// Version-history guard and worker.

HistoryRequestGuard::HistoryRequestGuard(std::string app, std::shared_ptr<BackendShared> shared,
                                         std::uint64_t request_id, std::uint32_t page)
    : app_(std::move(app)), shared_(std::move(shared)), request_id_(request_id), page_(page) {}

HistoryRequestGuard::HistoryRequestGuard(HistoryRequestGuard&& other) noexcept
    : app_(std::move(other.app_)),
      shared_(std::move(other.shared_)),
      request_id_(other.request_id_),
      page_(other.page_),
      finished_(other.finished_) {
  other.finished_ = true;
}

// Answers with a read error when the worker ended without a result, and forgets the request first,
// so that the same app can ask again.
HistoryRequestGuard::~HistoryRequestGuard() {
  if (finished_ || !shared_) return;
  try {
    finished_ = true;
    finish_history_request(*this);
    emit_event(*shared_, BackendEvent{BackendEvent::HistoryPageLoaded{
                             app_, request_id_, page_,
                             tl::make_unexpected(release::VersionHistoryError::read(std::string(sentences::kHistoryStopped)))}});
  } catch (...) {
  }
}

// Request id and page must both match, so a guard that outlived its request leaves a later one for
// the same app alone.
void finish_history_request(const HistoryRequestGuard& guard) {
  auto requests = guard.shared()->history_requests.lock();
  if (auto it = requests->find(guard.app());
      it != requests->end() && it->second.request_id == guard.request_id() && it->second.page == guard.page()) {
    requests->erase(it);
  }
}

// Fetches one page, checks it and answers through the job's guard. If the fetch throws, the job is
// destroyed with its guard unfinished, and the guard's destructor sends the answer instead.
void load_history_page(HistoryJob job, const HistoryPageFetch& fetch) {
  tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> result =
      fetch ? fetch(job.source, std::string(job.app->repo), job.page, release::kHistoryPageSize)
            : tl::make_unexpected(release::VersionHistoryError::of(release::VersionHistoryError::Kind::Unsupported));
  // A page that isn't direct or carries another number is turned into a validation error. For
  // example, page 3 in reply to a request for page 2 isn't passed on.
  if (result && (!result->direct || result->history.page != job.page)) {
    result = tl::make_unexpected(release::VersionHistoryError::validation(std::string(sentences::kHistoryMismatch)));
  }
  // Taken over after the fetch and marked finished, because the answer is queued here and the
  // destructor must not add another.
  HistoryRequestGuard guard = std::move(job.guard);
  guard.mark_finished();
  finish_history_request(guard);
  emit_event(*guard.shared(), BackendEvent{BackendEvent::HistoryPageLoaded{guard.app(), guard.request_id(),
                                                                           guard.page(), std::move(result)}});
}

// Threads and clocks.

ThreadStarter detached_thread_starter() {
  // The system may keep only a prefix of the name; log lines carry the full one.
  return [](const std::string& name, std::function<void()> body) -> std::optional<std::string> {
    // std::thread reports a failed start by throwing std::system_error, which becomes the returned
    // text. Exceptions of the body are thrown on the new thread and don't arrive here.
    try {
      // Nobody joins a detached thread, so the body must own or share what it uses and can't rely
      // on the backend object outliving it.
      std::thread([name, body = std::move(body)] {
        if (!name.empty()) platform::set_current_thread_name(name);
        body();
      }).detach();
      return std::nullopt;
    } catch (const std::system_error& e) {
      return std::string(e.what());
    }
  };
}

std::uint64_t system_unix_secs() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  // A clock set before 1970 gives a negative count, which as an unsigned number would be huge: -1
  // would become 18446744073709551615.
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// The backend object.

NativeBackend::NativeBackend(NativeBackendParts parts)
    : folders_(std::move(parts.folders)),
      http_client_(std::move(parts.http_client)),
      shared_(std::move(parts.shared)),
      source_(http_client_ ? std::move(parts.source) : nullptr),
      host_os_(parts.host_os),
      host_arch_(parts.host_arch),
      workers_(std::move(parts.workers)),
      start_thread_(parts.start_thread ? std::move(parts.start_thread) : detached_thread_starter()),
      clock_(parts.clock ? std::move(parts.clock) : UnixClock(system_unix_secs)) {}

// True whatever the command is. In line with this, dispatch_command answers direct install,
// replace and uninstall commands with a notice and changes nothing.
bool NativeBackend::needs_reviewed_plan(const BackendCommand&) const { return true; }

// Expired reviews are pruned here, each time the user interface collects events, so no timer is
// needed for it. The swap empties the queue in one step and keeps the lock short.
std::vector<BackendEvent> NativeBackend::take_events() {
  if (shared_->reviews) shared_->reviews->prune_expired_reviews();
  std::vector<BackendEvent> out;
  {
    auto events = shared_->events.lock();
    out.swap(*events);
  }
  return out;
}

HostFacts NativeBackend::reveal_label() const {
  std::string label = host_os_ == Os::Windows ? "Show in Explorer" : host_os_ == Os::MacOs ? "Show in Finder"
                                                                                            : "Show in Files";
  // The two flags don't depend on the host: direct installs are offered, self-replacement isn't.
  return HostFacts{std::move(label), true, false};
}

// The returned text tells about the start alone; what the body throws later is logged on its own
// thread. Without the catch-all, an exception leaving a thread's function would terminate the
// process.
std::optional<std::string> NativeBackend::start_worker(const std::string& name, std::function<void()> body) {
  return start_thread_(name, [name, body = std::move(body)] {
    try {
      body();
    } catch (const std::exception& e) {
      log::error(kLogTarget, "internal error: {} (thread {})", e.what(), name.empty() ? "unnamed" : name);
    } catch (...) {
      log::error(kLogTarget, "internal error: unknown failure (thread {})", name.empty() ? "unnamed" : name);
    }
  });
}

void NativeBackend::check_for_updates(bool force) {
  // The constructor drops the source when there is no HTTP client, so this covers both. The whole
  // sequence of check events is still sent, with a failed lookup for each catalog app, so a
  // listener sees the check start and finish.
  if (!source_) {
    emit_event(*shared_, BackendEvent{BackendEvent::UpdateCheckStarted{}});
    for (const auto& app : catalog::catalog()) {
      emit_event(*shared_, BackendEvent{BackendEvent::ReleaseCheckInfo{std::string(app.id), std::nullopt, false,
                                                                       ReleaseOrigin::Cache}});
      emit_event(*shared_, BackendEvent{BackendEvent::AppRelease{
                               ReleaseLookup::error(std::string(sentences::kNoSecureConnectionsLookup)),
                               std::string(app.id), true}});
    }
    emit_event(*shared_, BackendEvent{BackendEvent::UpdateCheckFinished{std::nullopt, clock_(), ReleaseOrigin::Cache}});
    return;
  }

  const std::uint64_t now = clock_();
  const auto last = *shared_->update_check.lock();
  if (last && !force) {
    const auto elapsed = static_cast<std::int64_t>(now - *last);  // a last check in the future counts as recent
    // With a last check at 10000, a call at 13599 returns and one at 13600 goes on. A last check
    // at 20000 gives -3600 or less up to 16400, which the signed cast keeps negative.
    if (elapsed < 3600) return;
  }
  // Tests and sets the flag in one step, so two calls can't both start a check. From here on, each
  // path that doesn't hand over to a coordinator must clear it.
  if (shared_->update_check_running.exchange(true)) return;

  UpdateCheckJob job{folders_, shared_, source_, host_os_, host_arch_, current_backend_settings(*shared_).prereleases,
                     force};
  std::optional<std::string> failure;
  if (!workers_.run_update_check) {
    failure = "no update check is available";
  } else {
    auto shared = shared_;
    auto boxed = std::make_shared<UpdateCheckJob>(std::move(job));
    failure = start_worker("", [run = workers_.run_update_check, boxed, shared] {
      try {
        run(std::move(*boxed));
      } catch (...) {
        // A coordinator that stopped abnormally must not block every later check.
        shared->update_check_running.store(false);
        // Rethrown so that the catch in start_worker logs it.
        throw;
      }
    });
  }
  if (failure) {
    // Without a running coordinator nobody would clear the flag.
    shared_->update_check_running.store(false);
    log::error(kLogTarget, "Couldn't start the update check: {}", *failure);
  }
}

// Allows one detection at a time; a call during a running one is dropped without an event. The
// flag is claimed before the job is built and given back if the start fails or the worker throws.
void NativeBackend::start_installed_detection() {
  if (shared_->detection_running.exchange(true)) return;
  DetectionJob job{folders_, current_backend_settings(*shared_), shared_, host_os_, host_arch_, sweep_stale_downloads_};
  std::optional<std::string> failure;
  if (!workers_.detect_installed_apps) {
    failure = "no installed-app detection is available";
  } else {
    auto shared = shared_;
    auto boxed = std::make_shared<DetectionJob>(std::move(job));
    failure = start_worker("", [run = workers_.detect_installed_apps, boxed, shared] {
      try {
        run(std::move(*boxed));
      } catch (...) {
        shared->detection_running.store(false);
        throw;
      }
    });
  }
  if (failure) {
    shared_->detection_running.store(false);
    log::error(kLogTarget, "Couldn't start installed-app detection: {}", *failure);
  }
}

// Refuses or claims the one preparation slot on the calling thread, then lets a worker prepare the
// review. Refusals come as ReviewFinished with the caller's request id, so the caller handles them
// like any other result.
void NativeBackend::start_review_preparation(std::uint64_t request_id, ReviewRequest request) {
  auto refuse = [&](errors::RequestError error) {
    emit_event(*shared_, BackendEvent{BackendEvent::ReviewFinished{request_id, tl::make_unexpected(std::move(error))}});
  };
  if (request_id == 0) return refuse(errors::RequestError::invalid_request());

  const bool valid = std::visit(
      [](const auto& items) -> bool {
        using T = std::decay_t<decltype(items)>;
        if constexpr (std::is_same_v<T, std::vector<ReleaseRequest>>) {
          return validate_release_requests(items).has_value();
        } else {
          return validate_app_requests(items).has_value();
        }
      },
      request.items);
  if (!valid) return refuse(errors::RequestError::invalid_request());

  // Uninstalling needs no release to verify, so it remains possible without a source. One update
  // among several uninstalls is enough to refuse the whole request.
  if (!source_) {
    bool all_uninstall = false;
    if (const auto* apps = std::get_if<std::vector<MaintenanceRequest>>(&request.items)) {
      all_uninstall = std::all_of(apps->begin(), apps->end(), [](const auto& a) { return a.uninstall; });
    }
    if (!all_uninstall) return refuse(errors::RequestError::unavailable("", sentences::kNoReleaseVerification));
  }
  // The host is always one of the known systems here, so the refusal
  // "This platform cannot prepare installations." has no case to answer.

  catalog::BackendSettings settings;
  // Settings and revision are copied under one lock, as a pair from two different moments would
  // defeat the later test in settings_still_current.
  std::uint64_t revision = 0;
  {
    auto held = shared_->settings.lock();
    settings = *held;
    revision = shared_->settings_revision.load();
  }
  if (revision == catalog::kMaxSettingsRevision) return refuse(errors::RequestError::unavailable("", sentences::kRevisionLimit));

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  {
    // With request 7 running, the same request 7 at the same revision is ignored, while request 8,
    // or 7 with other items or after a settings change, gets busy.
    auto slot = shared_->preparation.lock();
    if (!*slot) {
      *slot = ReviewPreparation{request, cancel, request_id, revision};
    } else if ((*slot)->request_id == request_id && (*slot)->request == request &&
               (*slot)->settings_revision == revision) {
      return;  // a repeat: the running preparation answers once
    } else {
      // Released first, because refuse queues an event and calls the wake function.
      slot.unlock();
      return refuse(errors::RequestError::busy());
    }
  }

  auto boxed = std::make_shared<PreparationJob>(PreparationJob{std::move(request), folders_, std::move(settings),
                                                               revision, http_client_, source_, host_os_, host_arch_,
                                                               shared_, cancel, request_id});
  std::optional<std::string> failure;
  if (!workers_.prepare_review) {
    failure = "no review preparation is available";
  } else {
    failure = start_worker("install-prepare", [prepare = workers_.prepare_review, boxed] {
      // Built from the job's handles before the job is moved away. If prepare throws or returns
      // without an answer, this task's destructor sends one.
      ReviewTask task(boxed->shared, boxed->cancel, boxed->request_id);
      prepare(std::move(*boxed), task);
    });
  }
  if (failure) {
    // The job is dropped; the slot is released before the answer is queued.
    boxed.reset();
    // The worker never ran, so no task exists yet. This one carries the same cancel flag and
    // request id as the slot and can therefore clear it.
    ReviewTask task(shared_, cancel, request_id);
    finish_review_task(task, errors::fail(errors::RequestError::unavailable("", sentences::kCheckNotStarted)));
  }
}

}  // namespace orvane::backend

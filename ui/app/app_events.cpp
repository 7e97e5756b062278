/*
 * Applies backend events to App, one at a time. apply_backend_event picks a handler by the event's
 * type; the handler updates App and may show a toast or modal or send commands back. Answers to
 * reviews, executions and history pages carry a request id that must match what App is waiting
 * for, otherwise they leave its state alone. Their content is then checked against what was asked
 * before it is stored, and a review that fails this check is discarded at the backend.
 */
#include "ui/app/app_events.h"

#include <algorithm>
#include <set>

#include "native/core/overloaded.h"
#include "native/screenshots/jpeg.h"
#include "ui/app/review_modal.h"
#include "ui/i18n/lookup.h"

namespace orvane::ui::app {

namespace {

using backend::BackendCommand;
using backend::BackendEvent;

using detail::open_review_modal;

void dispatch_all(App& app, std::vector<BackendCommand> commands) {
  for (auto& command : commands) app.backend->dispatch_command(std::move(command));
}

// Exactly 64 lowercase hex digits; uppercase letters are refused.
bool is_review_token(std::string_view token) {
  return token.size() == 64 && std::all_of(token.begin(), token.end(),
                                           [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Checks that a prepared review covers exactly what was asked. Equal counts, distinct app ids and
// a matching request for each item together make a one-to-one match, because the requests are
// built from a set of ids. For a request of a and b, an answer of a and a has the right count but
// fails on the repeated id.
bool fits_request(const ReviewRequests& request, const PreparedReview& review) {
  if (!is_review_token(review.token)) return false;
  const std::size_t asked = std::visit([](const auto& list) { return list.size(); }, request.requests);
  if (review.items.size() != asked) return false;
  std::set<std::string_view> seen;
  for (const auto& item : review.items) {
    if (!seen.insert(item.app_id).second) return false;
  }
  if (const auto* releases = std::get_if<std::vector<backend::ReleaseRequest>>(&request.requests)) {
    return std::all_of(review.items.begin(), review.items.end(), [&](const backend::TargetSummary& item) {
      // A release request may end as an install or an update, since the request does not say which
      // of the two applies.
      if (item.operation != OperationKind::Install && item.operation != OperationKind::Update) return false;
      return std::any_of(releases->begin(), releases->end(), [&](const backend::ReleaseRequest& r) {
        if (r.app != item.app_id || r.allow_downgrade != item.allow_downgrade) return false;
        // A chosen tag must come back unchanged. For the latest release or prereleases the tag is
        // not known beforehand, so any non-empty one is accepted.
        if (const auto* tag = std::get_if<release::ReleaseSelection::Tag>(&r.selection.value))
          return tag->tag == item.tag;
        return !item.tag.empty();
      });
    });
  }
  const auto& maintenance = std::get<std::vector<backend::MaintenanceRequest>>(request.requests);
  return std::all_of(review.items.begin(), review.items.end(), [&](const backend::TargetSummary& item) {
    if (item.allow_downgrade || item.tag.empty()) return false;
    // Maps the operation to the request's uninstall flag: Uninstall needs true, Repair needs
    // false, and other operations are refused.
    bool uninstall = false;
    if (item.operation == OperationKind::Uninstall) {
      uninstall = true;
    } else if (item.operation != OperationKind::Repair) {
      return false;
    }
    return std::any_of(maintenance.begin(), maintenance.end(), [&](const backend::MaintenanceRequest& r) {
      return r.app == item.app_id && r.uninstall == uninstall;
    });
  });
}

// Whether an execution result belongs to the review that runs now.
ExecutionState::Running* running_for(App& app, std::uint64_t request_id, std::string_view token) {
  auto* running = std::get_if<ExecutionState::Running>(&app.execution.value);
  // Both the id and the token must match. The returned pointer points into app.execution and
  // dangles once that is assigned again.
  if (running == nullptr || running->request_id != request_id || running->token != token) return nullptr;
  return running;
}

// Used by show_notice to tell a cancelled uninstall from a cancelled download.
bool is_uninstall_stage(const AppActivity& activity) {
  return std::holds_alternative<AppActivity::Waiting>(activity.value) ||
         std::holds_alternative<AppActivity::Removing>(activity.value);
}

}  // namespace

std::vector<BackendCommand> discard_review_commands(PreparedReview review) {
  std::vector<BackendCommand> out;
  out.push_back(BackendCommand{BackendCommand::DiscardReview{std::move(review.token)}});
  return out;
}

void push_toast(App& app, gui::Context& ctx, std::string text, bool error) {
  const double now = ctx.time();
  // The toast stores the time at which it ends, not its length, so it must be compared with the
  // same clock.
  app.toasts.push_back(Toast{std::move(text), now + (error ? kErrorToastSecs : kInfoToastSecs), error});
  // One toast is added per call, so removing the oldest one is enough to get back to the limit.
  if (app.toasts.size() > kMaxToasts) app.toasts.erase(app.toasts.begin());
}

void push_info_toast(App& app, gui::Context& ctx, std::string_view text) {
  push_toast(app, ctx, std::string(text), false);
}

// One handler per kind of event; each answers as apply_backend_event does.
namespace {

bool record_check_info(App& app, BackendEvent::ReleaseCheckInfo& e) {
  // Reports for an app without an entry are dropped, here and in the handlers below that look one
  // up.
  if (auto* entry = app.entry(e.app)) entry->check_info = CheckInfo{e.checked_at, e.fresh, e.origin};
  return false;
}

bool record_kept_download(App& app, BackendEvent::KeptDownloadProgress& e) {
  if (auto* entry = app.entry(e.app)) entry->kept_download = e.partial;
  return false;
}

bool record_download_ready(App& app, BackendEvent::KeptDownloadReady& e) {
  if (auto* entry = app.entry(e.app)) entry->download_ready = e.ready;
  return false;
}

bool record_installed_state(App& app, BackendEvent::InstalledState& e) {
  app.detection_failure.reset();  // only a run that read the installations reports them
  if (auto* entry = app.entry(e.app)) {
    entry->installed = std::move(e.installation);
    // Separates an app known to be absent from one not reported yet, since installed is empty in
    // both cases.
    entry->installed_known = true;
  }
  return true;
}

bool report_detection_failure(App& app, gui::Context& ctx, BackendEvent::DetectionFailed& e) {
  // Every refresh fails the same way until the file is mended: say it once.
  if (app.detection_failure != e.message) push_toast(app, ctx, e.message, true);
  // Stored after the comparison above, which needs the previous message. record_installed_state
  // clears it, so the same failure is announced again if it returns after a successful read.
  app.detection_failure = std::move(e.message);
  return false;
}

bool record_activity(App& app, BackendEvent::ActivityChanged& e) {
  if (e.app == kLauncherId) {
    app.launcher_activity = e.activity;
    // An update prompt that is still open is closed as soon as the launcher reports activity;
    // other modals stay.
    if (app.modal && app.modal->is<ModalKind::LauncherUpdate>()) app.modal.reset();
  } else if (auto* entry = app.entry(e.app)) {
    entry->activity = e.activity;
  }
  return false;
}

bool record_app_release(App& app, BackendEvent::AppRelease& e) {
  if (auto* entry = app.entry(e.app)) {
    const bool failed = std::holds_alternative<backend::ReleaseLookup::Error>(e.lookup.value);
    // A failed check never erases a known release.
    if (!(failed && entry->release.release() != nullptr)) {
      entry->release = ReleaseState::from(e.lookup);
      entry->release_origin = e.from_source;
    }
  }
  return true;
}

bool start_update_check(App& app) {
  app.checking = true;
  for (auto& entry : app.apps) {
    // Earlier check results stay visible but no longer count as fresh until a ReleaseCheckInfo
    // event replaces them.
    if (entry.check_info) entry.check_info->fresh = false;
  }
  return false;
}

bool finish_update_check(App& app, BackendEvent::UpdateCheckFinished& e) {
  app.checking = false;
  app.settings.last_check = static_cast<std::int64_t>(e.checked_at);
  app.rate_limited_until = e.rate_limit_reset;
  return true;
}

bool record_feed_notices(App& app, BackendEvent::FeedNotices& e) {
  app.feed_announcements = std::move(e.announcements);
  app.feed_alerts = std::move(e.alerts);
  return false;
}

bool take_review(App& app, BackendEvent::ReviewFinished& e) {
  // Happens when the review was withdrawn or replaced by a newer request while the backend was
  // working. A stale error needs no answer, but a stale success holds a token that has to be given
  // back.
  if (!app.preparing_review || app.preparing_review->request_id != e.request_id) {
    // Stale: the backend forgets a review nobody waits for.
    if (e.outcome) {
      dispatch_all(app, discard_review_commands(PreparedReview{e.outcome->review_id, std::move(e.outcome->targets)}));
    }
    return false;
  }
  // Moved out before the reset, which destroys the stored request; fits_request still needs it.
  const ReviewRequests request = std::move(*app.preparing_review);
  app.preparing_review.reset();
  if (!e.outcome) {
    app.review_error = std::move(e.outcome.error());
  } else {
    PreparedReview review{std::move(e.outcome->review_id), std::move(e.outcome->targets), e.outcome->qualified};
    // Only a review that matches its request becomes the prepared one. A mismatch is shown as an
    // invalid request, and its token goes back to the backend.
    if (fits_request(request, review)) {
      app.prepared_review = std::move(review);
      app.review_error.reset();
    } else {
      app.review_error = errors::RequestError::invalid_request();
      dispatch_all(app, discard_review_commands(std::move(review)));
    }
  }
  open_review_modal(app);
  return false;
}

bool record_operation_progress(App& app, BackendEvent::OperationProgress& e) {
  // The contains check keeps progress limited to the apps of this run, because operator[] would
  // add an entry for any other id.
  if (auto* running = running_for(app, e.request_id, e.token); running && running->apps.contains(e.app)) {
    running->progress[e.app] = std::move(e.stage);
  }
  return false;
}

bool take_execution_results(App& app, BackendEvent::ExecutionFinished& e) {
  auto* running = running_for(app, e.request_id, e.token);
  if (running == nullptr) return false;
  if (!e.outcome) {
    // This assignment destroys the Running state, so the running pointer must not be used after
    // it.
    app.execution = ExecutionState{ExecutionState::Failed{std::move(e.outcome.error())}};
    open_review_modal(app);
    return false;
  }
  auto& results = *e.outcome;
  bool changed_something = false;
  std::set<std::string> ids;
  // The count alone does not prove completeness: for a run of a and b, results for a and a also
  // number two. The set of ids collected below is compared with the run's apps to catch that.
  bool complete = results.size() == running->apps.size();
  for (const auto& item : results) {
    using Outcome = backend::QueueOutcome;
    // The restart outcomes count as changes too, as the installed state may differ from what App
    // last recorded.
    if (item.outcome == Outcome::Completed || item.outcome == Outcome::RestartRequired ||
        item.outcome == Outcome::RestartInitiated) {
      changed_something = true;
    }
    ids.insert(item.app);
    // One item with more preserved files than the limit makes the whole result incomplete.
    if (item.preserved_prior_files.size() > kMaxBackupCopies) complete = false;
  }
  if (!complete || ids != running->apps) {
    app.execution = ExecutionState{ExecutionState::Failed{std::string(kIncompleteResult)}};
    return false;
  }
  app.execution = ExecutionState{ExecutionState::Finished{std::move(results)}};
  // Detection runs again only if at least one app changed; a run in which nothing was carried out
  // leaves the recorded installations valid.
  if (changed_something) app.backend->dispatch_command(BackendCommand{BackendCommand::RefreshInstalled{}});
  open_review_modal(app);
  return false;
}

bool take_history_page(App& app, BackendEvent::HistoryPageLoaded& e) {
  const auto found = app.histories.find(e.app);
  if (found == app.histories.end()) return false;
  HistoryState& state = found->second;
  // Only the page being waited for is accepted; late answers to an earlier request are dropped
  // without touching the state.
  if (!state.pending || state.pending->request_id != e.request_id || state.pending->requested_page != e.page) {
    return false;
  }
  // Copied before the reset, which destroys the pending request.
  const HistoryLoad kind = state.pending->kind;
  state.pending.reset();
  state.answered_page = e.page;
  // Set in advance so that each early return below leaves the failed kind of load on record; only
  // the end of the function clears it.
  state.failed_load = kind;
  if (!e.result) {
    state.error = std::move(e.result.error());
    return false;
  }
  auto& fetched = *e.result;
  if (!fetched.direct || fetched.history.page != e.page) {
    state.error = release::VersionHistoryError::validation(std::string(kHistoryNotDirect));
    return false;
  }
  // Merge into a copy: a refused page keeps what was loaded.
  release::VersionHistory merged = kind == HistoryLoad::Reload ? release::VersionHistory{} : state.history;
  if (auto ok = release::merge_history_page(merged, std::move(fetched.history)); !ok) {
    state.error = release::VersionHistoryError::validation(ok.error());
    return false;
  }
  state.history = std::move(merged);
  // The history is only as recent as its oldest page, so the earliest time is kept: pages fetched
  // at 1000 and 1200 give 1000. A reload drops the old pages and takes the new time.
  if (kind == HistoryLoad::Reload || !state.checked_at) {
    state.checked_at = fetched.fetched_at;
  } else {
    state.checked_at = std::min(*state.checked_at, fetched.fetched_at);
  }
  // The selected release may be gone after a reload; the selection is then cleared, so it never
  // points to a release that is not in the list.
  if (state.selected_release) {
    const auto id = *state.selected_release;
    const bool held = std::any_of(state.history.releases.begin(), state.history.releases.end(),
                                  [&](const release::HistoryRelease& r) { return r.id == id; });
    if (!held) state.selected_release.reset();
  }
  state.error.reset();
  state.failed_load.reset();
  return false;
}

bool take_screenshot(App& app, BackendEvent::ScreenshotResult& e) {
  ScreenshotImage image;
  if (!e.result) {
    image.state = ScreenshotImage::State::Failed;
    image.failure = std::move(e.result.error());
  } else {
    const auto size = screenshots::jpeg_dimensions(*e.result);
    // Widened to 64 bits before multiplying, because a product such as 70000 times 70000 is
    // 4900000000 and does not fit in 32 bits. An unreadable size or a zero side fails as well.
    const bool fits = size && size->width >= 1 && size->height >= 1 &&
                      std::uint64_t{size->width} * size->height <= screenshots::kMaxPicturePixels;
    if (fits) {
      image.state = ScreenshotImage::State::Ready;
      // Held as shared constant bytes, so copies of the image state share one buffer.
      image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*e.result));
    } else {
      image.state = ScreenshotImage::State::Failed;
      image.failure = std::string(kPictureTooLarge);
    }
  }
  // Replaces an earlier result for the same app and picture, so a failure can be followed by a
  // success.
  app.screenshot_images[{e.app, e.stem}] = std::move(image);
  return true;
}

bool show_notice(App& app, gui::Context& ctx, BackendEvent::AppNotice& e) {
  // A notice ends the current activity. The old one is saved before it is reset, because the
  // wording of a cancellation depends on what was going on.
  AppActivity previous;
  AppEntry* entry = nullptr;
  if (e.app == kLauncherId) {
    previous = app.launcher_activity;
    app.launcher_activity = AppActivity{};
  } else if ((entry = app.entry(e.app)) != nullptr) {
    previous = entry->activity;
    entry->activity = AppActivity{};
  }
  if (!e.failure) {
    push_toast(app, ctx, std::move(e.message), false);
    return true;
  }
  // A pause is not reported as an error; the activity is reset without a toast.
  if (e.is_paused()) return true;
  if (e.is_cancelled()) {
    if (e.app == kLauncherId) {
      push_info_toast(app, ctx, i18n::t("Update cancelled"));
    } else if (is_uninstall_stage(previous)) {
      push_info_toast(app, ctx, i18n::t("Uninstall cancelled"));
    } else {
      push_info_toast(app, ctx, i18n::t("Download cancelled"));
    }
    return true;
  }
  if (e.is_install_cancelled()) {
    // The text promises a kept download only if the app's entry has one marked as ready.
    const bool kept = entry != nullptr && entry->download_ready;
    push_info_toast(
        app, ctx,
        kept ? i18n::t("Install cancelled. The download is kept for the next try.") : i18n::t("Install cancelled"));
    return true;
  }
  if (app.modal) {
    // While the Replace modal for this app is open, its failure gets no error toast. Failures of
    // other apps still do.
    if (const auto* replace = std::get_if<ModalKind::Replace>(&app.modal->value); replace && replace->app == e.app) {
      return true;
    }
  }
  push_toast(app, ctx, std::move(e.message), true);
  return true;
}

bool open_replace_prompt(App& app, BackendEvent::ReplacePrompt& e) {
  app.modal = ModalKind{ModalKind::Replace{std::move(e.path), std::move(e.app)}};
  return false;
}

bool record_quit_request(App& app) {
  app.quit_requested = true;
  return false;
}

bool record_launcher_release(App& app, BackendEvent::LauncherRelease& e) {
  const auto facts = app.backend->reveal_label();
  // Refreshed before the modal decision below, which reads self_update from it.
  app.backend_info = BackendInfo{facts.label, facts.direct_installs, facts.self_replace};
  ReleaseState next = ReleaseState::from(e.lookup);
  // Gives nothing both for a missing release and for one without a version, so these two compare
  // as equal.
  const auto version_of = [](const ReleaseState& s) -> std::optional<Version> {
    const auto* r = s.release();
    return r != nullptr ? r->version : std::nullopt;
  };
  const bool changed = app.launcher_release.no_release() || version_of(app.launcher_release) != version_of(next);
  // Copied rather than moved, as the modal below may still take the value.
  app.launcher_release = next;
  // The prompt appears only if the update will not install itself, no other modal would be
  // replaced and the launcher is idle.
  if (changed && (!app.settings.auto_update || !app.backend_info.self_update) && !app.modal &&
      app.launcher_activity.idle()) {
    app.modal = ModalKind{ModalKind::LauncherUpdate{std::move(next)}};
  }
  return changed;
}

}  // namespace

// The event is taken by value, so handlers receive it as a mutable reference and can move strings
// and lists out of it into App.
bool apply_backend_event(App& app, gui::Context& ctx, BackendEvent event) {
  // A kind of event without a handler here does not compile.
  return std::visit(overloaded{
                        [&](BackendEvent::ReleaseCheckInfo& e) { return record_check_info(app, e); },
                        [&](BackendEvent::KeptDownloadProgress& e) { return record_kept_download(app, e); },
                        [&](BackendEvent::KeptDownloadReady& e) { return record_download_ready(app, e); },
                        [&](BackendEvent::InstalledState& e) { return record_installed_state(app, e); },
                        [&](BackendEvent::DetectionFailed& e) { return report_detection_failure(app, ctx, e); },
                        [&](BackendEvent::ActivityChanged& e) { return record_activity(app, e); },
                        [&](BackendEvent::AppRelease& e) { return record_app_release(app, e); },
                        [&](BackendEvent::UpdateCheckStarted&) { return start_update_check(app); },
                        [&](BackendEvent::UpdateCheckFinished& e) { return finish_update_check(app, e); },
                        [&](BackendEvent::FeedNotices& e) { return record_feed_notices(app, e); },
                        [&](BackendEvent::ReviewFinished& e) { return take_review(app, e); },
                        [&](BackendEvent::OperationProgress& e) { return record_operation_progress(app, e); },
                        [&](BackendEvent::ExecutionFinished& e) { return take_execution_results(app, e); },
                        [&](BackendEvent::HistoryPageLoaded& e) { return take_history_page(app, e); },
                        [&](BackendEvent::ScreenshotResult& e) { return take_screenshot(app, e); },
                        [&](BackendEvent::AppNotice& e) { return show_notice(app, ctx, e); },
                        [&](BackendEvent::ReplacePrompt& e) { return open_replace_prompt(app, e); },
                        [&](BackendEvent::QuitRequested&) { return record_quit_request(app); },
                        [&](BackendEvent::LauncherRelease& e) { return record_launcher_release(app, e); },
                    },
                    event.value);
}

}  // namespace orvane::ui::app

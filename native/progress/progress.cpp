/*
 * Turns queue messages and download byte counts into per-app stages and hands them to a push
 * callback. Queue phases go through a fixed name lookup that keeps no state. Byte counts go
 * through a shared reporter that drops those arriving too soon, then finds the app by its
 * repository in the catalog.
 */
#include "native/progress/progress.h"

#include "native/catalog/catalog.h"

namespace orvane::progress {

StageCode phase_stage(std::string_view phase, bool uninstalling) {
  if (phase == "downloaded") return StageCode::Downloaded;
  if (phase == "verified") return StageCode::Verified;
  if (phase == "staged" || phase == "committing") return StageCode::Installing;
  if (phase == "runtime") return StageCode::Runtime;
  if (phase == "native-wait") return StageCode::WaitingForInstaller;
  if (phase == "native-cancel-pending") return StageCode::CancelPending;
  // The name of a file step does not tell its direction, so membership in the uninstall set
  // decides between the two codes.
  if (phase.starts_with("file-")) return uninstalling ? StageCode::Removing : StageCode::Installing;
  return StageCode::Working;
}

void report_phase_progress(const PhaseProgress& state, const ProgressMessage& message) {
  // Finished has no branch here, so it pushes no stage.
  if (auto* m = std::get_if<ProgressMessage::Queued>(&message.value)) {
    state.push(m->app, {StageCode::Queued, 0, 0});
  } else if (auto* m = std::get_if<ProgressMessage::Started>(&message.value)) {
    state.push(m->app, {StageCode::Started, 0, 0});
  } else if (auto* m = std::get_if<ProgressMessage::Phase>(&message.value)) {
    state.push(m->app, {phase_stage(m->phase, state.uninstall_apps.contains(m->app)), 0, 0});
  }
}

ProgressSink make_progress_sink(PhaseProgress state) {
  return [state = std::move(state)](const ProgressMessage& message) { report_phase_progress(state, message); };
}

// Starting one second back lets the first report through, since that exceeds the 50 ms interval.
// now_ must stay declared before last_report_, whose initializer calls it.
DownloadProgressReporter::DownloadProgressReporter(MonotonicNow now, PushProgress push)
    : now_(std::move(now)), push_(std::move(push)), last_report_(now_() - std::chrono::seconds(1)) {}

void DownloadProgressReporter::report_app_progress(std::string_view repo, const http::DownloadProgress& progress) {
  if (progress.kind == http::DownloadProgress::Kind::Reconnecting) return;
  {
    std::lock_guard lock(mutex_);
    const auto now = now_();
    // A clock that reads earlier than the last report counts as "too soon".
    if (progress.done != progress.total && (now < last_report_ || now - last_report_ < kDownloadReportInterval)) {
      return;
    }
    // One time serves all repositories: after a report at 1000 ms, an incomplete one at 1030 is
    // dropped and one at 1050 passes.
    last_report_ = now;
  }
  for (const auto& app : catalog::catalog()) {
    if (app.repo == repo) {
      push_(app.id, {StageCode::Transferring, progress.done, progress.total});
      return;
    }
  }
}

RepoDownloadProgressFn make_download_progress(std::shared_ptr<DownloadProgressReporter> reporter) {
  return [reporter = std::move(reporter)](std::string_view repo, const http::DownloadProgress& progress) {
    reporter->report_app_progress(repo, progress);
  };
}

}  // namespace orvane::progress

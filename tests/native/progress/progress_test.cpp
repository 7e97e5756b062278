/*
 * Checks how raw operation and download events become the stages pushed to a listener. Phase names
 * are mapped to stage codes, a sink adds the app name and knows which apps are being uninstalled,
 * and a reporter thins out byte counts by time. The tests collect the pushes in a list and compare
 * it whole, so an extra, missing or misplaced push fails. Time comes from a settable clock, which
 * keeps the throttling tests independent of real delays.
 */
#include "native/progress/progress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace orvane::progress {
namespace {

using namespace std::chrono_literals;
using Pushed = std::vector<std::pair<std::string, OperationStage>>;

// Holds a reference to out, so the list has to outlive the sink or reporter that was given this
// callback. The app name is copied because a string_view does not own its characters.
PushProgress recorder(Pushed& out) {
  return [&out](std::string_view app, const OperationStage& stage) { out.emplace_back(std::string(app), stage); };
}

TEST(PhaseStage, NamesMapByExactBytes) {
  // The uninstalling flag matters for names that start with "file-", including the bare prefix;
  // "staged" gives Installing even when it is set. A different case, a trailing space or a missing
  // hyphen falls back to Working.
  const struct {
    const char* phase;
    bool uninstalling;
    StageCode code;
  } rows[] = {
      {"downloaded", false, StageCode::Downloaded},
      {"verified", false, StageCode::Verified},
      {"staged", true, StageCode::Installing},
      {"committing", false, StageCode::Installing},
      {"runtime", false, StageCode::Runtime},
      {"native-wait", false, StageCode::WaitingForInstaller},
      {"native-cancel-pending", false, StageCode::CancelPending},
      {"file-remove", true, StageCode::Removing},
      {"file-remove", false, StageCode::Installing},
      {"file-", true, StageCode::Removing},
      {"file", true, StageCode::Working},
      {"Downloaded", false, StageCode::Working},
      {"verified ", false, StageCode::Working},
      {"", false, StageCode::Working},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(phase_stage(row.phase, row.uninstalling), row.code) << row.phase;
  }
}

TEST(PhaseProgressSink, ReportsQueuedStartedAndPhasesButNotFinished) {
  Pushed pushed;
  // The listed app counts as being uninstalled. That is why a file phase of strakel becomes
  // Removing below, while one of lumivar becomes Installing.
  const ProgressSink sink = make_progress_sink({{"strakel"}, recorder(pushed)});
  sink({ProgressMessage::Queued{"lumivar"}});
  sink({ProgressMessage::Started{"lumivar"}});
  sink({ProgressMessage::Phase{"lumivar", "file-publish"}});
  sink({ProgressMessage::Phase{"strakel", "file-delete"}});
  sink({ProgressMessage::Finished{progress::QueueItemResult{.outcome = progress::QueueOutcome::Completed, .app = "lumivar"}}});
  EXPECT_EQ(pushed, (Pushed{{"lumivar", {StageCode::Queued, 0, 0}},
                            {"lumivar", {StageCode::Started, 0, 0}},
                            {"lumivar", {StageCode::Installing, 0, 0}},
                            {"strakel", {StageCode::Removing, 0, 0}}}));
}

struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
  MonotonicNow fn() {
    // Captures this, so the clock has to stay in place and outlive the reporter; moving now then
    // takes effect at the reporter's next reading.
    return [this] { return now; };
  }
};

http::DownloadProgress bytes(std::uint64_t done, std::uint64_t total) {
  return {http::DownloadProgress::Kind::Transferring, done, total};
}

TEST(DownloadProgressReporter, ThrottlesTo50MsAndAlwaysPassesTheFinalCount) {
  FakeClock clock;
  Pushed pushed;
  DownloadProgressReporter reporter(clock.fn(), recorder(pushed));
  // Every 10 ms for 100 ms: the first report passes (the window starts a second back), then
  // one per 50 ms.
  for (std::uint64_t i = 0; i <= 10; ++i) {
    // Reports fall at 0, 10, 20 ms and so on, so those with counts 0, 5 and 10 pass, at 0, 50 and
    // 100 ms.
    reporter.report_app_progress("quorvale/lumivar", bytes(i, 100));
    clock.now += 10ms;
  }
  // Comes 10 ms after the last report that passed, well inside the window, and gets through
  // because done equals total.
  reporter.report_app_progress("quorvale/lumivar", bytes(100, 100));
  EXPECT_EQ(pushed, (Pushed{{"lumivar", {StageCode::Transferring, 0, 100}},
                            {"lumivar", {StageCode::Transferring, 5, 100}},
                            {"lumivar", {StageCode::Transferring, 10, 100}},
                            {"lumivar", {StageCode::Transferring, 100, 100}}}));
}

TEST(DownloadProgressReporter, UnknownRepositoryStillRestartsTheWindowAndReconnectsAreIgnored) {
  FakeClock clock;
  Pushed pushed;
  DownloadProgressReporter reporter(clock.fn(), recorder(pushed));
  reporter.report_app_progress("quorvale/Lumivar", bytes(1, 10));  // case differs: no app
  clock.now += 49ms;
  reporter.report_app_progress("quorvale/lumivar", bytes(2, 10));  // inside the window it opened
  reporter.report_app_progress("quorvale/lumivar", {http::DownloadProgress::Kind::Reconnecting, 3, 10});
  clock.now += 1ms;
  // Exactly 50 ms after the window opened, so it passes. That also shows that neither the
  // suppressed report nor the reconnect at 49 ms restarted the window.
  reporter.report_app_progress("quorvale/belmuth", bytes(4, 10));
  clock.now -= 10ms;  // a clock that reads earlier counts as too soon
  // The window is shared between repositories: the belmuth report restarted it at 50 ms, and this
  // one for lumivar reads 40 ms.
  reporter.report_app_progress("quorvale/lumivar", bytes(5, 10));
  EXPECT_EQ(pushed, (Pushed{{"belmuth", {StageCode::Transferring, 4, 10}}}));
}

}  // namespace
}  // namespace orvane::progress

#pragma once
// The one record type by which the backend answers the user interface. Producers hand a
// complete event to `emit_event`, which appends it to the shared queue and wakes the user
// interface; the user interface drains the queue once per tick and applies events in order.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/release/history_page.h"
#include "native/backend/installed.h"
#include "native/errors/request_error.h"
#include "native/backend/review.h"
#include "native/release/release.h"
#include "native/feed/feed_notice.h"
#include "native/core/error.h"
#include "native/core/expected.h"
#include "native/progress/progress.h"
#include "native/progress/queue_result.h"

namespace orvane::backend {

// Where a release answer came from.
enum class ReleaseOrigin : std::uint8_t { Feed = 0, Api = 1, ReleasePage = 2, Cache = 3 };

// The answer of one release lookup.
struct ReleaseLookup {
  struct NoRelease {
    friend bool operator==(const NoRelease&, const NoRelease&) = default;
  };
  struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
  };
  std::variant<release::Release, NoRelease, Error> value;

  static ReleaseLookup found(release::Release r) { return {std::move(r)}; }
  static ReleaseLookup no_release() { return {NoRelease{}}; }
  static ReleaseLookup error(std::string message) { return {Error{std::move(message)}}; }
  const release::Release* release() const { return std::get_if<release::Release>(&value); }
  friend bool operator==(const ReleaseLookup&, const ReleaseLookup&) = default;
};

// Progress stages are the execution's own; the user interface keeps them unchanged.
using progress::OperationStage;
using progress::StageCode;
using progress::QueueItemResult;
using progress::QueueOutcome;

using progress::ExecutionOutcome;

struct KeptPartial {
  std::uint64_t kept = 0;   // bytes already kept
  std::uint64_t total = 0;  // bytes expected
  friend bool operator==(const KeptPartial&, const KeptPartial&) = default;
};

// What is running for one app. The stages between the two download variants and Idle are
// reported by operations; Waiting and Removing are also the stages of an uninstall.
struct AppActivity {
  struct Downloading {
    std::uint64_t done = 0;
    std::uint64_t total = 0;  // 0: unknown
    friend bool operator==(const Downloading&, const Downloading&) = default;
  };
  struct Reconnecting {
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    friend bool operator==(const Reconnecting&, const Reconnecting&) = default;
  };
  struct Verifying {
    friend bool operator==(const Verifying&, const Verifying&) = default;
  };
  struct Waiting {
    friend bool operator==(const Waiting&, const Waiting&) = default;
  };
  struct Installing {
    friend bool operator==(const Installing&, const Installing&) = default;
  };
  struct Removing {
    friend bool operator==(const Removing&, const Removing&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  std::variant<Downloading, Reconnecting, Verifying, Waiting, Installing, Removing, Idle> value = Idle{};

  bool idle() const { return std::holds_alternative<Idle>(value); }
  friend bool operator==(const AppActivity&, const AppActivity&) = default;
};

struct BackendEvent {
  struct OperationProgress {
    std::string token;
    std::uint64_t request_id = 0;
    std::string app;
    OperationStage stage;
    friend bool operator==(const OperationProgress&, const OperationProgress&) = default;
  };
  struct ExecutionFinished {
    std::string token;
    std::uint64_t request_id = 0;
    ExecutionOutcome outcome;
    friend bool operator==(const ExecutionFinished&, const ExecutionFinished&) = default;
  };
  struct ReviewFinished {
    std::uint64_t request_id = 0;
    tl::expected<ReviewSummary, errors::RequestError> outcome;
    friend bool operator==(const ReviewFinished&, const ReviewFinished&) = default;
  };
  struct HistoryPageLoaded {
    std::string app;
    std::uint64_t request_id = 0;
    std::uint32_t page = 0;
    tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> result;
    friend bool operator==(const HistoryPageLoaded&, const HistoryPageLoaded&) = default;
  };
  struct ReleaseCheckInfo {
    std::string app;
    std::optional<std::uint64_t> checked_at;  // unix seconds
    bool fresh = false;
    ReleaseOrigin origin = ReleaseOrigin::Cache;
    friend bool operator==(const ReleaseCheckInfo&, const ReleaseCheckInfo&) = default;
  };
  struct AppRelease {
    ReleaseLookup lookup;
    std::string app;
    bool from_source = false;
    friend bool operator==(const AppRelease&, const AppRelease&) = default;
  };
  struct InstalledState {
    std::string app;
    std::optional<InstalledApp> installation;
    friend bool operator==(const InstalledState&, const InstalledState&) = default;
  };
  // A detection run that could not read what is installed (the owned inventory, the account,
  // an owned location) reports nothing else; the states of an earlier run stand.
  struct DetectionFailed {
    std::string message;
    friend bool operator==(const DetectionFailed&, const DetectionFailed&) = default;
  };
  struct KeptDownloadProgress {
    std::string app;
    std::optional<KeptPartial> partial;
    friend bool operator==(const KeptDownloadProgress&, const KeptDownloadProgress&) = default;
  };
  struct KeptDownloadReady {
    std::string app;
    bool ready = false;
    friend bool operator==(const KeptDownloadReady&, const KeptDownloadReady&) = default;
  };
  struct AppNotice {
    std::string app;
    std::string message;
    bool failure = true;
    // A failure whose message is one of the fixed words, compared byte for byte.
    bool is_paused() const { return failure && message == signal_words::kPaused; }
    bool is_cancelled() const { return failure && message == signal_words::kCancelled; }
    bool is_install_cancelled() const { return failure && message == signal_words::kInstallCancelled; }
    friend bool operator==(const AppNotice&, const AppNotice&) = default;
  };
  struct ScreenshotResult {
    std::string app;
    std::string stem;
    tl::expected<std::vector<std::uint8_t>, std::string> result;  // JPEG bytes or a failure text
    friend bool operator==(const ScreenshotResult&, const ScreenshotResult&) = default;
  };
  struct UpdateCheckStarted {
    friend bool operator==(const UpdateCheckStarted&, const UpdateCheckStarted&) = default;
  };
  struct UpdateCheckFinished {
    std::optional<std::uint64_t> rate_limit_reset;  // unix seconds
    std::uint64_t checked_at = 0;                  // unix seconds
    ReleaseOrigin origin = ReleaseOrigin::Cache;
    friend bool operator==(const UpdateCheckFinished&, const UpdateCheckFinished&) = default;
  };

  // Nothing in this backend emits the kinds below; the user interface applies them all the same.
  struct FeedNotices {
    std::vector<feed::FeedNotice> announcements;
    std::vector<feed::FeedNotice> alerts;
    friend bool operator==(const FeedNotices&, const FeedNotices&) = default;
  };
  struct LauncherRelease {
    ReleaseLookup lookup;  // the manager's own latest release
    friend bool operator==(const LauncherRelease&, const LauncherRelease&) = default;
  };
  struct QuitRequested {
    friend bool operator==(const QuitRequested&, const QuitRequested&) = default;
  };
  struct ActivityChanged {
    std::string app;
    AppActivity activity;
    friend bool operator==(const ActivityChanged&, const ActivityChanged&) = default;
  };
  struct ReplacePrompt {
    std::string app;
    std::string path;
    friend bool operator==(const ReplacePrompt&, const ReplacePrompt&) = default;
  };
  std::variant<OperationProgress, ExecutionFinished, ReviewFinished, HistoryPageLoaded, ReleaseCheckInfo, AppRelease,
               InstalledState, DetectionFailed, KeptDownloadProgress, KeptDownloadReady, AppNotice, ScreenshotResult,
               UpdateCheckStarted, UpdateCheckFinished, FeedNotices, LauncherRelease, QuitRequested, ActivityChanged,
               ReplacePrompt>
      value;

  template <typename T>
  const T* as() const {
    return std::get_if<T>(&value);
  }
  friend bool operator==(const BackendEvent&, const BackendEvent&) = default;
};

}  // namespace orvane::backend

/*
 * Carries each user action to the backend as a plain value that owns its data, so a command stays
 * valid after the sender's own strings and lists are gone. Execution, review preparation and
 * history requests hold a `request_id` that their answering events repeat, which lets the sender
 * match an answer to its question; most others name only an app. The variant in `BackendCommand`
 * ties the alternatives together, and equality compares both the kind and its fields. The texts in
 * `sentences` keep the wording of refusals and failures in one place.
 */
#pragma once
// The nineteen requests of the user interface to the backend. `dispatch_command` takes one by
// value on the main thread, does every check and state change in the call, and answers at once
// with events or starts the worker that answers later.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "native/catalog/backend_settings.h"
#include "native/backend/review.h"

namespace orvane::backend {

struct BackendCommand {
  // The token names the review and the id names this request; OperationProgress and
  // ExecutionFinished bring both back.
  struct ExecuteReview {
    std::string token;
    std::uint64_t request_id = 0;
    friend bool operator==(const ExecuteReview&, const ExecuteReview&) = default;
  };
  struct CancelExecution {
    std::string token;
    std::uint64_t request_id = 0;
    friend bool operator==(const CancelExecution&, const CancelExecution&) = default;
  };
  // ReviewFinished answers with the request id and no list, so the sender must remember what it
  // asked under that id. Equality is sensitive to order: the same requests in another order make a
  // different command.
  struct ReviewReleaseRequests {
    std::vector<ReleaseRequest> requests;
    std::uint64_t request_id = 0;
    friend bool operator==(const ReviewReleaseRequests&, const ReviewReleaseRequests&) = default;
  };
  struct ReviewAppRequests {
    std::vector<MaintenanceRequest> apps;
    std::uint64_t request_id = 0;
    friend bool operator==(const ReviewAppRequests&, const ReviewAppRequests&) = default;
  };
  // Goes by request id alone, the key that ReviewTask and ReviewFinished also use, while
  // CancelExecution carries the token as well.
  struct CancelReviewPreparation {
    std::uint64_t request_id = 0;
    friend bool operator==(const CancelReviewPreparation&, const CancelReviewPreparation&) = default;
  };
  // Has no request id, so no later event can be matched to this particular request.
  struct DiscardReview {
    std::string token;
    friend bool operator==(const DiscardReview&, const DiscardReview&) = default;
  };
  // Both defaults are placeholders the sender must replace: pages count from 1, so page 0 fails
  // `check_history_request`. HistoryPageLoaded repeats app, id and page.
  struct LoadHistoryPage {
    std::string app;
    std::uint64_t request_id = 0;
    std::uint32_t page = 0;
    friend bool operator==(const LoadHistoryPage&, const LoadHistoryPage&) = default;
  };
  struct CheckForUpdates {
    bool force = false;
    friend bool operator==(const CheckForUpdates&, const CheckForUpdates&) = default;
  };
  // Two values without fields are always equal. The operator is still needed, because the variant
  // can be compared only when every alternative can.
  struct RefreshInstalled {
    friend bool operator==(const RefreshInstalled&, const RefreshInstalled&) = default;
  };
  struct InstallOrUpdateApp {
    std::string app;
    friend bool operator==(const InstallOrUpdateApp&, const InstallOrUpdateApp&) = default;
  };
  struct ReplaceApp {
    std::string app;
    friend bool operator==(const ReplaceApp&, const ReplaceApp&) = default;
  };
  struct UninstallApp {
    std::string app;
    friend bool operator==(const UninstallApp&, const UninstallApp&) = default;
  };
  struct LaunchApp {
    std::string app;
    friend bool operator==(const LaunchApp&, const LaunchApp&) = default;
  };
  struct RevealApp {
    std::string app;
    friend bool operator==(const RevealApp&, const RevealApp&) = default;
  };
  struct PauseDownload {
    std::string app;
    friend bool operator==(const PauseDownload&, const PauseDownload&) = default;
  };
  struct DiscardDownload {
    std::string app;
    friend bool operator==(const DiscardDownload&, const DiscardDownload&) = default;
  };
  struct CheckLauncherUpdate {
    friend bool operator==(const CheckLauncherUpdate&, const CheckLauncherUpdate&) = default;
  };
  // ScreenshotResult comes back per picture with app and stem but no request id, so the answers to
  // two requests for the same app look alike.
  struct LoadScreenshots {
    std::string app;
    friend bool operator==(const LoadScreenshots&, const LoadScreenshots&) = default;
  };
  // Carries the whole settings value, not a change to one field: a field the sender leaves at its
  // default travels as that default.
  struct UpdateSettings {
    catalog::BackendSettings settings;
    friend bool operator==(const UpdateSettings&, const UpdateSettings&) = default;
  };

  // A default-constructed command holds the first alternative, an ExecuteReview with an empty
  // token and id 0, so a sender must set `value` explicitly. A new request needs its struct above
  // and its entry here.
  std::variant<ExecuteReview, CancelExecution, ReviewReleaseRequests, ReviewAppRequests, CancelReviewPreparation,
               DiscardReview, LoadHistoryPage, CheckForUpdates, RefreshInstalled, InstallOrUpdateApp, ReplaceApp,
               UninstallApp, LaunchApp, RevealApp, PauseDownload, DiscardDownload, CheckLauncherUpdate,
               LoadScreenshots, UpdateSettings>
      value;

  friend bool operator==(const BackendCommand&, const BackendCommand&) = default;
};

// Refusal and notice texts of the commands.
namespace sentences {
// These views point at string literals, which live as long as the program, so they can be kept
// without a copy.
inline constexpr std::string_view kAnotherOperation = "Another operation is running. Wait, then review again.";
inline constexpr std::string_view kInvalidExecution = "Invalid execution request. Review again.";
inline constexpr std::string_view kPrevented =
    "Another operation or settings change prevents this request. Review again.";
// The answer when an ExecutionGuard is dropped before its worker marked it finished.
inline constexpr std::string_view kCouldNotFinish =
    "The operation could not finish. Review again; keep any recovery files.";
inline constexpr std::string_view kChooseCatalogApp = "Choose an app from the creative catalog.";
inline constexpr std::string_view kPositiveRequest = "A positive request ID and valid page are required.";
inline constexpr std::string_view kNoSecureConnections = "Secure connections aren't available.";
// The ReadFailed text that a HistoryRequestGuard gives when it is discarded unfinished.
inline constexpr std::string_view kHistoryStopped = "The version-history request stopped unexpectedly. Try again.";
inline constexpr std::string_view kHistoryMismatch = "History did not match its direct GitHub request.";
inline constexpr std::string_view kReviewedMaintenance = "Reviewed maintenance is not available yet.";
inline constexpr std::string_view kNoSelfUpdate = "Orvane has no configured self-update release channel.";
inline constexpr std::string_view kNoReleaseVerification = "Secure release verification is unavailable.";
inline constexpr std::string_view kPlatformCannotPrepare = "This platform cannot prepare installations.";
inline constexpr std::string_view kRevisionLimit =
    "Settings revision limit reached. Restart before reviewing an installation.";
inline constexpr std::string_view kCheckNotStarted = "The installation check could not be started. Try again.";
// Answers for a ReviewTask destroyed unfinished whose cancel flag is not set; with the flag set
// the answer is Cancelled instead.
inline constexpr std::string_view kCheckStopped = "The installation check stopped unexpectedly. Try again.";
// A fragment without capital or full stop, unlike `kNoSecureConnections`, so the two cannot be
// swapped in a message.
inline constexpr std::string_view kNoSecureConnectionsLookup = "secure connections aren't available";
inline constexpr std::string_view kNotAFile = "it isn't a file on this computer";
}  // namespace sentences

}  // namespace orvane::backend

#pragma once
// The body of the thread that carries out one confirmed review: it claims the review once,
// takes an active slot, prepares the witnesses (and, unless every target is an uninstall,
// the archive cache), admits the queue, runs it and answers with one result. It is never
// joined; the backend learns the end only from that answer.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "native/catalog/backend_settings.h"
#include "native/errors/review_errors.h"
#include "native/core/expected.h"
#include "native/core/vocabulary.h"
#include "native/progress/progress.h"
#include "native/planning/review_record.h"
#include "native/planning/review_store.h"
#include "native/progress/queue_result.h"
#include "native/queue/queue_services.h"

namespace orvane::http {
class HttpClient;
}
namespace orvane::release {
class ReleaseSource;
}

namespace orvane::queue {

inline constexpr std::size_t kFinishedMessageLimit = 512;
inline constexpr std::string_view kArchiveCacheFolder = "prepared-archives";

namespace sentences {
inline constexpr std::string_view kUnsupportedUninstall =
    "This review requires an unsupported installer. No application files were changed.";
inline constexpr std::string_view kNoReleaseSource = "A secure release source is required for this operation.";
inline constexpr std::string_view kSeparateRecipe =
    "This selection requires a separately supported installer or runtime recipe.";
inline constexpr std::string_view kSettingsChanged = "Settings changed after review. Review again.";
inline constexpr std::string_view kNoSecureDownloads = "Secure downloads are unavailable. Review again when online.";
}  // namespace sentences

using progress::ExecutionOutcome;

// What the worker reaches of the backend that started it.
struct ExecutionHost {
  // The review store's claim: hands the review out once.
  std::function<tl::expected<planning::PreparedReview, errors::ReviewError>(std::string_view token)> take_review;
  std::shared_ptr<planning::ActiveSlots> active_slots;
  // Replaces the pending progress event of this execution and app, then wakes the interface.
  progress::PushProgress push_progress;
  // Sets the result-sent flag, so the guard that answers for a lost worker stays silent.
  std::function<void()> mark_result_sent;
  // Empties the running-operation slot and the execution's jobs entry while they hold it.
  std::function<void()> clear_active_operation;
  // Emits the one ExecutionFinished of this execution.
  std::function<void(ExecutionOutcome)> emit_finished;
};

// 0 run, 1 pause, 2 cancel; shared with the jobs map and the running-operation slot.
using ControlFlag = std::shared_ptr<std::atomic<std::uint8_t>>;

struct ExecutionJob {
  std::string token;
  ExecutionHost host;
  ControlFlag control;
  std::uint64_t request_id = 0;
  std::string state_folder;  // the manager state directory (the launcher's data folder)
  std::string cache_folder;
  catalog::BackendSettings settings;  // current when the command was accepted
  std::string settings_tag;           // "options-{revision}" of the same moment
  std::shared_ptr<const http::HttpClient> http;
  std::shared_ptr<release::ReleaseSource> source;
};

// The failure message, and the message of every Failed, Blocked or RecoveryRequired item, cut
// to their first 512 characters.
void cut_finished_messages(ExecutionOutcome& outcome);

// True while the flag asks to pause or cancel: a pause stops an execution as a cancel does.
CancelCheck execution_stop_reason(ControlFlag control);

struct WorkerServices {
  QueueServices queue;
  progress::MonotonicNow now = [] { return std::chrono::steady_clock::now(); };  // download throttle
  RandomSource random = {};  // scratch names of the archive cache; empty: the system's source
};

void execute_review(const WorkerServices& services, ExecutionJob job);

}  // namespace orvane::queue

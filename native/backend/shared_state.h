#pragma once
// The state the backend object shares with its worker threads, and the few operations on it
// that every worker uses.
//
// Workers hold reference-counted handles to `BackendShared` and answer only by appending
// events to the shared queue, after which the wake callback runs.
//
// Lock order: settings before jobs before operation; jobs before operation; settings before
// preparation. Every other lock is taken alone, and the events lock is never held while
// another lock is taken.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "native/backend/commands.h"
#include "native/backend/events.h"
#include "native/backend/installed.h"
#include "native/backend/review.h"
#include "native/planning/review_store.h"
#include "native/catalog/backend_settings.h"
#include "native/errors/review_errors.h"
#include "native/core/wake.h"
#include "native/core/vocabulary.h"
#include "native/core/expected.h"

namespace orvane::release {
class ReleaseSource;  // the release subsystem's interface; only handed on by the backend
}
namespace orvane::http {
class HttpClient;  // the HTTP client; only handed on by the backend
}

namespace orvane::backend {

using ReleaseSourceHandle = std::shared_ptr<release::ReleaseSource>;
using HttpClientHandle = std::shared_ptr<const http::HttpClient>;

// A value guarded by its own mutex. (A holder that failed while holding it leaves the value as
// it was; the next holder uses it unchanged.)
template <typename T>
class Guarded {
 public:
  class Locked {
   public:
    Locked(std::mutex& m, T& v) : lock_(m), value_(&v) {}
    T& operator*() const { return *value_; }
    T* operator->() const { return value_; }
    void unlock() { lock_.unlock(); }

   private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}
  Locked lock() { return Locked(mutex_, value_); }

 private:
  std::mutex mutex_;
  T value_{};
};

// How a running job or operation is told to go on, pause (stop, keep partial data) or cancel
// (stop, discard).
enum class JobSignal : std::uint8_t { Run = 0, Pause = 1, Cancel = 2 };
using JobControl = std::atomic<std::uint8_t>;
using JobControlHandle = std::shared_ptr<JobControl>;
JobControlHandle new_job_control();

using orvane::CancelCheck;
CancelCheck cancel_check_for(JobControlHandle control);  // stop on Pause or Cancel

// The reserved jobs key while a confirmed review executes.
inline constexpr std::string_view kPreparedExecutionJob = "__prepared_execution__";

struct RunningOperation {
  std::string token;
  JobControlHandle control;
  std::uint64_t request_id = 0;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ReviewPreparation {
  ReviewRequest request;
  CancelFlag cancel;
  std::uint64_t request_id = 0;
  std::uint64_t settings_revision = 0;
};

struct HistoryRequest {
  std::uint64_t request_id = 0;
  std::uint32_t page = 0;
};

// The prepared-review store as the backend and its workers use it (`prepared_review_store`
// wraps planning's store).
class ReviewStore {
 public:
  virtual ~ReviewStore() = default;
  // Keeps a sealed review under a fresh id; the receipt is what the summary is made from.
  virtual tl::expected<planning::ReviewReceipt, errors::ReviewError> store_review(planning::PreparedReview review) = 0;
  // Hands the review out once.
  virtual tl::expected<planning::PreparedReview, errors::ReviewError> take_review(std::string_view id) = 0;
  // Takes the review with this id out of the store and drops it (an id can be claimed once).
  virtual tl::expected<void, errors::ReviewError> discard_review(std::string_view id) = 0;
  // Removes the review if present; the outcome is not looked at.
  virtual void cancel_review(std::string_view id) = 0;
  // Drops every review whose deadline has passed.
  virtual void prune_expired_reviews() = 0;
  // The counter of claimed reviews executing now.
  virtual std::shared_ptr<planning::ActiveSlots> active_slots() = 0;
};

struct BackendShared {
  BackendShared(orvane::WakeFn wake, InstallManifest manifest, std::shared_ptr<ReviewStore> reviews);

  Guarded<std::optional<ReviewPreparation>> preparation;
  Guarded<std::vector<BackendEvent>> events;
  Guarded<InstallManifest> manifest;
  Guarded<std::optional<RunningOperation>> operation;
  const orvane::WakeFn wake;
  Guarded<std::unordered_map<std::string, ReleaseLookup>> releases;
  Guarded<std::unordered_map<std::string, InstalledApp>> installed;
  Guarded<std::unordered_map<std::string, JobControlHandle>> jobs;
  Guarded<std::unordered_map<std::string, HistoryRequest>> history_requests;
  std::atomic<std::uint64_t> settings_revision{catalog::kFirstSettingsRevision};
  Guarded<catalog::BackendSettings> settings;
  Guarded<std::optional<std::uint64_t>> update_check;
  Guarded<std::unordered_map<std::string, std::uint64_t>> api_checks;
  Guarded<std::unordered_set<std::string>> screenshots_requested;
  const std::shared_ptr<ReviewStore> reviews;  // none until the planning subsystem provides one
  std::atomic<bool> update_check_running{false};
  std::atomic<bool> detection_running{false};
};

// Appends the event, releases the queue lock, then wakes the user interface once.
void emit_event(BackendShared& shared, BackendEvent event);
// The progress coalescer: under the queue lock drops every pending progress event of the same
// request id, token and app, appends this one, then wakes once.
void emit_operation_progress(BackendShared& shared, BackendEvent::OperationProgress progress);
catalog::BackendSettings current_backend_settings(BackendShared& shared);
// True exactly when the held settings equal `settings` and the revision equals `revision`.
bool settings_still_current(BackendShared& shared, const catalog::BackendSettings& settings, std::uint64_t revision);
std::optional<InstalledApp> installed_app(BackendShared& shared, std::string_view id);

// Stores or forgets the app's release and emits AppRelease. Nothing known (nullopt) and the
// launcher's own id emit nothing; an Error keeps the stored release.
void record_app_release(BackendShared& shared, std::string_view app, std::optional<ReleaseLookup> lookup,
                        bool from_source);

struct ScreenshotContext {
  std::shared_ptr<BackendShared> shared;
  std::string app;
};
void emit_screenshot_result(const ScreenshotContext& context, std::string_view stem,
                            tl::expected<std::vector<std::uint8_t>, std::string> result);

// Empties the running-operation slot if it still holds this operation (same request id, token
// and control) and removes the reserved execution job if it still holds this control.
void clear_active_operation(BackendShared& shared, std::uint64_t request_id, std::string_view token,
                            const JobControlHandle& control);

// Windows path texts of the launcher's own folders.
struct BackendFolders {
  std::string data_dir;
  std::string cache_dir;
};

}  // namespace orvane::backend

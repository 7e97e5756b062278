#pragma once
// The backend object behind the `Backend` interface, the state it shares with its worker
// threads, and the seams through which those workers are started.
//
// The user interface calls the interface on the main thread only. Everything slow runs on
// worker threads holding reference-counted handles to `BackendShared`; workers answer only by
// appending events to the shared queue, after which the wake callback runs.
//
// Lock order: settings before jobs before operation; jobs before operation; settings before
// preparation. Every other lock is taken alone, and the events lock is never held while
// another lock is taken.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "native/backend/backend_settings.h"
#include "native/backend/catalog.h"
#include "native/backend/commands.h"
#include "native/backend/events.h"
#include "native/backend/installed.h"
#include "native/backend/review.h"
#include "native/backend/review_errors.h"
#include "native/backend/wake.h"
#include "native/core/vocabulary.h"
#include "tl/expected.hpp"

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

// What the backend needs of the prepared-review store. The planning subsystem's store
// implements it.
class ReviewStore {
 public:
  virtual ~ReviewStore() = default;
  // Takes the review with this id out of the store and drops it (an id can be claimed once).
  virtual tl::expected<void, ReviewError> discard_review(std::string_view id) = 0;
  // Removes the review if present; the outcome is not looked at.
  virtual void cancel_review(std::string_view id) = 0;
  // Drops every review whose deadline has passed.
  virtual void prune_expired_reviews() = 0;
};

struct BackendShared {
  BackendShared(WakeFn wake, InstallManifest manifest, std::shared_ptr<ReviewStore> reviews);

  Guarded<std::optional<ReviewPreparation>> preparation;
  Guarded<std::vector<BackendEvent>> events;
  Guarded<InstallManifest> manifest;
  Guarded<std::optional<RunningOperation>> operation;
  const WakeFn wake;
  Guarded<std::unordered_map<std::string, ReleaseLookup>> releases;
  Guarded<std::unordered_map<std::string, InstalledApp>> installed;
  Guarded<std::unordered_map<std::string, JobControlHandle>> jobs;
  Guarded<std::unordered_map<std::string, HistoryRequest>> history_requests;
  std::atomic<std::uint64_t> settings_revision{kFirstSettingsRevision};
  Guarded<BackendSettings> settings;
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
BackendSettings current_backend_settings(BackendShared& shared);
// True exactly when the held settings equal `settings` and the revision equals `revision`.
bool settings_still_current(BackendShared& shared, const BackendSettings& settings, std::uint64_t revision);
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

struct BackendFolders {
  std::filesystem::path data_dir;
  std::filesystem::path cache_dir;
};

// Travels with an execution worker. Dropped unfinished, it discards the review, clears the
// running operation and answers "The operation could not finish...".
class ExecutionGuard {
 public:
  ExecutionGuard(std::string token, std::shared_ptr<BackendShared> shared, JobControlHandle control,
                 std::uint64_t request_id);
  ExecutionGuard(ExecutionGuard&& other) noexcept;
  ExecutionGuard& operator=(ExecutionGuard&&) = delete;
  ExecutionGuard(const ExecutionGuard&) = delete;
  ~ExecutionGuard();

  const std::string& token() const { return token_; }
  const std::shared_ptr<BackendShared>& shared() const { return shared_; }
  const JobControlHandle& control() const { return control_; }
  std::uint64_t request_id() const { return request_id_; }
  bool finished() const { return finished_; }
  // The worker calls this once it has emitted its own ExecutionFinished.
  void mark_finished() { finished_ = true; }

 private:
  std::string token_;
  std::shared_ptr<BackendShared> shared_;
  JobControlHandle control_;
  std::uint64_t request_id_ = 0;
  bool finished_ = false;
};

void report_unfinished_execution(ExecutionGuard& guard);

struct ExecutionInput {
  ExecutionGuard guard;
  BackendSettings settings;
  std::string settings_label;  // "options-" + revision
  BackendFolders folders;
  HttpClientHandle http;
  ReleaseSourceHandle source;
};

// The guard of one review preparation. Destroyed unfinished, it frees the slot and answers
// Cancelled (flag set) or "The installation check stopped unexpectedly. Try again.".
class ReviewTask {
 public:
  ReviewTask(std::shared_ptr<BackendShared> shared, CancelFlag cancel, std::uint64_t request_id);
  ReviewTask(const ReviewTask&) = delete;
  ReviewTask& operator=(const ReviewTask&) = delete;
  ~ReviewTask();

  const std::shared_ptr<BackendShared>& shared() const { return shared_; }
  const CancelFlag& cancel() const { return cancel_; }
  std::uint64_t request_id() const { return request_id_; }
  bool finished() const { return finished_; }

 private:
  friend void finish_review_task(ReviewTask&, tl::expected<ReviewSummary, RequestError>);
  std::shared_ptr<BackendShared> shared_;
  CancelFlag cancel_;
  std::uint64_t request_id_ = 0;
  bool finished_ = false;
};

// Marks the task finished, frees the slot, then emits ReviewFinished with the result. Only the
// first call answers.
void finish_review_task(ReviewTask& task, tl::expected<ReviewSummary, RequestError> result);
// Frees the slot only when it still holds this task (same request id, same cancel flag object).
void clear_review_task(const ReviewTask& task);

struct PreparationJob {
  ReviewRequest request;
  BackendFolders folders;
  BackendSettings settings;
  std::uint64_t settings_revision = 0;
  HttpClientHandle http;
  ReleaseSourceHandle source;
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  std::shared_ptr<BackendShared> shared;
  CancelFlag cancel;
  std::uint64_t request_id = 0;
};

// The guard of one version-history request. Discarded unfinished, it forgets the request and
// answers ReadFailed "The version-history request stopped unexpectedly. Try again.".
class HistoryRequestGuard {
 public:
  HistoryRequestGuard(std::string app, std::shared_ptr<BackendShared> shared, std::uint64_t request_id,
                      std::uint32_t page);
  HistoryRequestGuard(HistoryRequestGuard&& other) noexcept;
  HistoryRequestGuard& operator=(HistoryRequestGuard&&) = delete;
  HistoryRequestGuard(const HistoryRequestGuard&) = delete;
  ~HistoryRequestGuard();

  const std::string& app() const { return app_; }
  const std::shared_ptr<BackendShared>& shared() const { return shared_; }
  std::uint64_t request_id() const { return request_id_; }
  std::uint32_t page() const { return page_; }
  void mark_finished() { finished_ = true; }

 private:
  std::string app_;
  std::shared_ptr<BackendShared> shared_;
  std::uint64_t request_id_ = 0;
  std::uint32_t page_ = 0;
  bool finished_ = false;
};

// Removes the app's entry when it holds the guard's request id and page.
void finish_history_request(const HistoryRequestGuard& guard);

// One page of releases of a repository, asked of the release source.
using HistoryPageFetch = std::function<tl::expected<FetchedHistoryPage, VersionHistoryError>(
    const ReleaseSourceHandle& source, const std::string& repo, std::uint32_t page, std::uint32_t per_page)>;

struct HistoryJob {
  HistoryRequestGuard guard;
  ReleaseSourceHandle source;
  const CatalogApp* app = nullptr;
  std::uint32_t page = 0;
};

// The worker of "history-{id}": fetches the page (20 per page), checks that it is the direct
// answer for the requested page, forgets the request, then answers. Without a fetch the
// source offers no history.
void load_history_page(HistoryJob job, const HistoryPageFetch& fetch);

struct UpdateCheckJob {
  BackendFolders folders;
  std::shared_ptr<BackendShared> shared;
  ReleaseSourceHandle source;
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  bool prereleases = false;
  bool force = false;
};

struct DetectionJob {
  BackendFolders folders;
  BackendSettings settings;
  std::shared_ptr<BackendShared> shared;
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  bool sweep_stale_downloads = true;
};

struct ScreenshotJob {
  ScreenshotContext context;
  HttpClientHandle http;
  BackendFolders folders;
  const CatalogDetails* details = nullptr;
};

struct KeptDownloadContext {
  BackendShared& shared;
  const BackendFolders& folders;
  Os host_os;
  Arch host_arch;
};

// The workers later subsystems provide. An empty slot means the capability is missing: its
// command is still validated and answered, never with a made-up success.
struct BackendWorkers {
  // Body of "prepared-uninstall": claims the review, executes it, emits one ExecutionFinished
  // and marks the guard finished.
  std::function<void(ExecutionInput)> execute_review;
  // Body of "install-prepare": answers through finish_review_task on the task.
  std::function<void(PreparationJob, ReviewTask&)> prepare_review;
  // Update-check coordinator; clears `update_check_running` before its final event.
  std::function<void(UpdateCheckJob)> run_update_check;
  // Installed-app detection run; clears `detection_running` when it ends.
  std::function<void(DetectionJob)> detect_installed_apps;
  HistoryPageFetch release_history_page;
  // Answers once per picture through emit_screenshot_result.
  std::function<void(ScreenshotJob)> fetch_screenshots;
  // Start the installed app; an error sentence on failure.
  std::function<std::optional<std::string>(const CatalogApp&, const InstalledApp&)> launch_installed_app;
  // Check the location and show it in the file manager; the reason on failure.
  std::function<std::optional<std::string>(const std::string& location)> reveal_location;
  // Emits KeptDownloadProgress and KeptDownloadReady for the app.
  std::function<void(const KeptDownloadContext&, const CatalogApp&, const BackendSettings&)> report_kept_download;
  // Removes the app's kept download and its partial file, if any.
  std::function<void(const KeptDownloadContext&, const CatalogApp&, const BackendSettings&)> discard_kept_download;
};

// Starts a detached thread with that name running `body`; the error text when it can't.
using ThreadStarter = std::function<std::optional<std::string>(const std::string& name, std::function<void()> body)>;
ThreadStarter detached_thread_starter();

// Whole seconds since 1970 of the system clock (0 before 1970).
using UnixClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_secs();

struct HostFacts {
  std::string label;           // "Show in Explorer", "Show in Finder", "Show in Files"
  bool direct_installs = true;
  bool self_replace = false;
  friend bool operator==(const HostFacts&, const HostFacts&) = default;
};

// What the user interface holds. Main thread only; no operation reports an error to its
// caller: refusals and failures are events.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual bool needs_reviewed_plan(const BackendCommand& command) const = 0;
  virtual void dispatch_command(BackendCommand command) = 0;
  virtual std::vector<BackendEvent> take_events() = 0;
  virtual HostFacts reveal_label() const = 0;
  virtual std::pair<Os, Arch> host_platform() const = 0;
  virtual std::uint64_t now_unix_secs() const = 0;
};

struct NativeBackendParts {
  BackendFolders folders;
  std::shared_ptr<BackendShared> shared;
  HttpClientHandle http_client;  // none: HTTPS unavailable
  ReleaseSourceHandle source;    // kept only together with an HTTP client
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  BackendWorkers workers;
  ThreadStarter start_thread;  // default: detached std::thread
  UnixClock clock;             // default: the system clock
};

class NativeBackend final : public Backend {
 public:
  explicit NativeBackend(NativeBackendParts parts);

  bool needs_reviewed_plan(const BackendCommand& command) const override;
  void dispatch_command(BackendCommand command) override;
  std::vector<BackendEvent> take_events() override;
  HostFacts reveal_label() const override;
  std::pair<Os, Arch> host_platform() const override { return {host_os_, host_arch_}; }
  std::uint64_t now_unix_secs() const override { return clock_(); }

  // Worker starts, also called by the entry point at start-up.
  void check_for_updates(bool force);
  void start_installed_detection();
  void start_review_preparation(std::uint64_t request_id, ReviewRequest request);

  const std::shared_ptr<BackendShared>& shared() const { return shared_; }
  const BackendFolders& folders() const { return folders_; }
  bool has_release_source() const { return source_ != nullptr; }
  const ReleaseSourceHandle& release_source() const { return source_; }

 private:
  void execute_review(BackendCommand::ExecuteReview command);
  void cancel_execution(const BackendCommand::CancelExecution& command);
  void cancel_review_preparation(std::uint64_t request_id);
  void discard_review(const std::string& token);
  void load_history(BackendCommand::LoadHistoryPage command);
  void refuse_direct_maintenance(const std::string& app);
  void launch_app(const std::string& app);
  void reveal_app(const std::string& app);
  void pause_download(const std::string& app);
  void discard_download(const std::string& app);
  void load_screenshots(const std::string& app);
  void update_settings(BackendSettings settings);
  void report_kept_downloads(const BackendSettings& settings);
  // Runs `body` on a new thread with a catch-all; the error text when the thread can't start.
  std::optional<std::string> start_worker(const std::string& name, std::function<void()> body);

  BackendFolders folders_;
  HttpClientHandle http_client_;
  std::shared_ptr<BackendShared> shared_;
  ReleaseSourceHandle source_;
  Os host_os_;
  Arch host_arch_;
  const bool sweep_stale_downloads_ = true;
  BackendWorkers workers_;
  ThreadStarter start_thread_;
  UnixClock clock_;
};

}  // namespace orvane::backend

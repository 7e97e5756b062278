#pragma once
// The jobs the backend hands to its worker threads, the guards that answer for a worker that
// stops unexpectedly, and the seams through which later subsystems provide workers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/backend/shared_state.h"
#include "native/catalog/catalog.h"
#include "native/core/vocabulary.h"
#include "native/release/history_page.h"
#include "native/core/expected.h"

namespace orvane::backend {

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
  catalog::BackendSettings settings;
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
  friend void finish_review_task(ReviewTask&, tl::expected<ReviewSummary, errors::RequestError>);
  std::shared_ptr<BackendShared> shared_;
  CancelFlag cancel_;
  std::uint64_t request_id_ = 0;
  bool finished_ = false;
};

// Marks the task finished, frees the slot, then emits ReviewFinished with the result. Only the
// first call answers.
void finish_review_task(ReviewTask& task, tl::expected<ReviewSummary, errors::RequestError> result);
// Frees the slot only when it still holds this task (same request id, same cancel flag object).
void clear_review_task(const ReviewTask& task);

struct PreparationJob {
  ReviewRequest request;
  BackendFolders folders;
  catalog::BackendSettings settings;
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
using HistoryPageFetch = std::function<tl::expected<release::FetchedHistoryPage, release::VersionHistoryError>(
    const ReleaseSourceHandle& source, const std::string& repo, std::uint32_t page, std::uint32_t per_page)>;

struct HistoryJob {
  HistoryRequestGuard guard;
  ReleaseSourceHandle source;
  const catalog::CatalogApp* app = nullptr;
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
  catalog::BackendSettings settings;
  std::shared_ptr<BackendShared> shared;
  Os host_os = Os::Windows;
  Arch host_arch = Arch::X64;
  bool sweep_stale_downloads = true;
};

struct ScreenshotJob {
  ScreenshotContext context;
  HttpClientHandle http;
  BackendFolders folders;
  const catalog::CatalogDetails* details = nullptr;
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
  std::function<std::optional<std::string>(const catalog::CatalogApp&, const InstalledApp&)> launch_installed_app;
  // Check the location and show it in the file manager; the reason on failure.
  std::function<std::optional<std::string>(const std::string& location)> reveal_location;
  // Emits KeptDownloadProgress and KeptDownloadReady for the app.
  std::function<void(const KeptDownloadContext&, const catalog::CatalogApp&, const catalog::BackendSettings&)> report_kept_download;
  // Removes the app's kept download and its partial file, if any.
  std::function<void(const KeptDownloadContext&, const catalog::CatalogApp&, const catalog::BackendSettings&)> discard_kept_download;
};

// Starts a detached thread with that name running `body`; the error text when it can't.
using ThreadStarter = std::function<std::optional<std::string>(const std::string& name, std::function<void()> body)>;
ThreadStarter detached_thread_starter();

// Whole seconds since 1970 of the system clock (0 before 1970).
using UnixClock = std::function<std::uint64_t()>;
std::uint64_t system_unix_secs();

}  // namespace orvane::backend

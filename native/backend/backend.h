#pragma once
// The `Backend` interface the user interface holds, and the backend object behind it.
//
// The user interface calls the interface on the main thread only. Everything slow runs on
// worker threads (native/backend/jobs.h) that share `BackendShared`
// (native/backend/shared_state.h) with the object.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "native/backend/commands.h"
#include "native/backend/events.h"
#include "native/backend/jobs.h"
#include "native/backend/shared_state.h"
#include "native/catalog/backend_settings.h"
#include "native/core/vocabulary.h"

namespace orvane::backend {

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
  void update_settings(catalog::BackendSettings settings);
  void report_kept_downloads(const catalog::BackendSettings& settings);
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

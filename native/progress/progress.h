#pragma once
// Progress of an execution as the queue, its executors and the download report it, turned
// into stage codes for the user interface. The push callback is the backend's coalescer,
// which keeps one pending event per execution and app.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "native/http/download.h"
#include "native/progress/queue_result.h"

namespace orvane::progress {

// Where an operation of an execution stands.
enum class StageCode : std::uint8_t {
  Queued = 0,
  Started = 1,
  Transferring = 2,  // the only stage with byte counts
  Downloaded = 3,
  Verified = 4,
  Installing = 5,  // staged, committing, or a file step of an app being installed
  Removing = 6,    // a file step of an app being uninstalled
  Working = 7,     // any other step
  Runtime = 8,
  WaitingForInstaller = 9,
  CancelPending = 10,
};

struct OperationStage {
  StageCode code = StageCode::Working;
  std::uint64_t done = 0;   // Transferring only
  std::uint64_t total = 0;  // Transferring only
  friend bool operator==(const OperationStage&, const OperationStage&) = default;
};

struct ProgressMessage {
  struct Queued {
    std::string app;
  };
  struct Started {
    std::string app;
  };
  struct Phase {
    std::string app;
    std::string phase;  // forwarded from the executors
  };
  struct Finished {
    progress::QueueItemResult result;
  };
  std::variant<Queued, Started, Phase, Finished> value;
};

using ProgressSink = std::function<void(const ProgressMessage&)>;

// Hands one stage of one app to the event queue.
using PushProgress = std::function<void(std::string_view app, const OperationStage& stage)>;
using MonotonicNow = std::function<std::chrono::steady_clock::time_point()>;

// Phase names compare by exact bytes; `uninstalling` says whether the app is in the
// execution's uninstall set.
StageCode phase_stage(std::string_view phase, bool uninstalling);

struct PhaseProgress {
  std::set<std::string> uninstall_apps;
  PushProgress push;
};
void report_phase_progress(const PhaseProgress& state, const ProgressMessage& message);
ProgressSink make_progress_sink(PhaseProgress state);

inline constexpr std::chrono::milliseconds kDownloadReportInterval{50};

// Download byte counts, at most one report per 50 ms while incomplete; the final count
// always passes. Safe to call from any thread.
class DownloadProgressReporter {
 public:
  DownloadProgressReporter(MonotonicNow now, PushProgress push);
  void report_app_progress(std::string_view repo, const http::DownloadProgress& progress);

 private:
  MonotonicNow now_;
  PushProgress push_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_report_;
};

// The callback an archive download calls: (repository, progress).
using RepoDownloadProgressFn = std::function<void(std::string_view repo, const http::DownloadProgress&)>;
RepoDownloadProgressFn make_download_progress(std::shared_ptr<DownloadProgressReporter> reporter);

}  // namespace orvane::progress

#pragma once
// Runs an admitted queue item by item: portable operations in order, then the installer
// package. Consumes the queue, which releases the operation lock and every handle.

#include <string>
#include <string_view>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/progress/progress.h"
#include "native/queue/operation_queue.h"
#include "native/progress/queue_result.h"
#include "native/queue/queue_services.h"

namespace orvane::queue {

inline constexpr std::string_view kMissingExclusionText = "Missing state exclusion.";
inline constexpr std::string_view kMissingCursorText = "Missing inventory cursor.";
inline constexpr std::string_view kFreshSourceValidationText = "Replacement requires fresh exact source validation.";
// What an item reports when its download's attempts ran out (the download itself says "paused").
inline constexpr std::string_view kDownloadIncompleteText =
    "The download did not complete after several attempts. Check your connection and try again.";

// The portable executor's status sink for one item: each phase it records reaches the
// worker's sink under the item's app id.
struct QueueStatus {
  std::string app;
  const progress::ProgressSink& sink;
};
void forward_queue_status(const QueueStatus& status, std::string_view phase);

std::vector<progress::QueueItemResult> execute_operation_queue(const QueueServices& services, OperationQueue queue,
                                                     archive::ArchiveProvider& fallback_provider,
                                                     release::ReleaseSource* source, const CancelCheck& cancel,
                                                     const progress::ProgressSink& sink);

}  // namespace orvane::queue

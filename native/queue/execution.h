#pragma once
// Runs an admitted queue item by item: portable operations in order, then the installer
// package. Consumes the queue, which releases the operation lock and every handle.

#include <vector>

#include "native/core/vocabulary.h"
#include "native/planning/progress.h"
#include "native/queue/operation_queue.h"
#include "native/queue/queue_result.h"
#include "native/queue/queue_services.h"

namespace orvane::queue {

std::vector<QueueItemResult> execute_operation_queue(const QueueServices& services, OperationQueue queue,
                                                     portable::ArchiveProvider& fallback_provider,
                                                     release::ReleaseSource* source, const CancelCheck& cancel,
                                                     const planning::ProgressSink& sink);

}  // namespace orvane::queue

#pragma once
// Admission turns a claimed review into an operation queue under the state folder's
// operation lock; nothing is written apart from a missing lock file.

#include <memory>
#include <optional>
#include <string>

#include "native/catalog/backend_settings.h"
#include "native/core/error.h"
#include "native/queue/operation_queue.h"
#include "native/queue/queue_services.h"

namespace orvane::queue {

// A review taken from the store with the active slot claimed for it; dropping it frees the slot.
struct ClaimedReview {
  planning::PreparedReview review;
  planning::ActiveSlot slot;
};

struct AdmissionRequest {
  ClaimedReview claim;
  SharedWitness state_witness;  // null: refused
  catalog::BackendSettings settings;  // the execution request's current settings
  std::string settings_tag;           // "options-{revision}" of the request
  std::shared_ptr<archive::ArchiveProvider> archive_provider;  // the archive road only
  std::optional<std::string> system_directory;
};

inline constexpr std::string_view kQueueHandleBudgetText = "Queue handle budget overflow.";
std::string queue_handle_budget_error();

Result<OperationQueue> admit_operation_queue(const QueueServices& services, AdmissionRequest request);
// Admission, then the preserved-data check of every portable operation.
Result<OperationQueue> admit_checked_queue(const QueueServices& services, AdmissionRequest request);

}  // namespace orvane::queue

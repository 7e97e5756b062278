#pragma once
// An admitted operation queue: everything execution needs, held from admission to the end
// of the run. Dropping it closes every handle and releases the state folder's operation lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "native/msi/msi_admission.h"
#include "native/planning/review_record.h"
#include "native/planning/review_store.h"
#include "native/portable/archive_provider.h"
#include "native/portable/portable_operation.h"
#include "native/portable/state.h"
#include "native/transaction/destination_witness.h"

namespace orvane::queue {

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;

struct OperationQueue {
  std::vector<portable::PortableOperation> portable_operations;  // review order
  std::optional<msi::MsiOperation> msi_operation;
  std::vector<transaction::SharedHeldDirectory> created_directories;  // filled by execution
  std::vector<SharedWitness> preserved_witnesses;
  planning::PreparedReview review;
  std::optional<planning::ActiveSlot> active_slot;  // released when the queue is dropped
  std::optional<portable::OwnedInventoryRead> inventory_cursor;
  std::optional<portable::OperationExclusion> exclusion;
  std::optional<std::string> system_directory;
  std::shared_ptr<portable::ArchiveProvider> archive_provider;  // the archive road only
  SharedWitness state_witness;
  std::uint64_t archive_handle_reserve = 0;
};

}  // namespace orvane::queue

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
#include "native/archive/archive_provider.h"
#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"

namespace orvane::queue {

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;

struct OperationQueue {
  std::vector<transaction::PortableOperation> portable_operations;  // review order
  std::optional<msi::MsiOperation> msi_operation;
  std::vector<transaction::SharedHeldDirectory> created_directories;  // filled by execution
  std::vector<SharedWitness> preserved_witnesses;
  planning::PreparedReview review;
  std::optional<planning::ActiveSlot> active_slot;  // released when the queue is dropped
  std::optional<transaction::OwnedInventoryRead> inventory_cursor;
  std::optional<transaction::OperationExclusion> exclusion;
  std::optional<std::string> system_directory;
  std::shared_ptr<archive::ArchiveProvider> archive_provider;  // the archive road only
  SharedWitness state_witness;
  std::uint64_t archive_handle_reserve = 0;
};

}  // namespace orvane::queue

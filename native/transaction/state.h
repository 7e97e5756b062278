#pragma once
// The manager state directory of portable transactions: the operation lock, the proof that a
// queue holds the right state directory, operation ids, held reads of the owned-inventory
// snapshot, recorded-path checks, and the small shared steps of a portable transaction
// (journal records with their phase words, the cancellation point, request-error text).
// The pending-marker probe is the record layer's `probe_pending_marker` (header.h) and OS
// errors are shown with its `io_error_message` (io_error.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/error.h"

#include "native/errors/request_error.h"
#include "native/core/random.h"
#include "native/core/vocabulary.h"
#include "native/inventory/record.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/events.h"
#include "native/transaction/evidence.h"
#include "native/transaction/journal.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::transaction {

using transaction::Evidence;
using transaction::Identity;

// Failures are orvane::Result: the sentence the caller shows, with the code it branches on.

inline constexpr std::string_view kOperationLockName = ".orvane-operation-lock";
inline constexpr std::string_view kSnapshotName = inventory::kSnapshotFileName;
inline constexpr std::string_view kLockBusyText =
    "Another operation owns this destination: lock acquisition failed because the operation would block";
inline constexpr std::string_view kLockFailedText =
    "Another operation owns this destination: lock acquisition failed due to I/O error";
inline constexpr std::string_view kForeignExclusionText =
    "The held operation exclusion belongs to a different state directory.";
inline constexpr std::string_view kInventoryChangedOutsideText = "Owned inventory changed outside this queue.";
inline constexpr std::string_view kHeldObservationChangedText = "Metadata changed during held observation.";
inline constexpr std::string_view kCancelledText =
    "Operation cancelled; recover the preserved transaction before retrying.";

// An exclusive byte-range lock over the whole of a ".orvane-operation-lock" file; closing the
// handle releases it. The file stays.
struct OperationLock {
  platform::FileHandle handle;
};

Result<OperationLock> acquire_operation_lock(const platform::FileHandle& directory);

// The state directory as a queue holds it.
struct OperationExclusion {
  Identity identity;
  std::string path;
  std::string canonical_path;
  OperationLock lock;
  platform::FileHandle handle;  // the state directory handle the executors use
};

Result<void> check_operation_exclusion(const platform::Machine& machine, const OperationExclusion& exclusion,
                                       const transaction::DestinationWitness& state_witness);

// 16 random bytes as 32 lowercase hex digits.
std::string new_operation_id(const RandomSource& random = system_random_source());

struct OwnedInventoryRead {
  std::optional<std::string> bytes;
  std::optional<Identity> identity;
  std::vector<platform::FileHandle> handles;  // the open snapshot, when it exists
};

Result<OwnedInventoryRead> read_owned_inventory(const platform::FileHandle& state_directory);
Result<void> check_owned_inventory_unchanged(const OwnedInventoryRead& earlier,
                                             const platform::FileHandle& state_directory);
// The records of raw snapshot bytes; no bytes is the empty snapshot.
Result<std::vector<inventory::RecordInput>> decode_inventory_snapshot(std::optional<std::string_view> bytes);

struct HeldInventory {
  std::string bytes;
  platform::FileHandle handle;  // open for reading and deletion
  Evidence evidence;
};
// None when the snapshot does not exist. Up to two links: the published snapshot shares its
// file with its stage until cleanup.
Result<std::optional<HeldInventory>> observe_held_inventory(const platform::FileHandle& state_directory);

// The comparison key of an absolute Windows path recorded by the manager.
Result<std::string> check_recorded_path(std::string_view path);

// Receives the app id and a phase word.
using StatusCallback = std::function<void(std::string_view app, std::string_view phase)>;

// The open journal of a portable transaction with the records written since `Prepared`.
struct JournalContext {
  transaction::JournalWriter& journal;
  std::string app;
  StatusCallback status;
  std::vector<transaction::Event>& events;
};

// Appends, then reports the phase word, then keeps the event; a failed append does neither.
Result<void> record_transaction_event(JournalContext& context, transaction::Event event);

Result<void> operation_cancelled_error(const CancelCheck& cancel);

// The debug form of a request error is the catalog's.
using errors::request_error_text;

}  // namespace orvane::transaction

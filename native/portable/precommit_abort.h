#pragma once
// Undoing a portable transaction that failed after its pending marker was published but
// before anything of the installation changed: once the held handles, the journal and the
// state directory prove that the transaction is still this operation's own and has not begun
// to commit, the marker alone is deleted, so the next operation is admitted again. The
// journal, the transaction folder and the marker's stage stay; nothing is written.

#include <string>
#include <string_view>

#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "native/transaction/header.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::portable {

namespace sentences {
inline constexpr std::string_view kPrecommitOwnership = "Precommit ownership changed; preserve recovery material.";
inline constexpr std::string_view kMissingPrecommitHeader = "Missing own precommit header.";
inline constexpr std::string_view kPrecommitAmbiguous =
    "Precommit journal is ambiguous or has begun committing; preserve recovery material.";
inline constexpr std::string_view kAbortInventoryChanged = "Inventory changed; refusing precommit abort.";
inline constexpr std::string_view kPendingOwnership = "Pending ownership changed; refusing precommit abort.";
inline constexpr std::string_view kPendingIdentity = "Pending identity changed before abort.";
inline constexpr std::string_view kPendingRemains = "Pending marker remains after abort.";
}  // namespace sentences

// The unsuccessful end of an aborted transaction: its first failure and the operation's
// inventory observation, unchanged, which the queue keeps as its cursor.
struct PrecommitOutcome {
  bool cancelled = false;
  std::string message;
  transaction::OwnedInventoryRead inventory;
};

struct PrecommitAbort {
  transaction::PortableOperation operation;                 // taken over
  const transaction::OperationExclusion& exclusion;         // the queue's lock and state directory
  const platform::FileHandle& anchor;          // the destination's nearest existing folder
  const platform::FileHandle& transaction_dir;
  const transaction::Header& header;
  const transaction::Evidence& proof;                       // the marker stage as written
  platform::FileHandle marker;                 // taken over; closed on every path
  std::string message;                         // the failure being undone
  bool cancelled = false;
};

Result<PrecommitOutcome> abort_precommit(const platform::Machine& machine, PrecommitAbort abort);

}  // namespace orvane::portable

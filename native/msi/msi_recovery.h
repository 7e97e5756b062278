#pragma once
// What follows an interrupted MSI transaction: the journal's sequence rule, the queue's probe
// for a pending pointer, the recovery that clears, finishes or keeps the transaction for
// inspection (it never starts an installer and appends nothing itself), the budgeted runtime
// check, and the owned executable's path through the ownership receipt.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "native/msi/msi_commit.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/webview2_pins.h"
#include "native/transaction/intent.h"
#include "native/transaction/msi_steps.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/registry.h"

namespace orvane::msi {

inline constexpr std::string_view kInvalidSequenceText = "The MSI journal contains an invalid transaction sequence.";
inline constexpr std::string_view kRecoveryDirectoryChangedText = "The selected MSI recovery directory changed.";
inline constexpr std::string_view kRecoveryBudgetText = "MSI recovery exceeds the handle budget.";
inline constexpr std::string_view kInspectionText =
    "A previous native installer transaction requires inspection. Its durable journal is retained; no installer was "
    "replayed.";
inline constexpr std::string_view kRestartForRuntimeText =
    "Restart Windows and recheck the pending WebView2 prerequisite before retrying.";
inline constexpr std::string_view kBackupChangedBeforePublicationText =
    "The preserved MSI backup changed before recovery publication.";
inline constexpr std::string_view kBackupChangedBeforeCleanupText =
    "The preserved MSI backup changed before pending cleanup.";
inline constexpr std::string_view kRollbackBackupChangedText = "The rollback backup changed.";
inline constexpr std::string_view kFailedSnapshotDiffersText =
    "Inventory differs from the failed MSI transaction's original snapshot.";
inline constexpr std::string_view kOwnedLocationUnresolvedText = "The MSI owned location is unresolved.";
inline constexpr std::string_view kMissingOwnedRootText = "Missing owned MSI root.";

// What recovery reads besides the state directory: the disk, the registry and the runtime pins.
struct MsiRecoveryHost {
  const platform::Machine& machine;
  const platform::Registry& registry;
  const WebView2Pins& pins;
  DurableWriteHook hook;  // empty in the product
};

// The state directory as the queue holds it.
struct HeldStateDirectory {
  const platform::FileHandle& handle;
  std::string_view path;
};

Result<void> validate_msi_journal_sequence(const transaction::Intent& pointer,
                                           std::span<const transaction::Step> steps);

// `queue_handles`: the handles the queue already holds.
Result<void> probe_pending_msi_transaction(const MsiRecoveryHost& host, HeldStateDirectory state,
                                           std::uint64_t queue_handles);

Result<void> recover_pending_msi_transaction(const MsiRecoveryHost& host, HeldStateDirectory state,
                                             const MsiCoordination& coordination);

Result<bool> verify_runtime_within_budget(const MsiRecoveryHost& host, const MsiCoordination& coordination);

Result<std::string> resolve_owned_msi_root(const platform::Machine& machine, std::string_view state_directory,
                                           const inventory::RecordInput& record);

}  // namespace orvane::msi

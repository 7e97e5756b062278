#pragma once
// The per-user coordination folder that serialises every MSI transaction and recovery of one
// Windows account, whichever state directory it uses (it holds nothing but the operation
// lock), its share of the 512-handle budget, and the files an MSI transaction keeps in the
// state directory: their names, the removal of the pending pointer only while it is still
// the recorded file, and the re-check of the executable backup.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "native/msi/byte_source.h"
#include "native/transaction/state.h"
#include "native/transaction/destination_witness.h"
#include "native/transaction/evidence.h"
#include "native/transaction/intent.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::msi {

inline constexpr std::string_view kMissingCoordinationText = "Missing current-user coordination directory.";
inline constexpr std::string_view kCoordinationBudgetText = "AI coordination exceeds the 512-handle budget.";
inline constexpr std::string_view kCoordinationExhaustedText = "AI coordination exhausted the handle budget.";
inline constexpr std::string_view kHeldPointerChangedText = "The held MSI pending pointer changed.";
inline constexpr std::string_view kPointerChangedText = "The MSI pending pointer changed.";

inline constexpr std::uint64_t kOperationHandleBudget = 512;
// Below LocalAppData: "Orvane", then one piece whose "/" Windows reads as a separator.
inline constexpr std::string_view kCoordinationFolder = "Orvane";
inline constexpr std::string_view kCoordinationPiece = "coordination/ai-msi";

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;

// The handles a witness keeps open: its held ancestors and the nearest existing directory.
std::uint64_t witness_held_handles(const transaction::DestinationWitness& witness);
// Its held ancestors alone.
std::uint64_t witness_ancestor_handles(const transaction::DestinationWitness& witness);

// Held for one MSI transaction or recovery; dropping it releases the lock.
struct MsiCoordination {
  SharedWitness witness;
  platform::FileHandle directory;
  transaction::OperationLock lock;
  std::uint64_t handles_in_use = 0;
};

// LocalAppData\Orvane\coordination/ai-msi, as text.
Result<std::string> coordination_path(const platform::Machine& machine);

// `handles_in_use`: the handles the caller already holds.
Result<MsiCoordination> open_msi_coordination_dir(const platform::Machine& machine, std::uint64_t handles_in_use);
Result<void> recheck_coordination_dir(const platform::Machine& machine, const MsiCoordination& coordination);
// Handles left while the folder is held.
Result<std::uint64_t> remaining_coordination_budget(std::uint64_t witness_handles, std::uint64_t handles_in_use);

// Transaction files in the state directory, named by the transaction id (or the receipt's
// generation).
using transaction::kPendingPointerName;
using transaction::msi_journal_name;
using transaction::receipt_file_name;
std::string msi_backup_name(std::string_view id);
std::string msi_inventory_stage_name(std::string_view id);
std::string msi_log_name(std::string_view id);

// Removes ".orvane-ai-pending.json" only when the handle held since it was observed and a
// fresh open by name both still show `recorded`. The held handle is closed either way.
Result<void> remove_msi_pending_pointer(const platform::FileHandle& state_directory,
                                        const transaction::Evidence& recorded, platform::FileHandle held);

// Reopens the intent's backup and proves it is the recorded file; the handle stays open so
// that later observations read the same file.
Result<platform::FileHandle> check_msi_backup(const platform::FileHandle& state_directory,
                                              const transaction::Intent& intent,
                                              const transaction::Evidence& recorded);

}  // namespace orvane::msi

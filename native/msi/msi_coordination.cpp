/*
 * Pins and locks the folder that holds the MSI transaction state, and counts the handles this
 * takes from the operation's fixed budget. Opening checks the budget, pins the path with a
 * witness, reopens the folder from that witness, takes the lock and rechecks the witness last. The
 * other functions build the names of a transaction's files, and reopen or delete such files only
 * when they match recorded evidence.
 */
#include "native/msi/msi_coordination.h"

#include "native/core/try.h"
#include "native/core/utf8.h"
#include "native/msi/msi_internal.h"
#include "native/transaction/budgets.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "native/transaction/staging.h"
#include "platform/known_folders.h"
#include "platform/windows_path.h"

namespace orvane::msi {
namespace {


// The first two figures enter the check made before opening; kHeldReserve enters the one made for
// handles already held.
constexpr std::uint64_t kOpeningReserve = 4;
constexpr std::uint64_t kHandlesPerAncestor = 2;
constexpr std::uint64_t kHeldReserve = 3;
// This is 4 GiB, one more than 32 bits can hold, so the limit has to stay a 64-bit value.
constexpr std::uint64_t kBackupByteLimit = 4'294'967'296;

// The path itself and each parent down to the drive or share root.
std::uint64_t ancestor_count(std::string_view path) {
  // C:\A\B has two components and gives 3 with the drive root. A path that does not parse gives 0,
  // and the budget check then counts only the fixed reserve.
  auto parsed = platform::parse_windows_path(path);
  return parsed ? parsed->components.size() + 1 : 0;
}

}  // namespace

std::uint64_t witness_held_handles(const transaction::DestinationWitness& witness) {
  return witness_ancestor_handles(witness) + 1;
}

std::uint64_t witness_ancestor_handles(const transaction::DestinationWitness& witness) {
  return witness.held_ancestors.size();
}

Result<std::string> coordination_path(const platform::Machine& machine) {
  auto local = platform::known_folder(machine, platform::KnownFolder::LocalAppData);
  // A folder path that is not valid UTF-8 gets the same sentence as one that cannot be found.
  if (!local || !is_valid_utf8(*local)) return fail(kMissingCoordinationText);
  return platform::join_windows_path(platform::join_windows_path(*local, kCoordinationFolder), kCoordinationPiece);
}

Result<MsiCoordination> open_msi_coordination_dir(const platform::Machine& machine, std::uint64_t handles_in_use) {
  const std::string path = ORVANE_TRY(coordination_path(machine));
  const std::uint64_t n = ancestor_count(path);
  std::uint64_t needed = 0;
  // Checked before anything is opened. A path with 5 levels needs 4 + 2 * 5 = 14 handles on top of
  // those in use. An overflowing sum counts as over budget instead of wrapping to a small number.
  if (__builtin_add_overflow(handles_in_use, kOpeningReserve + kHandlesPerAncestor * n, &needed) ||
      needed > kOperationHandleBudget) {
    return fail(kCoordinationBudgetText);
  }
  MsiCoordination held;
  held.handles_in_use = handles_in_use;
  held.witness = std::make_shared<const transaction::DestinationWitness>(
      ORVANE_TRY(transaction::pin_destination_witnesses(machine, path, handles_in_use + kOpeningReserve)));
  // The folder is reopened from the witness and the lock is taken through that handle, so both
  // belong to the pinned folder. The recheck comes last to catch a change made while these steps
  // ran.
  held.directory = ORVANE_TRY(transaction::reopen_directory_capability(machine, *held.witness));
  held.lock = ORVANE_TRY(transaction::acquire_operation_lock(held.directory));
  ORVANE_TRY_VOID(recheck_coordination_dir(machine, held));
  return held;
}

Result<void> recheck_coordination_dir(const platform::Machine& machine, const MsiCoordination& coordination) {
  if (auto checked = transaction::recheck_destination_witness(machine, *coordination.witness); !checked) {
    return tl::make_unexpected(transaction::io_error_message(std::move(checked).error()));
  }
  return {};
}

// With 6 witness handles and 10 in use, 6 + 10 + 3 = 19 are taken and the rest of the budget is
// returned. Using it up exactly gives 0, not a failure.
Result<std::uint64_t> remaining_coordination_budget(std::uint64_t witness_handles, std::uint64_t handles_in_use) {
  std::uint64_t used = 0;
  if (__builtin_add_overflow(witness_handles, handles_in_use, &used) ||
      __builtin_add_overflow(used, kHeldReserve, &used) || used > kOperationHandleBudget) {
    return fail(kCoordinationExhaustedText);
  }
  return kOperationHandleBudget - used;
}

// The names depend on the id alone, so a later run with the same intent arrives at the same files.
std::string msi_backup_name(std::string_view id) { return ".orvane-ai-" + std::string(id) + ".backup"; }
std::string msi_inventory_stage_name(std::string_view id) { return ".orvane-ai-" + std::string(id) + ".inventory"; }
std::string msi_log_name(std::string_view id) { return ".orvane-ai-" + std::string(id) + ".msi.log"; }

// Takes over the caller's handle and closes it before opening the pointer for deletion. In that
// gap the name could come to mean another file, so the evidence is compared again on the fresh
// handle, and the delete goes through that handle.
Result<void> remove_msi_pending_pointer(const platform::FileHandle& state_directory,
                                        const transaction::Evidence& recorded, platform::FileHandle held) {
  const auto observed = ORVANE_TRY(transaction::observe_file(held, transaction::byte_limit::metadata, 1));
  if (observed != recorded) return fail(kHeldPointerChangedText);
  held.close();
  const platform::FileHandle fresh =
      ORVANE_TRY(transaction::open_file_for_delete_at(state_directory, kPendingPointerName, 1));
  const auto again = ORVANE_TRY(transaction::observe_file(fresh, transaction::byte_limit::metadata, 1));
  if (again != recorded) return fail(kPointerChangedText);
  ORVANE_TRY_VOID(transaction::delete_by_handle(fresh));
  return {};
}

// Returns the checked backup still open, so the caller can go on with that file without looking up
// its name again.
Result<platform::FileHandle> check_msi_backup(const platform::FileHandle& state_directory,
                                              const transaction::Intent& intent,
                                              const transaction::Evidence& recorded) {
  return transaction::reopen_stage_checked(state_directory, msi_backup_name(intent.id), recorded, kBackupByteLimit);
}

}  // namespace orvane::msi

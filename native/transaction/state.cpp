/*
 * Guards an operation on the state directory: a lock file turns away a second owner, an exclusion
 * is compared with a rechecked destination, and the inventory snapshot is read, held and compared.
 * read_owned_inventory gives the bytes, identity and open handle of the snapshot, and
 * check_owned_inventory_unchanged later sets the first two against a fresh read. An absent
 * snapshot is a valid state for these readers, not a failure. Journal events are appended before
 * they are shown or remembered.
 */
#include "native/transaction/state.h"

#include <array>

#include "native/core/hex.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory/inventory_error.h"
#include "native/inventory_store/path_rules.h"
#include "native/inventory_store/snapshot.h"
#include "native/transaction/portable_internal.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"

namespace orvane::transaction {
namespace {


using transaction::byte_limit::metadata;

// Brings an IoResult into a Result by keeping only the message of its error. The void case needs
// its own branch because there is no value to move out.
template <class T>
Result<T> text_of(transaction::IoResult<T> result) {
  if (!result) return tl::make_unexpected(transaction::io_error_message(std::move(result.error())));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*result);
  }
}

// The lock file is opened for reading and writing and shared for both, so that a second
// owner gets as far as the lock and meets its conflict: an open that shared less would refuse
// the second owner with a sharing violation on Windows, and the busy answer would be lost. No
// one may delete or rename it while it is held.
Result<platform::FileHandle> open_lock_file(const platform::FileHandle& directory, bool create_new) {
  transaction::ConfinedOpenRequest request;
  request.read = true;
  request.write = true;
  request.create_new = create_new;
  request.share_mode = platform::file_share::read | platform::file_share::write;
  auto file = transaction::confined_open(directory, kOperationLockName, request);
  if (!file) return fail(transaction::io_failure(file.error()));
  ORVANE_TRY_VOID(transaction::check_regular_file(*file, 1));
  return std::move(*file);
}

}  // namespace

Result<OperationLock> acquire_operation_lock(const platform::FileHandle& directory) {
  auto info = platform::stat_at(directory, kOperationLockName, false);
  // Only a not-found code counts as absence and leads to a create; any other stat failure ends the
  // call, since it does not tell whether the file exists.
  if (!info && !transaction::is_not_found_code(info.error().code)) {
    return fail(transaction::io_failure(info.error()));
  }
  // Created by another process in between: the create fails and that error is shown.
  platform::FileHandle file = ORVANE_TRY(open_lock_file(directory, !info));
  if (auto locked = file.lock_exclusive(0, UINT64_MAX); !locked) {
    file.close();
    return fail(locked.error().code == platform::win32::lock_violation ? kLockBusyText : kLockFailedText);
  }
  return OperationLock{std::move(file)};
}

Result<void> check_operation_exclusion(const platform::Machine& machine, const OperationExclusion& exclusion,
                                       const transaction::DestinationWitness& witness) {
  ORVANE_TRY_VOID(text_of(transaction::recheck_destination_witness(machine, witness)));
  const auto& nearest = *witness.nearest_existing;
  // The exclusion must stand for the destination itself, so a witness that stopped at a parent,
  // with components still missing below it, cannot match.
  if (!witness.missing_components.empty() || !transaction::same_windows_path(exclusion.path, witness.destination) ||
      !transaction::same_windows_path(exclusion.canonical_path, nearest.canonical_path)) {
    return fail(kForeignExclusionText);
  }
  auto duplicate = exclusion.handle.duplicate();
  if (!duplicate) return fail(transaction::io_failure(duplicate.error()));
  auto final_path = platform::final_path(machine, *duplicate);
  if (!final_path) return fail(transaction::io_failure(final_path.error()));
  // The path is asked of the handle again, because a directory renamed since then keeps its handle
  // while its path changes.
  if (!transaction::same_windows_path(*final_path, exclusion.canonical_path) ||
      nearest.identity.file != exclusion.identity.file || nearest.identity.volume != exclusion.identity.volume) {
    return fail(kForeignExclusionText);
  }
  // The recorded identities agree by now; this compares them with the file the handle really
  // reaches.
  const Identity held = ORVANE_TRY(transaction::handle_identity(exclusion.handle));
  if (held != exclusion.identity) return fail(kForeignExclusionText);
  return {};
}

std::string new_operation_id(const RandomSource& random) {
  std::array<std::uint8_t, 16> bytes{};
  random(bytes);
  return to_hex(bytes);
}

Result<OwnedInventoryRead> read_owned_inventory(const platform::FileHandle& state_directory) {
  auto file = ORVANE_TRY(transaction::open_existing_file_at(state_directory, kSnapshotName, false));
  OwnedInventoryRead read;
  // Still a success: the result without a handle tells the caller that there is no snapshot.
  if (!file) return read;
  std::string bytes = ORVANE_TRY(transaction::read_held_file_bounded(*file, metadata, 1));
  // Decoded only to prove it is a snapshot; the records are not kept.
  if (auto decoded = inventory::decode_inventory(bytes); !decoded) return fail(inventory::inventory_failure(decoded.error()));
  read.identity = ORVANE_TRY(transaction::file_identity(*file));
  read.bytes = std::move(bytes);
  read.handles.push_back(std::move(*file));
  return read;
}

Result<void> check_owned_inventory_unchanged(const OwnedInventoryRead& earlier,
                                             const platform::FileHandle& state_directory) {
  OwnedInventoryRead now = ORVANE_TRY(read_owned_inventory(state_directory));
  // The second read serves the comparison only, so its handle is given up at once; the earlier
  // read keeps its own.
  now.handles.clear();
  // Identity counts as well as bytes: a file replaced by another with equal content is reported as
  // changed.
  if (now.bytes != earlier.bytes || now.identity != earlier.identity) return fail(kInventoryChangedOutsideText);
  return {};
}

Result<std::vector<inventory::RecordInput>> decode_inventory_snapshot(std::optional<std::string_view> bytes) {
  if (!bytes) {
    // Absent bytes give a validated empty list. Text that is present but empty is not absence and
    // goes to the decoder below.
    auto empty = inventory::validate_inventory_records({});
    if (!empty) return fail(inventory::inventory_failure(empty.error()));
    return std::move(*empty);
  }
  auto decoded = inventory::decode_inventory(*bytes);
  if (!decoded) return fail(inventory::inventory_failure(decoded.error()));
  return std::move(decoded->records);
}

Result<std::optional<HeldInventory>> observe_held_inventory(const platform::FileHandle& state_directory) {
  auto info = platform::stat_at(state_directory, kSnapshotName, false);
  if (!info && transaction::is_not_found_code(info.error().code)) return std::optional<HeldInventory>();
  if (!info) return fail(transaction::io_failure(info.error()));
  platform::FileHandle file = ORVANE_TRY(transaction::open_file_for_delete_at(state_directory, kSnapshotName, 2));
  Evidence evidence = ORVANE_TRY(transaction::observe_file(file, metadata, 2));
  std::string bytes = ORVANE_TRY(transaction::read_held_file_bounded(file, metadata, 2));
  // The evidence and the bytes come from two separate calls on the file; the hash ties them
  // together, so the returned bytes are the ones the evidence describes.
  if (sha256_hex(bytes) != evidence.sha256) return fail(kHeldObservationChangedText);
  return std::optional<HeldInventory>(HeldInventory{std::move(bytes), std::move(file), std::move(evidence)});
}

Result<std::string> check_recorded_path(std::string_view path) {
  auto key = inventory::parse_inventory_path(path, Os::Windows, true);
  if (!key) return fail(inventory::inventory_failure(key.error()));
  return std::move(*key);
}

Result<void> record_transaction_event(JournalContext& context, transaction::Event event) {
  // Comes first so that a failed append leaves neither a status nor an entry in `events`.
  ORVANE_TRY_VOID(transaction::append_journal_event(context.journal, event));
  if (context.status) context.status(context.app, transaction::event_progress_name(event));
  // Comes last because the move gives `event` away, and the status call still reads it.
  context.events.push_back(std::move(event));
  return {};
}

Result<void> operation_cancelled_error(const CancelCheck& cancel) {
  // An unset check counts as not cancelled.
  if (cancel && cancel()) return fail(ErrorCode::Cancelled, kCancelledText);
  return {};
}

}  // namespace orvane::transaction

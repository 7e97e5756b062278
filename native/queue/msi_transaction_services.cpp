#include "native/queue/msi_transaction_services.h"

#include <utility>

#include "native/core/try.h"
#include "native/msi/msi_coordination.h"
#include "native/msi/msi_recovery.h"
#include "native/msi/msi_transaction.h"
#include "native/queue/operation_queue.h"
#include "native/transaction/io_error.h"

namespace orvane::queue {
namespace {

void add_witness(std::vector<SharedWitness>& into, const SharedWitness& witness) {
  if (witness) into.push_back(witness);
}

// What the transaction takes from the queue: the lock and cursor in place (a commit replaces
// the cursor), the destinations of the other items and the preserved data as the witnesses
// to re-check, every planned witness for the handle count.
msi::MsiQueueHold hold_of(OperationQueue& queue) {
  msi::MsiQueueHold hold;
  hold.exclusion = queue.exclusion ? &*queue.exclusion : nullptr;
  hold.state_witness = queue.state_witness;
  hold.inventory_cursor = &queue.inventory_cursor;
  for (const auto& operation : queue.portable_operations) add_witness(hold.other_witnesses, operation.destination_witness);
  for (const auto& witness : queue.preserved_witnesses) add_witness(hold.other_witnesses, witness);
  for (const auto& target : queue.review.targets) {
    for (const auto& effect : target.effects) {
      add_witness(hold.planned_witnesses, effect.witness);
      for (const auto& extra : effect.extra_witnesses) add_witness(hold.planned_witnesses, extra);
    }
  }
  // Handles the queue keeps open besides its witnesses: the cursor's snapshot, the pinned files
  // of items still waiting and the archive provider's reserve; the folders execution created
  // are its namespace.
  std::uint64_t held = queue.archive_handle_reserve;
  if (queue.inventory_cursor) held += queue.inventory_cursor->handles.size();
  for (const auto& operation : queue.portable_operations) {
    held += operation.held_program_files.size() + operation.held_parent_directories.size() +
            operation.inventory_handles.size();
  }
  hold.held_handles = held;
  hold.namespace_handles = queue.created_directories.size();
  return hold;
}

}  // namespace

MsiTransactionServices::MsiTransactionServices(platform::Machine machine,
                                               std::shared_ptr<const platform::Registry> registry,
                                               msi::WebView2Pins pins, msi::InstallerSleep sleep,
                                               msi::DurableWriteHook hook)
    : machine_(std::move(machine)),
      registry_(std::move(registry)),
      pins_(std::move(pins)),
      sleep_(std::move(sleep)),
      hook_(std::move(hook)) {}

std::optional<std::string> MsiTransactionServices::probe_pending_msi_transaction(
    const transaction::HeldDirectory& state_directory, std::string_view state_path, std::uint64_t handles_in_use) {
  const msi::MsiRecoveryHost host{machine_, *registry_, pins_, hook_};
  auto probed = msi::probe_pending_msi_transaction(host, msi::HeldStateDirectory{state_directory.handle, state_path},
                                                   handles_in_use);
  if (!probed) return std::move(probed).error().message();
  return std::nullopt;
}

Result<msi::MsiOperation> MsiTransactionServices::validate_prepared_msi_operation(
    const msi::ReviewTarget& target, const std::optional<planning::CapturedContext>& context,
    std::span<const inventory::RecordInput> records) {
  return msi::validate_prepared_msi_operation(machine_, target, context, records);
}

msi::MsiTransactionResult MsiTransactionServices::run_msi_transaction(msi::MsiRun run) {
  OperationQueue& queue = run.queue;
  msi::MsiQueueHold hold = hold_of(queue);
  // The queue's own provider when it has one, else the caller's fallback.
  archive::ArchiveProvider* provider = queue.archive_provider ? queue.archive_provider.get() : &run.fallback_provider;
  const progress::ProgressSink sink = run.progress;
  const msi::MsiTransactionHost host{
      machine_,
      *registry_,
      pins_,
      [provider](const release::VerifiedPackage& pin, const CancelCheck& cancel) -> Result<std::string> {
        return provider->provide(pin, cancel);
      },
      run.source,
      run.cancel,
      [sink](std::string_view app, std::string_view phase) {
        if (sink) sink(progress::ProgressMessage{progress::ProgressMessage::Phase{std::string(app), std::string(phase)}});
      },
      sleep_,
      hook_};
  msi::MsiTransactionRecord record;
  record.unlaunched_marker = &run.pending_pointer_slot;
  msi::MsiTransactionResult result = msi::run_msi_transaction(run.operation, hold, host, record);
  // The journal's path stays reported exactly while the pending pointer does.
  run.transaction_path_slot = std::move(record.note);
  if (run.backup_copies_slot) {
    for (auto& copy : record.backup_copies) {
      run.backup_copies_slot->emplace_back(std::move(copy.original), std::move(copy.backup));
    }
  }
  return result;
}

Result<transaction::StepPhase> MsiTransactionServices::validate_msi_journal_sequence(
    const transaction::Intent& intent, std::span<const transaction::Step> steps) {
  ORVANE_TRY_VOID(msi::validate_msi_journal_sequence(intent, steps));
  return steps.back().phase();  // a valid journal starts with its intent, so it is never empty
}

Result<void> MsiTransactionServices::remove_msi_pending_pointer(const transaction::HeldDirectory& state_directory,
                                                                const transaction::Evidence& recorded,
                                                                platform::FileHandle pointer) {
  ORVANE_TRY_VOID(msi::remove_msi_pending_pointer(state_directory.handle, recorded, std::move(pointer)));
  if (hook_) hook_("delete");
  return {};
}

}  // namespace orvane::queue

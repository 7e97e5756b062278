/*
 * Takes a claimed review and checks that it still matches the disk before building the queue that
 * will run it. The main path fills one queue object in order: handle reserve, state directory
 * lock, pending-operation probes, inventory snapshot, settings and record comparison, uninstall
 * preparation, budgets, then one validated operation per target. Later steps read through
 * references into that object, so a member already filled must not be replaced midway. A failed
 * step returns its error and drops the queue built so far. The second entry point adds a conflict
 * check against preserved data.
 */
#include "native/queue/admission.h"

#include <map>
#include <set>
#include <utility>

#include "native/errors/review_errors.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/planning/review_record.h"
#include "native/transaction/budgets.h"
#include "native/portable/preserved_data.h"
#include "native/portable/prepared_validation.h"
#include "native/portable/result_text.h"
#include "native/transaction/state.h"
#include "native/queue/admission_helpers.h"
#include "native/queue/uninstall_admission.h"
#include "native/transaction/header.h"
#include "native/transaction/operations_fs.h"

namespace orvane::queue {
namespace {

namespace tx = transaction;
using planning::EffectCategory;
using planning::EffectKind;

// Two checks use this limit: the archive path counts only targets that are not uninstalls, and the
// later one counts all targets. The refusal text below spells out 32, so both must change
// together.
inline constexpr std::size_t kMaxQueueItems = 32;
inline constexpr std::uint64_t kNamespaceMetadataBytes = 262'144;
inline constexpr std::uint64_t kQueueFixedHandles = 4;

inline constexpr std::string_view kArchiveItemLimitText = "Archive provider item limit exceeded.";
inline constexpr std::string_view kStateMustExistText = "The manager state directory must already exist.";
inline constexpr std::string_view kRecoveryRequiredText =
    "An earlier operation requires recovery before a new operation.";
inline constexpr std::string_view kQueueItemLimitText = "Portable queue exceeds 32 items.";
inline constexpr std::string_view kNoContextText = "Prepared plan has no captured context.";
inline constexpr std::string_view kNamespaceOverflowText = "Namespace budget overflow.";
inline constexpr std::string_view kNamespaceLimitText = "Queue namespace metadata exceeds 256 KiB.";
inline constexpr std::string_view kUnsupportedQueueRecordText = "This queue requires a supported installation record.";

using Admitted = Result<OperationQueue>;


using detail::add;

// The multiplication is checked first because add only guards sums. With 4 root ancestors, 2
// items, 1 guard and 3 prefixes the reserve is 4 + 10 + 1 + 3 + 2 = 20.
std::optional<std::uint64_t> archive_reserve(const archive::ArchiveReserveCounts& counts, std::uint64_t items) {
  if (items > UINT64_MAX / 5) return std::nullopt;
  return add(add(add(add(counts.root_ancestors, 5 * items), counts.guards), counts.root_prefixes), 2);
}

bool is_program_effect(const planning::ObservedEffect& effect) {
  return effect.category == EffectCategory::ApplicationFiles && effect.kind != EffectKind::Container;
}

using detail::record_of;

// What the inventory says now about one app: the file's digest, the app's record pair and
// the byte length; nothing when there is no file.
struct Observation {
  std::string digest;
  std::optional<planning::RecordPair> record;
  std::uint64_t stamp = 0;
};

// A review made with no inventory file matches only while there is still none. With a file, the
// digest covers all of it, so a change to another app's record refuses this target too. An app
// without a record matches only a binding that has none either.
bool binding_matches(const std::optional<planning::RevisionBinding>& binding,
                     const std::optional<Observation>& now) {
  if (!now) return !binding.has_value();
  return binding && binding->snapshot_revision == now->digest && binding->record == now->record &&
         binding->snapshot_stamp == now->stamp;
}

portable::PreparedPortableTarget prepared_target(const planning::ReviewTarget& target) {
  portable::PreparedPortableTarget prepared{target.operation, target.app_id, {}};
  for (const auto& effect : target.effects) {
    prepared.effects.push_back({effect.effect, effect.witness, effect.extra_witnesses});
  }
  prepared.has_package_binding = target.package_binding.has_value();
  prepared.revision = target.revision;
  prepared.scope = target.scope;
  prepared.allow_downgrade = target.allow_downgrade;
  return prepared;
}

}  // namespace

std::string queue_handle_budget_error() { return std::string(kQueueHandleBudgetText); }

Admitted admit_operation_queue(const QueueServices& services, AdmissionRequest request) {
  const platform::Machine& machine = services.machine;
  OperationQueue queue;
  queue.review = std::move(request.claim.review);
  queue.active_slot.emplace(std::move(request.claim.slot));
  queue.system_directory = std::move(request.system_directory);
  queue.state_witness = std::move(request.state_witness);
  const auto& targets = queue.review.targets;

  // The archive path's limit comes before anything on disk is touched.
  if (request.archive_provider) {
    std::uint64_t items = 0;
    for (const auto& target : targets) {
      if (target.operation.kind() != OperationKind::Uninstall) ++items;
    }
    if (items > kMaxQueueItems) return fail(kArchiveItemLimitText);
    const auto reserve = archive_reserve(request.archive_provider->reserve_counts(), items);
    if (!reserve) return fail(kQueueHandleBudgetText);
    queue.archive_handle_reserve = *reserve;
    queue.archive_provider = std::move(request.archive_provider);
  }
  if (!queue.state_witness) return fail(kMissingStateWitnessText);
  const tx::DestinationWitness& state = *queue.state_witness;
  const std::uint64_t review_handles = planning::distinct_witness_handles(targets).size();
  // With nothing missing, the nearest existing directory is the state directory itself, so its
  // canonical path can stand for it below.
  if (!state.missing_components.empty()) return fail(kStateMustExistText);

  platform::FileHandle state_handle = ORVANE_TRY(tx::reopen_directory_capability(machine, state));
  const tx::Identity state_identity = ORVANE_TRY(tx::handle_identity(state_handle));
  transaction::OperationLock lock = ORVANE_TRY(transaction::acquire_operation_lock(state_handle));
  // The witness is compared again under the lock, since the directory could have changed between
  // reopening it and getting the lock.
  ORVANE_TRY_VOID(portable::io_text(tx::recheck_destination_witness(machine, state)));

  tx::HeldDirectory held{state.destination, state.nearest_existing->canonical_path, state_identity,
                         std::move(state_handle)};
  // Both probes run under the lock and before the inventory is read, so an unfinished operation is
  // reported as such and not as a changed record.
  if (auto refused = services.msi.probe_pending_msi_transaction(held, state.destination, review_handles)) {
    return fail(*refused);
  }
  if (ORVANE_TRY(tx::probe_pending_marker(held.handle))) return fail(kRecoveryRequiredText);

  // The queue takes over the directory handle and the lock, so execution later works under the
  // same exclusion that admission checked.
  queue.exclusion.emplace(transaction::OperationExclusion{std::move(held.identity), std::move(held.path),
                                                       std::move(held.canonical_path), std::move(lock),
                                                       std::move(held.handle)});
  queue.inventory_cursor = ORVANE_TRY(transaction::read_owned_inventory(queue.exclusion->handle));
  const std::optional<std::string>& bytes = queue.inventory_cursor->bytes;

  if (targets.size() > kMaxQueueItems) return fail(kQueueItemLimitText);
  if (!queue.review.context) return fail(kNoContextText);
  const std::vector<inventory::RecordInput> records = ORVANE_TRY(transaction::decode_inventory_snapshot(
      bytes ? std::optional<std::string_view>(*bytes) : std::nullopt));

  if (queue.review.settings != request.settings || queue.review.settings_tag != request.settings_tag) {
    return fail(errors::review_failure(errors::ReviewError::OptionsChanged));
  }
  const std::string_view records_changed = errors::review_error_text(errors::ReviewError::PriorInstallationChanged);
  std::set<std::string> apps;
  for (const auto& target : targets) apps.insert(target.app_id);
  // Two targets for one app collapse in the set, for example 3 targets giving 2 ids, and are
  // refused. This also keeps msi_operation from being filled twice below.
  if (apps.size() != targets.size()) return fail(records_changed);
  const std::string digest = bytes ? sha256_hex(*bytes) : std::string();
  for (const auto& target : targets) {
    std::optional<Observation> now;
    if (bytes) {
      now.emplace(Observation{digest, std::nullopt, bytes->size()});
      if (const auto* record = record_of(records, target.app_id)) {
        now->record = planning::RecordPair{record->record_id, record->generation};
      }
    }
    if (!binding_matches(target.revision, now)) return fail(records_changed);
  }

  queue.preserved_witnesses = ORVANE_TRY(prepare_uninstall(machine, queue, records));

  // The directories the queue may create, and the text it keeps of them.
  std::set<std::string> namespace_paths;
  std::optional<std::uint64_t> namespace_bytes = 0;
  for (const auto& target : targets) {
    for (const auto& effect : target.effects) {
      if (!is_program_effect(effect)) continue;
      if (!effect.witness) return fail(portable::sentences::kNoNativeEvidence);
      for (auto& [path, canonical] : created_directory_paths(*effect.witness)) {
        // Both sizes are read before the insert moves path away. A directory shared by two effects
        // counts once: with a 20-byte path and a 24-byte canonical form the total grows by 44, not
        // 88.
        const std::size_t canonical_size = canonical.size();
        const std::size_t path_size = path.size();
        if (!namespace_paths.insert(std::move(path)).second) continue;
        namespace_bytes = add(add(namespace_bytes, path_size), canonical_size);
        if (!namespace_bytes) return fail(kNamespaceOverflowText);
      }
    }
  }
  if (*namespace_bytes > kNamespaceMetadataBytes) return fail(kNamespaceLimitText);

  std::optional<std::uint64_t> recorded = 0;
  for (const auto& record : records) {
    const auto* files = record.installation.as_filesystem();
    if (!files || !apps.contains(record.app_id)) continue;
    std::set<std::string> keys;
    for (const auto& entry : files->entries) {
      if (entry.kind() != inventory::EntryInput::Kind::File) continue;
      // Each file counts once as an entry, and each distinct key within its record counts once
      // more: 3 files with 2 distinct keys add 5.
      keys.insert(ORVANE_TRY(transaction::namespace_key(entry.path())));
      recorded = add(recorded, 1);
    }
    recorded = add(recorded, keys.size());
    if (!recorded) return fail(kQueueHandleBudgetText);
  }

  for (const auto& target : targets) {
    // Within a target only the effect with the most prefixes counts, not their sum. With 5
    // recorded, 3 state ancestors, 2 new directories, 4 fixed handles and a largest prefix count
    // of 6, extra is 20.
    std::uint64_t largest = 0;
    for (const auto& effect : target.effects) {
      if (!is_program_effect(effect) || !effect.witness) continue;
      largest = std::max(largest, tx::destination_prefix_count(effect.witness->destination).value_or(0));
    }
    const auto extra =
        add(add(add(add(recorded, state.held_ancestors.size()), namespace_paths.size()), kQueueFixedHandles), largest);
    if (!extra) return fail(kQueueHandleBudgetText);
    // An app with no record leaves this at zero. A record that is not a file list is accepted only
    // for the installer package, where it counts as one.
    std::uint64_t owned = 0;
    if (const auto* record = record_of(records, target.app_id)) {
      if (const auto* files = record->installation.as_filesystem()) {
        owned = files->entries.size();
      } else if (target.app_id == kInstallerPackageApp) {
        owned = 1;
      } else {
        return fail(kUnsupportedQueueRecordText);
      }
    }
    ORVANE_TRY_VOID(transaction::check_handle_budget(*extra, owned, 0));
  }

  const std::optional<std::string_view> cursor_bytes =
      bytes ? std::optional<std::string_view>(*bytes) : std::nullopt;
  for (const auto& target : targets) {
    // Both conditions are needed: the installer-package app with another kind of artifact takes
    // the portable path. Portable operations keep the order of the targets, which is the order
    // they run in.
    if (target.app_id == kInstallerPackageApp && planning::target_artifact_identity(target).kind == PackageKind::Msi) {
      queue.msi_operation = ORVANE_TRY(services.msi.validate_prepared_msi_operation(target, queue.review.context, records));
      continue;
    }
    queue.portable_operations.push_back(ORVANE_TRY(portable::validate_prepared_portable_operation(
        machine, queue.state_witness, prepared_target(target), *queue.review.context, cursor_bytes)));
  }
  // The validations above worked from the snapshot, so a last comparison refuses a queue whose
  // inventory changed while it was being built.
  ORVANE_TRY_VOID(transaction::check_owned_inventory_unchanged(*queue.inventory_cursor, queue.exclusion->handle));
  return queue;
}

Admitted admit_checked_queue(const QueueServices& services, AdmissionRequest request) {
  OperationQueue queue = ORVANE_TRY(admit_operation_queue(services, std::move(request)));
  for (const auto& operation : queue.portable_operations) {
    // Each operation is checked against the preserved witnesses of the whole queue, which are
    // complete only after admission. A single conflict refuses the entire queue before any item
    // runs.
    ORVANE_TRY_VOID(portable::check_preserved_data_conflicts(services.machine, operation, queue.preserved_witnesses));
  }
  return queue;
}

}  // namespace orvane::queue

/*
 * Plans a confirmed target again from the current machine state and returns the new plan only if
 * it still agrees with what the target recorded. Checks on platform, account, snapshot revision
 * and effects come first. Then plan_portable_operation builds the operation, and its prior record
 * is compared with the revision, the program binding and the maintenance subject. Last, a map of
 * expected paths is built, and each prepared effect must strike out one entry until none is left.
 * revalidate_queued_program_leaf is a separate pass that compares the captured program files with
 * the disk once more.
 */
#include "native/portable/prepared_validation.h"

#include <map>
#include <tuple>

#include "native/errors/review_errors.h"
#include "native/core/sha256.h"
#include "native/core/try.h"
#include "native/inventory_store/path_rules.h"
#include "native/planning/context.h"
#include "native/planning/plan_rules.h"
#include "native/transaction/budgets.h"
#include "native/portable/operation_planning.h"
#include "native/portable/result_text.h"
#include "native/transaction/operations_fs.h"
#include "platform/windows_path.h"

namespace orvane::portable {
namespace {

namespace tx = transaction;
using planning::EffectCategory;
using planning::EffectKind;
using planning::PlanEffect;

// The action handed to the planner, and the effect kind that the target's program effect must
// carry to match it.
struct Derived {
  TransactionAction action;
  EffectKind program_kind;
};

Result<Derived> derive_action(const PreparedPortableTarget& target) {
  switch (target.operation.kind()) {
    case OperationKind::Install:
      return Derived{TransactionAction::Install, EffectKind::Create};
    case OperationKind::Update:
      // A permitted downgrade changes only the action; the program tree is still replaced, so the
      // expected effect kind stays the same.
      return Derived{target.allow_downgrade ? TransactionAction::Downgrade : TransactionAction::Update,
                     EffectKind::Replace};
    case OperationKind::Repair:
      if (target.allow_downgrade) return fail(sentences::kMaintenanceDowngrade);
      return Derived{TransactionAction::Repair, EffectKind::Replace};
    case OperationKind::Uninstall:
      if (target.allow_downgrade) return fail(sentences::kMaintenanceDowngrade);
      return Derived{TransactionAction::Uninstall, EffectKind::Remove};
  }
  // Reached only when the kind is none of the four cases above, so such a value is refused instead
  // of falling through without a result.
  return fail(sentences::kOtherExecutor);
}

EffectKind kind_of(const PlanEffect& effect) {
  return std::visit([](const auto& e) { return e.kind; }, effect.variant);
}
EffectCategory category_of(const PlanEffect& effect) {
  return std::visit([](const auto& e) { return e.category; }, effect.variant);
}

// The SID text of a file effect's user scope; none for the machine scope or a Unix uid.
const std::string* sid_text(const inventory::ScopeInput& scope) {
  const auto* user = scope.as_user();
  if (!user) return nullptr;
  const auto* sid = user->principal.as_windows_sid();
  return sid ? &sid->sid : nullptr;
}

using LayoutValue = std::tuple<inventory::InstallShape, EffectKind, EffectCategory>;

// Builds the revision in the form the target stores, so the two can be compared as whole values.
// Without inventory bytes there is no revision at all; with bytes but no prior record, the record
// pair stays empty. The stamp is the snapshot's length, so 420 bytes give 420.
std::optional<planning::RevisionBinding> recomputed_revision(std::optional<std::string_view> bytes,
                                                            const std::optional<inventory::RecordInput>& prior) {
  if (!bytes) return std::nullopt;
  planning::RevisionBinding binding;
  binding.snapshot_revision = sha256_hex(*bytes);
  if (prior) binding.record = planning::RecordPair{prior->record_id, prior->generation};
  binding.snapshot_stamp = bytes->size();
  return binding;
}

// Whether a captured program file is still as captured (absent, or with equal evidence); the
// handles are closed at once.
Result<bool> still_as_captured(const platform::FileHandle& root, std::string_view path,
                               const std::optional<transaction::Evidence>& captured) {
  auto parent = tx::open_parent_directory_at(root, path);
  if (!parent) {
    // A missing parent directory means the file is absent too, which matches only a capture that
    // also found it absent. A failure to open the parent for another reason is passed on, not read
    // as absence.
    if (ORVANE_TRY(transaction::parent_chain_missing(root, path))) return !captured.has_value();
    return fail(parent.error());
  }
  auto file = ORVANE_TRY(tx::open_existing_file_at(parent->handle, parent->leaf, false));
  if (!file) return !captured.has_value();
  const transaction::Evidence now = ORVANE_TRY(tx::observe_file(*file, kCaptureByteLimit, 1));
  // A file that exists now but was absent at capture counts as changed, as does one whose evidence
  // differs.
  return captured.has_value() && tx::evidence_eq(*captured, now);
}

}  // namespace

bool prepared_target_differs(const planning::MaintenanceSubject& subject, const inventory::RecordInput& record) {
  return subject.record_id != record.record_id || subject.generation != record.generation ||
         subject.artifact != record.artifact;
}

// Takes over state_witness and moves it into the new plan. The order matters: the effects are
// known to be files before the program effect is read as one, and the plan must exist before its
// prior record can be compared.
Result<transaction::PortableOperation> validate_prepared_portable_operation(const platform::Machine& machine,
                                                               transaction::SharedWitness state_witness,
                                                               const PreparedPortableTarget& target,
                                                               const planning::CapturedContext& context,
                                                               std::optional<std::string_view> inventory_bytes) {
  if (context.os != Os::Windows || context.arch != Arch::X64 || context.desktop_data || context.captured_sandbox ||
      target.has_package_binding) {
    return fail(sentences::kOtherExecutor);
  }
  auto current = planning::current_account_sid(machine);
  if (!current) return fail(errors::request_failure(current.error()));
  // The account is read from the machine now, and both the recorded actor and the target scope
  // must equal it. An absent scope compares unequal to a present one, so it fails here as well.
  if (context.actor != *current || target.scope != inventory::ScopeInput::user(*current)) {
    return fail(sentences::kActorOrScopeChanged);
  }
  const planning::PlannedOperation& operation = target.operation;
  // Without an artifact of its own, the operation is judged by the artifact recorded for its
  // maintenance subject.
  const PackageKind artifact_kind =
      operation.artifact() ? operation.artifact()->kind : operation.subject()->artifact.kind;
  if (artifact_kind != PackageKind::PortableZip) return fail(sentences::kBridgeLayout);
  if (auto checked = planning::check_snapshot_revision(operation, target.revision); !checked) {
    return fail(errors::review_failure(checked.error()));
  }
  const Derived derived = ORVANE_TRY(derive_action(target));

  // The program target is the one ApplicationFiles effect that is not a Container. The containing
  // folder shares that category, so it has to be skipped or it would count as a second program
  // target.
  const PreparedEffect* program = nullptr;
  for (const auto& prepared : target.effects) {
    if (category_of(prepared.effect) != EffectCategory::ApplicationFiles ||
        kind_of(prepared.effect) == EffectKind::Container) {
      continue;
    }
    if (program) return fail(sentences::kAmbiguousProgramTargets);
    program = &prepared;
  }
  if (!program) return fail(sentences::kNoProgramTarget);
  if (kind_of(program->effect) != derived.program_kind) return fail(sentences::kProgramEffectAction);

  for (const auto& prepared : target.effects) {
    if (!prepared.effect.as_file()) return fail(sentences::kRegistrationAdapter);
    // A witness is optional for effects in general, and those present are checked against the
    // machine again. The program effect must have one, which is tested further down before
    // planning uses it.
    if (prepared.witness) ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, *prepared.witness)));
    for (const auto& extra : prepared.extra_witnesses) {
      ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, *extra)));
    }
  }
  const PlanEffect::File& program_file = *program->effect.as_file();
  if (program_file.shape != inventory::InstallShape::Tree || !program_file.scope.as_user()) {
    return fail(sentences::kNonPortableTarget);
  }
  // Both sides are booleans, and equal values are the wrong combination. An install with a binding
  // gives true == true and fails; an update without one gives false == false and fails.
  if ((derived.action == TransactionAction::Install) == program_file.binding.has_value()) {
    return fail(sentences::kOwnershipAction);
  }
  if (!program->witness) return fail(sentences::kNoNativeEvidence);

  std::optional<release::VerifiedPackage> pin;
  // An uninstall passes no package to the planner, even if the operation carries an artifact.
  if (derived.action != TransactionAction::Uninstall && operation.artifact()) pin = *operation.artifact();
  transaction::PortableOperation planned = ORVANE_TRY(plan_portable_operation(machine, std::move(state_witness), program->witness,
                                                                 target.app_id, derived.action, std::move(pin),
                                                                 inventory_bytes));

  // A prior record can only come from an inventory snapshot, so having one without the bytes is a
  // contradiction.
  if (!inventory_bytes && planned.prior_record) return fail(sentences::kPriorInconsistent);
  // Both values are optional. Two absent revisions match, while a snapshot that has appeared or
  // vanished since the target was prepared does not.
  if (recomputed_revision(inventory_bytes, planned.prior_record) != target.revision) {
    return fail(sentences::kSnapshotChanged);
  }
  if (program_file.binding) {
    // The record id alone is not enough: a binding to generation 4 fails if the plan now finds
    // generation 5 under the same id.
    if (!planned.prior_record || planned.prior_record->record_id != program_file.binding->record_id ||
        planned.prior_record->generation != program_file.binding->generation) {
      return fail(sentences::kGenerationChanged);
    }
  }
  if (const auto* subject = operation.subject()) {
    if (!planned.prior_record || prepared_target_differs(*subject, *planned.prior_record)) {
      return fail(sentences::kSubjectChanged);
    }
  }

  // Expected effects by path comparison key. Each value holds the shape, kind and category that
  // the prepared effect at that path must have.
  std::map<std::string, LayoutValue> layout;
  const std::string root_text = ORVANE_TRY(tx::native_path_text(program_file.path));
  const auto parent = platform::windows_parent(root_text);
  if (!parent) return fail(sentences::kNoParentNamespace);
  const std::string parent_text = ORVANE_TRY(tx::native_path_text(*parent));
  // The parent folder's key is made with the last argument true. The loop over the effects passes
  // true for Container effects too; if the two disagreed, the folder's entry might not be found.
  layout.emplace(ORVANE_TRY(inventory_text(inventory::path_comparison_key(parent_text, Os::Windows, true))),
                 LayoutValue{inventory::InstallShape::Tree, EffectKind::Container, EffectCategory::ApplicationFiles});
  // Assigning lets the program root replace the parent's entry if their keys are equal, whereas
  // the preserved paths below may not replace anything.
  layout.insert_or_assign(ORVANE_TRY(transaction::check_recorded_path(program_file.path)),
                          LayoutValue{inventory::InstallShape::Tree, derived.program_kind,
                                      EffectCategory::ApplicationFiles});
  if (planned.prior_record) {
    for (const auto& preserved : planned.prior_record->preserved_data) {
      // emplace leaves an occupied key alone. A preserved path with the key of the parent folder,
      // the program root or an earlier preserved path is therefore reported as a conflict.
      const bool added =
          layout
              .emplace(ORVANE_TRY(transaction::check_recorded_path(preserved.path)),
                       LayoutValue{inventory::InstallShape::Tree, EffectKind::Keep, EffectCategory::UserData})
              .second;
      if (!added) return fail(sentences::kPreservationConflict);
    }
  }

  const auto* current_sid = current->as_windows_sid();
  if (!current_sid) return fail(sentences::kActorKind);
  // Matches the prepared effects one to one with the layout. With no preserved data and two
  // distinct keys, an install needs exactly the parent as Container and the root as Create.
  for (const auto& prepared : target.effects) {
    const auto* file = prepared.effect.as_file();
    if (!file || !file->scope.as_user()) return fail(sentences::kTargetDescriptor);
    const std::string text = ORVANE_TRY(tx::native_path_text(file->path));
    const std::string key = ORVANE_TRY(
        inventory_text(inventory::path_comparison_key(text, Os::Windows, file->kind == EffectKind::Container)));
    const std::string* sid = sid_text(file->scope);
    const auto entry = layout.find(key);
    if (!sid || *sid != current_sid->sid || entry == layout.end() ||
        entry->second != LayoutValue{file->shape, file->kind, file->category}) {
      return fail(sentences::kLayoutDiffers);
    }
    // Removing the entry makes a second effect for the same path fail the lookup, and leaves
    // behind just those paths that no effect covered.
    layout.erase(entry);
  }
  if (!layout.empty()) return fail(sentences::kLayoutOmitted);
  return planned;
}

// Needs a plan whose destination witness is set, as it is dereferenced at once. That witness is
// rechecked before the root is reopened from it, so the files are read below the directory that
// was captured.
Result<void> revalidate_queued_program_leaf(const platform::Machine& machine, const transaction::PortableOperation& operation) {
  const tx::DestinationWitness& destination = *operation.destination_witness;
  ORVANE_TRY_VOID(io_text(tx::recheck_destination_witness(machine, destination)));
  // With components of the destination still missing there is no root directory to open and no
  // program file to compare.
  if (!destination.missing_components.empty()) return {};
  platform::FileHandle root = ORVANE_TRY(tx::reopen_directory_capability(machine, destination));
  for (const auto& [path, captured] : operation.captured_program_files) {
    if (!ORVANE_TRY(still_as_captured(root, path, captured))) return fail(sentences::kLeafChanged);
  }
  return {};
}

}  // namespace orvane::portable

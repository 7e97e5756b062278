/*
 * Runs an ordered list of checks that turns a reviewed target into an MsiOperation and stops at
 * the first one that fails. The app, account, scope and snapshot are compared first; then the
 * app's inventory record is looked up, because the later effect checks compare against it. One
 * pass over the effects finds the single root folder and its witness, and a second pass judges the
 * effects against that witness and collects the product code. The operation is filled in only
 * after all the checks have passed, and no state is kept between calls.
 */
#include "native/msi/msi_admission.h"

#include <algorithm>

#include "native/core/ascii_case.h"
#include "native/errors/request_error.h"
#include "native/errors/review_errors.h"
#include "native/core/try.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_internal.h"
#include "native/msi/msi_verdicts.h"
#include "native/planning/context.h"
#include "native/planning/plan_rules.h"
#include "native/transaction/io_error.h"
#include "native/transaction/operations_fs.h"
#include "platform/windows_path.h"

namespace orvane::msi {
namespace {


using planning::EffectCategory;
using planning::EffectKind;
using planning::PlanEffect;

// Gives the one effect kind that the root folder and the product registration must carry for this
// action. Uninstall leaves the switch and takes the Remove after it, as would a value outside the
// four cases.
EffectKind root_kind(OperationKind action) {
  switch (action) {
    case OperationKind::Install: return EffectKind::Create;
    case OperationKind::Update:
    case OperationKind::Repair: return EffectKind::Replace;
    case OperationKind::Uninstall: break;
  }
  return EffectKind::Remove;
}

// Update is not counted as maintenance: it needs a recorded installation too, but it may carry
// downgrade permission.
bool is_maintenance(OperationKind action) {
  return action == OperationKind::Repair || action == OperationKind::Uninstall;
}

// Any shape other than SingleFile counts as a folder, so a shape added to the enum later would be
// treated as one.
bool is_directory(const PlanEffect::File& file) { return file.shape != inventory::InstallShape::SingleFile; }

// A maintenance subject differs from the owned record when its record id, generation or any
// artifact identity field does.
bool subject_differs(const planning::MaintenanceSubject& subject, const inventory::RecordInput& record) {
  return subject.record_id != record.record_id || subject.generation != record.generation ||
         !(subject.artifact == record.artifact);
}

// The result refers to one of the arguments and must not outlive them. Only presence is tested, so
// an override holding an empty string still wins over the default.
const std::optional<std::string>& effective(const std::optional<std::string>& override_value,
                                            const std::optional<std::string>& default_value) {
  return override_value ? override_value : default_value;
}

// Effects without a witness pass, and so do null entries among the extra ones; the root's own
// witness is demanded separately by the caller.
Result<void> recheck_witnesses(const platform::Machine& machine, const ObservedEffect& observed) {
  const auto recheck = [&](const SharedWitness& witness) -> Result<void> {
    if (auto checked = transaction::recheck_destination_witness(machine, *witness); !checked) {
      return tl::make_unexpected(transaction::io_error_message(std::move(checked).error()));
    }
    return {};
  };
  if (observed.witness) ORVANE_TRY_VOID(recheck(observed.witness));
  for (const auto& extra : observed.extra_witnesses) {
    if (extra) ORVANE_TRY_VOID(recheck(extra));
  }
  return {};
}

// The file effects an MSI install of the app may carry: kept user data, the root's parent
// left unchanged, and the root itself (folder, or its one executable).
Result<void> check_file_effect(const ObservedEffect& observed, const PlanEffect::File& file, EffectKind root,
                               const transaction::DestinationWitness& root_witness,
                               const inventory::RecordInput* recorded) {
  if (observed.category == EffectCategory::UserData && observed.kind == EffectKind::Keep) return {};
  if (observed.category == EffectCategory::ApplicationFiles && observed.kind == EffectKind::Container) {
    const auto parent = platform::windows_parent(root_witness.destination);
    if (!parent) return fail(kMissingParentText);
    if (transaction::same_windows_path(file.path, *parent)) return {};
    return fail(kUnsupportedFilesystemText);
  }
  if (observed.category == EffectCategory::ApplicationFiles && observed.kind == root) {
    // A folder effect must name the root itself, and a single file must be the executable directly
    // inside it. For the root D:\Apps\Tool the file has to be D:\Apps\Tool\belmuth.exe.
    const std::string expected = is_directory(file)
                                     ? root_witness.destination
                                     : platform::join_windows_path(root_witness.destination, kMsiExecutableName);
    if (!transaction::same_windows_path(file.path, expected)) return fail(kUnsupportedFilesystemText);
    // Binding and record must exist together or be absent together. An install has no record, so
    // its effect must be unbound; the other actions have one, so their effect must be bound to
    // that record's id and generation.
    const bool bound = file.binding ? recorded != nullptr && file.binding->record_id == recorded->record_id &&
                                          file.binding->generation == recorded->generation
                                    : recorded == nullptr;
    if (!bound) return fail(kUnsupportedFilesystemText);
    return {};
  }
  return fail(kUnsupportedFilesystemText);
}

Result<void> check_directory_binding(const planning::MsiDirectoryBinding& binding,
                                     const transaction::DestinationWitness& root_witness) {
  if (binding.property != kInstallDirProperty) return fail(kBindingChangedText);
  // Both directories pass through check_recorded_path, and its two results are then compared as
  // exact strings.
  const std::string bound = ORVANE_TRY(check_recorded_path(binding.effective_dir()));
  const std::string root_text = ORVANE_TRY(transaction::native_path_text(root_witness.destination));
  const std::string root = ORVANE_TRY(check_recorded_path(root_text));
  if (bound != root) return fail(kBindingChangedText);
  // The first scope value must resolve to "1": a default of "2" with an override of "1" passes, a
  // default of "1" with an override of "2" fails. The second must have neither override nor
  // default, and even an empty string there counts as set.
  const auto& scope = effective(binding.first_scope_override, binding.first_scope_default);
  if (!scope || *scope != "1") return fail(kBindingChangedText);
  if (effective(binding.second_scope_override, binding.second_scope_default)) return fail(kBindingChangedText);
  return {};
}

}  // namespace

Result<MsiOperation> validate_prepared_msi_operation(const platform::Machine& machine, const ReviewTarget& target,
                                                     const std::optional<planning::CapturedContext>& context,
                                                     std::span<const inventory::RecordInput> records) {
  const OperationKind action = target.operation.kind();
  const inventory::ArtifactIdentityInput artifact = target_artifact_identity(target);

  // 1-3: the request, the account, the scope.
  if (target.app_id != kMsiAppId || artifact.prerelease || (context && context->captured_sandbox)) {
    return fail(kReviewedOperationText);
  }
  auto account = planning::current_account_sid(machine);
  if (!account) return fail(errors::request_failure(account.error()));
  // A target without a captured context has no actor and is refused here. With one, the actor must
  // equal the account just read, so a plan captured for one account is not admitted under another.
  const std::optional<inventory::PrincipalInput> actor =
      context ? std::optional<inventory::PrincipalInput>(context->actor) : std::nullopt;
  if (!actor || !(*actor == *account)) return fail(kReviewedOperationText);
  if (!target.scope || !target.scope->is_machine()) return fail(kReviewedOperationText);

  // 4-7: the snapshot, maintenance rules, the recorded installation.
  if (auto revision = planning::check_snapshot_revision(target.operation, target.revision); !revision) {
    return fail(errors::review_failure(revision.error()));
  }
  if (is_maintenance(action) && target.allow_downgrade) return fail(kMaintenanceDowngradeText);
  // The first record of the app is used. The pointer leads into the caller's span, which is why
  // the finished operation takes a copy.
  const auto found = std::find_if(records.begin(), records.end(),
                                  [](const inventory::RecordInput& record) { return record.app_id == kMsiAppId; });
  const inventory::RecordInput* recorded = found == records.end() ? nullptr : &*found;
  // Install needs the record to be absent, the other actions need it present. An install without a
  // record compares true with true and passes; an update without one compares false with true and
  // fails. From here on `recorded` is null only for Install.
  if ((action == OperationKind::Install) != (recorded == nullptr)) return fail(kOwnedInstallationText);
  if (const auto* subject = target.operation.subject(); subject && subject_differs(*subject, *recorded)) {
    return fail(kSubjectChangedText);
  }

  // 8: exactly one installation root, witnessed.
  const EffectKind root = root_kind(action);
  const ObservedEffect* root_effect = nullptr;
  // Only folder effects are candidates. A single-file effect of the same kind is passed over here
  // and judged in the second pass against the folder found now, so the root must be known before
  // that pass starts.
  for (const auto& observed : target.effects) {
    const auto* file = observed.effect.as_file();
    if (file == nullptr || !is_directory(*file) || observed.category != EffectCategory::ApplicationFiles ||
        observed.kind != root) {
      continue;
    }
    if (root_effect != nullptr) return fail(kMultipleRootsText);
    root_effect = &observed;
  }
  if (root_effect == nullptr) return fail(kRootMissingText);
  if (!root_effect->witness) return fail(kRootWitnessText);
  const SharedWitness& root_witness = root_effect->witness;

  // 9: every effect, in review order.
  std::optional<std::string> product_code;
  for (const auto& observed : target.effects) {
    // Witnesses are rechecked before the effect is judged, so a changed destination is reported
    // ahead of an unsupported effect.
    ORVANE_TRY_VOID(recheck_witnesses(machine, observed));
    if (const auto* file = observed.effect.as_file()) {
      ORVANE_TRY_VOID(check_file_effect(observed, *file, root, *root_witness, recorded));
      continue;
    }
    const auto* registration = std::get_if<PlanEffect::PackageRegistration>(&observed.effect.variant);
    if (registration == nullptr) return fail(kUnsupportedExternalText);
    if (observed.category != EffectCategory::SystemRegistration || observed.kind != root) {
      return fail(kUnsupportedExternalText);
    }
    std::string code = ORVANE_TRY(parse_msi_product_code(registration->identity));
    const auto& expected = registration->registrations;
    // A code left by an earlier registration makes a second one fail. The single expected entry
    // must name the same product as the identity; case is ignored because the parsed code is upper
    // case and the key may not be.
    if (product_code || expected.size() != 1 || expected[0].namespace_ != kMsiProductNamespace ||
        !equals_ignoring_ascii_case(expected[0].key, code)) {
      return fail(kUnexpectedRegistrationText);
    }
    product_code = std::move(code);
  }

  // 10-12: the INSTALLDIR binding, the repaired release, the registration.
  if (target.package_binding) ORVANE_TRY_VOID(check_directory_binding(*target.package_binding, *root_witness));
  // The record can be dereferenced because the action is tested first, and a repair without a
  // record was refused above.
  if (action == OperationKind::Repair &&
      !(release::selected_artifact_identity(*target.operation.artifact()) == recorded->artifact)) {
    return fail(kRepairReleaseText);
  }
  // Reached when no effect was a package registration; an empty effect list has already failed for
  // want of a root.
  if (!product_code) return fail(kMissingRegistrationText);

  MsiOperation operation;
  operation.artifact = artifact;
  operation.product_code = std::move(*product_code);
  operation.actor = actor;
  if (const auto* selected = target.operation.artifact()) operation.target = *selected;
  if (recorded != nullptr) operation.recorded = *recorded;
  // The witness is shared rather than copied, so it stays alive with the operation even after the
  // target is gone.
  operation.root_witness = root_witness;
  operation.allow_downgrade = target.allow_downgrade;
  operation.action = action;
  return operation;
}

}  // namespace orvane::msi

#pragma once
// The checks between a confirmed review and the portable executor. At admission a prepared
// target must be exactly what this executor supports (a per-user portable ZIP whose effects
// are its folder, its root and its preserved user data); the operation is planned again and
// must still match what the review recorded. Right before execution every captured program
// file is observed again.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/planning/plan_records.h"
#include "native/transaction/portable_operation.h"
#include "native/transaction/state.h"
#include "platform/machine.h"

namespace orvane::portable {

namespace sentences {
inline constexpr std::string_view kOtherExecutor = "This prepared context requires a different qualified executor.";
inline constexpr std::string_view kActorOrScopeChanged = "Prepared actor or installation scope changed.";
inline constexpr std::string_view kBridgeLayout = "This bridge supports only the recorded Windows portable layout.";
inline constexpr std::string_view kMaintenanceDowngrade = "Maintenance cannot carry downgrade permission.";
inline constexpr std::string_view kNoProgramTarget = "Prepared operation has no program target.";
inline constexpr std::string_view kAmbiguousProgramTargets = "Prepared operation has ambiguous program targets.";
inline constexpr std::string_view kProgramEffectAction = "The program effect does not match the reviewed action.";
inline constexpr std::string_view kRegistrationAdapter =
    "Registration integrations require a separately qualified adapter.";
inline constexpr std::string_view kNonPortableTarget = "Registered and non-portable targets require another executor.";
inline constexpr std::string_view kOwnershipAction = "Program ownership does not match the explicit action.";
inline constexpr std::string_view kNoNativeEvidence = "Prepared program target has no native evidence.";
inline constexpr std::string_view kPriorInconsistent = "Prepared prior installation state is inconsistent.";
inline constexpr std::string_view kSnapshotChanged = "The prepared inventory snapshot changed.";
inline constexpr std::string_view kGenerationChanged = "The prepared ownership generation changed.";
inline constexpr std::string_view kSubjectChanged = "The recorded maintenance subject changed.";
inline constexpr std::string_view kNoParentNamespace = "Program root has no parent namespace.";
inline constexpr std::string_view kPreservationConflict = "Recorded preservation paths conflict with program effects.";
inline constexpr std::string_view kActorKind = "Unexpected portable actor kind.";
inline constexpr std::string_view kTargetDescriptor = "Unexpected target descriptor.";
inline constexpr std::string_view kLayoutDiffers = "Prepared effects differ from the complete recorded layout.";
inline constexpr std::string_view kLayoutOmitted = "Prepared effects omit part of the recorded layout.";
inline constexpr std::string_view kLeafChanged = "A queued program leaf changed after initial validation.";
}  // namespace sentences

// One planned effect of a prepared target with the witnesses captured for it.
struct PreparedEffect {
  planning::PlanEffect effect;
  transaction::SharedWitness witness;
  std::vector<transaction::SharedWitness> extra_witnesses;
};

// What the validation reads of one target of a sealed review (the queue fills it from the
// review's target).
struct PreparedPortableTarget {
  planning::PlannedOperation operation;
  std::string app_id;
  std::vector<PreparedEffect> effects;
  bool has_package_binding = false;
  std::optional<planning::RevisionBinding> revision;
  std::optional<inventory::ScopeInput> scope;
  bool allow_downgrade = false;
};

Result<transaction::PortableOperation> validate_prepared_portable_operation(const platform::Machine& machine,
                                                               transaction::SharedWitness state_witness,
                                                               const PreparedPortableTarget& target,
                                                               const planning::CapturedContext& context,
                                                               std::optional<std::string_view> inventory_bytes);

Result<void> revalidate_queued_program_leaf(const platform::Machine& machine, const transaction::PortableOperation& operation);

// True when the record id, the generation or any of the artifact's eleven fields differ.
bool prepared_target_differs(const planning::MaintenanceSubject& subject, const inventory::RecordInput& record);

}  // namespace orvane::portable

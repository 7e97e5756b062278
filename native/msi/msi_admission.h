#pragma once
// Admission of a reviewed MSI target to the operation queue: the proof that the sealed plan
// still describes exactly the one operation the MSI executor runs (the app, the account,
// machine scope, the recorded installation and release, one installation root held by a
// live witness, only the effects an MSI install of this app produces, and the INSTALLDIR
// binding), and the operation record the executor takes. Nothing is written.

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/inventory/artifact.h"
#include "native/inventory/record.h"
#include "native/msi/byte_source.h"
#include "native/planning/plan_records.h"
#include "native/planning/review_record.h"
#include "native/transaction/destination_witness.h"
#include "platform/machine.h"

namespace orvane::msi {

inline constexpr std::string_view kReviewedOperationText =
    "The MSI actor, package or machine scope does not match the reviewed operation.";
inline constexpr std::string_view kMaintenanceDowngradeText = "MSI maintenance cannot carry downgrade permission.";
inline constexpr std::string_view kOwnedInstallationText =
    "The exact owned MSI installation is required for maintenance.";
inline constexpr std::string_view kSubjectChangedText = "The owned MSI maintenance subject changed.";
inline constexpr std::string_view kRootMissingText = "The MSI installation root is missing from review.";
inline constexpr std::string_view kMultipleRootsText = "The MSI review has multiple installation roots.";
inline constexpr std::string_view kRootWitnessText = "The MSI root has no retained filesystem witness.";
inline constexpr std::string_view kMissingParentText = "Missing parent.";
inline constexpr std::string_view kUnsupportedFilesystemText = "The MSI review contains unsupported filesystem effects.";
inline constexpr std::string_view kUnsupportedExternalText = "The MSI review contains unsupported external effects.";
inline constexpr std::string_view kUnexpectedRegistrationText = "Unexpected MSI registration effects.";
inline constexpr std::string_view kBindingChangedText = "The MSI directory/scope binding changed.";
inline constexpr std::string_view kRepairReleaseText = "Repair requires the identical recorded MSI release.";
inline constexpr std::string_view kMissingRegistrationText = "Missing MSI product registration.";

inline constexpr std::string_view kInstallDirProperty = "INSTALLDIR";
inline constexpr std::string_view kMsiExecutableName = "belmuth.exe";

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;

// The sealed review's own target and effect records.
using ObservedEffect = planning::ObservedEffect;
using ReviewTarget = planning::ReviewTarget;

// The admitted operation the MSI executor runs.
struct MsiOperation {
  inventory::ArtifactIdentityInput artifact;
  std::string product_code;  // canonical, upper case
  std::optional<inventory::PrincipalInput> actor;
  std::optional<release::VerifiedPackage> target;  // Install, Update, Repair
  std::optional<inventory::RecordInput> recorded;
  SharedWitness root_witness;
  bool allow_downgrade = false;
  OperationKind action = OperationKind::Install;
};

using planning::target_artifact_identity;

// `context` is the review's captured planning context; `records` the owned records read at
// admission. The first rule that fails gives its sentence.
Result<MsiOperation> validate_prepared_msi_operation(const platform::Machine& machine, const ReviewTarget& target,
                                                     const std::optional<planning::CapturedContext>& context,
                                                     std::span<const inventory::RecordInput> records);

}  // namespace orvane::msi

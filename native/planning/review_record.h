#pragma once
// The sealed review: what a confirmed execution is allowed to do, frozen when the user saw
// it. Every text in it is charged to one 262,144-byte budget and every directory its
// witnesses hold open to one 512-handle budget, so a review can never pin more memory or
// handles than execution is able to carry.
//
// Readers: the review store (which checks the limits again), execution, admission and the
// validators of prepared operations. Nothing changes a review after it is sealed; the
// witnesses are shared, so copies of a review hold the same directories open.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "native/errors/review_errors.h"
#include "native/core/expected.h"
#include "native/planning/plan_records.h"
#include "native/transaction/destination_witness.h"

namespace orvane::planning {

inline constexpr std::uint64_t kReviewHandleLimit = 512;
inline constexpr std::size_t kMaxReviewTargets = 32;
inline constexpr std::size_t kMaxExtraWitnesses = 4;
inline constexpr std::size_t kMaxEffectFindings = 8;

// Fixed charges of the review budget.
inline constexpr std::uint64_t kTargetCharge = 296;
inline constexpr std::uint64_t kArtifactIdentityCharge = 176;
inline constexpr std::uint64_t kMaintenanceSubjectCharge = 224;
inline constexpr std::uint64_t kRepairArtifactCharge = 288;
inline constexpr std::uint64_t kRegistrationIntegrationCharge = 112;
inline constexpr std::uint64_t kRevisionBindingCharge = 64;
inline constexpr std::uint64_t kRecordPairCharge = 128;

using SharedWitness = std::shared_ptr<const transaction::DestinationWitness>;
using ReviewResult = tl::expected<void, errors::ReviewError>;

struct ObservedEffect {
  PlanEffect effect;
  SharedWitness witness;  // the destination the path lies under; null for registrations
  std::vector<SharedWitness> extra_witnesses;  // at most 4
  EffectKind kind = EffectKind::Keep;
  EffectCategory category = EffectCategory::ApplicationFiles;
  std::uint8_t occupancy = 0;  // the Occupancy byte seen; 0 for effects on no path
  std::vector<PlanFinding> findings;  // at most 8
};

struct ReviewTarget {
  PlannedOperation operation;
  std::string app_id;
  std::vector<ObservedEffect> effects;  // 1 to 16
  std::vector<PlanFinding> findings;    // at most 8; always OwnershipUnverified and RuntimePrerequisitesUnverified
  std::optional<MsiDirectoryBinding> package_binding;  // an MSI Install or Update only
  std::optional<RevisionBinding> revision;
  std::optional<ScopeInput> scope;
  bool allow_downgrade = false;  // false for Repair and Uninstall
};

struct PreparedReview {
  catalog::BackendSettings settings;  // as preparation started
  std::string settings_tag;           // "options-{revision}"
  std::vector<ReviewTarget> targets;  // request order
  std::optional<CapturedContext> context;
};

// The principal of a scope as an effect carries it: the SID text, "uid:{id}", none for Machine.
std::optional<std::string> scope_principal_text(const ScopeInput& scope);
// True when the text is absent and the scope is Machine, or equals the scope's principal text.
bool scope_principal_matches(const std::optional<std::string>& principal, const std::optional<ScopeInput>& scope);

// The selected asset's identity for Install and Update; the recorded one for Repair and Uninstall.
ArtifactIdentityInput target_artifact_identity(const ReviewTarget& target);

// InvalidPlan past 4 extra witnesses or 8 findings, or when a witnessed path does not lie
// under the witness's destination.
tl::expected<ObservedEffect, errors::ReviewError> observe_effect(PlanEffect effect, SharedWitness witness,
                                                                  std::vector<SharedWitness> extra_witnesses,
                                                                  EffectKind kind, EffectCategory category,
                                                                  std::uint8_t occupancy,
                                                                  std::vector<PlanFinding> findings);

// Findings [OwnershipUnverified, RuntimePrerequisitesUnverified], no scope, no package binding.
ReviewTarget assemble_review_target(PlannedOperation operation, std::string app_id, std::vector<ObservedEffect> effects,
                                    std::optional<RevisionBinding> revision, bool allow_downgrade);

// Joins the parts and checks them with a limit of 32 apps.
tl::expected<PreparedReview, errors::ReviewError> seal_prepared_review(catalog::BackendSettings settings,
                                                                        std::string settings_tag,
                                                                        std::vector<ReviewTarget> targets,
                                                                        std::optional<CapturedContext> context);

// InvalidPlan, ItemLimit, MetadataLimit or HandleLimit at the first broken rule.
ReviewResult check_review_limits(const PreparedReview& review, std::uint64_t max_apps);

// Every directory the review's witnesses hold, once per held object: the handles it keeps open.
std::unordered_set<const transaction::HeldDirectory*> distinct_witness_handles(const std::vector<ReviewTarget>& targets);

}  // namespace orvane::planning

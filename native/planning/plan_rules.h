#pragma once
// The small rules every planning step applies: planning texts and their budget, the scope
// rule, Windows-aware path keys, joins and parents, install-folder resolution and the check
// of the owned-inventory revision a plan was made against.

#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"
#include "native/planning/plan_error.h"
#include "native/planning/plan_records.h"

namespace orvane::planning {

template <typename T>
using PlanResult = tl::expected<T, PlanError>;

inline constexpr std::string_view kMetadataText = "overlong or control-containing metadata";

// At most 32,768 bytes, no code point below U+0020 nor from U+007F to U+009F
// (InvalidInput); then the length is charged (ResourceLimit past 262,144).
PlanResult<void> check_plan_metadata(std::string_view text, MetadataBudget& budget);
// Charges a fixed count, as for the records whose fields are not texts.
PlanResult<void> charge_metadata(std::uint64_t bytes, MetadataBudget& budget);
// The SID text of a User scope; Machine and Unix uids add nothing.
PlanResult<void> check_optional_scope_metadata(const ScopeInput& scope, MetadataBudget& budget);
// repo, tag, name, url, expected_sha256, then asset_sha256 when present.
PlanResult<void> check_artifact_metadata(const VerifiedArtifact& artifact, MetadataBudget& budget);

// Machine passes; a User scope must fit the host and name the acting account (ScopeMismatch).
PlanResult<void> check_requested_scope(const ScopeInput& scope, const CapturedContext& context);
// Both Machine, the same uid, or the same SID text.
bool same_scope(const ScopeInput& a, const ScopeInput& b);

// The store's comparison key (components joined by NUL); a rejection is InvalidPath.
PlanResult<std::string> plan_path_key(std::string_view path, Os os, bool allow_root);
// base + separator (only when base ends in none) + relative, each checked.
PlanResult<std::string> join_plan_path(std::string_view base, std::string_view relative, Os os);
// The text before the last separator; a volume root when that alone is no absolute path.
PlanResult<std::string> absolute_target_parent(std::string_view path, Os os);

// The folder of a new installation: the app's own folder or the root of the settings ("~"
// forms resolved against the home folder), else the default of that kind and scope.
PlanResult<std::string> check_custom_folder(std::string_view app_id, PackageKind kind, const ScopeInput& scope,
                                            const CapturedContext& context, const catalog::BackendSettings& settings);

// InvalidPlan unless the binding fits the operation.
tl::expected<void, errors::ReviewError> check_snapshot_revision(const PlannedOperation& operation,
                                                                 const std::optional<RevisionBinding>& revision);

}  // namespace orvane::planning

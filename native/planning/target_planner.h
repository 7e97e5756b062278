#pragma once
// Completing one target plan: where the app goes or is, and the effects of its operation,
// by package kind (folder installations, bundles, AppImages, tarballs, packages).

#include <span>

#include "native/catalog/catalog.h"
#include "native/planning/effects.h"

namespace orvane::planning {

PlanResult<void> plan_package_target(TargetPlan& plan, const catalog::CatalogApp& app, const RecordInput* record,
                                     const CapturedContext& context, const catalog::BackendSettings& settings,
                                     std::span<const PreparedPackageTarget> targets, MetadataBudget& budget);

// The installer's directory property, its default and effective directory, and its two scope
// properties must fit the plan's scope.
PlanResult<void> check_msi_scope_properties(const PreparedPackageTarget& target, const ScopeInput& scope, Os os);
// The installer's effective directory must be a recorded installation root of the record.
PlanResult<void> check_msi_root_target(const RecordInput& record, const PreparedPackageTarget& target, Os os);

// NeedsPackageMetadata with the app id.
PlanError package_metadata_error(std::string_view app_id);
PlanError package_metadata_error(std::string_view app_id, PlanError discarded);

}  // namespace orvane::planning

#pragma once
// The target plans of one review: every request checked against the catalog, the host, the
// settings, the owned inventory and the prepared package targets, planned in order, and
// checked against each other. Pure: reads nothing, holds nothing.

#include <span>
#include <vector>

#include "native/planning/target_planner.h"

namespace orvane::planning {

inline constexpr std::size_t kMaxPlanRequests = 32;
inline constexpr std::uint64_t kSubjectBytes = 224;

PlanResult<TargetPlanSet> build_target_plan(const std::vector<PlanRequest>& requests, const PlanningContext& context,
                                            std::span<const PreparedPackageTarget> targets);

// The request of every app of an install or update review.
PlanRequest install_request(std::string app_id, const VerifiedArtifact& artifact, ScopeInput scope, bool allow_downgrade);

// Repair (with its replacement) or uninstall (without one) of an owned record.
PlanResult<PlanRequest> check_maintenance_replacement(const RecordInput& record, bool uninstall,
                                                      const std::optional<VerifiedArtifact>& replacement);

// Whether `os` installs packages of `kind` (TarGz on Linux only in a captured sandbox).
bool host_accepts_kind(Os os, PackageKind kind, bool captured_sandbox);

}  // namespace orvane::planning

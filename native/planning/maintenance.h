#pragma once
// Repair and uninstall reviews: the owned record of each selected app, checked against this
// account and platform, the recorded release fetched and verified again for a repair, the
// target plans, a walk of every recorded installation for missing or changed program files,
// and the occupancy look that seals the review.

#include <memory>
#include <vector>

#include "native/errors/request_error.h"
#include "native/core/vocabulary.h"
#include "native/planning/occupancy.h"
#include "native/planning/request_checks.h"

namespace orvane::planning {

// The file bytes all walks of one review may read together, and the entries of one walk.
inline constexpr std::uint64_t kMaintenanceWalkBytes = 8'589'934'592;
inline constexpr std::uint64_t kMaintenanceWalkEntries = 100'000;

// The verified pin of the very asset that was installed, fetched again by its recorded tag.
tl::expected<VerifiedArtifact, errors::RequestError> verify_recorded_release(const catalog::CatalogApp& app,
                                                                              const ArtifactIdentityInput& recorded,
                                                                              Os os, Arch arch,
                                                                              release::ReleaseSource& source);

tl::expected<PreparedReview, errors::RequestError> plan_maintenance(const platform::Machine& machine,
                                                                     const std::vector<MaintenanceRequest>& requests,
                                                                     const PlanningContext& context,
                                                                     const std::shared_ptr<release::ReleaseSource>& source,
                                                                     const CancelCheck& cancel);

}  // namespace orvane::planning

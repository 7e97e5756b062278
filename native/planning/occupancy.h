#pragma once
// The last step of every review preparation: what occupies each planned path now, the
// findings the user must see about it, the destination witnesses that will prove at
// execution that nothing moved, a second look at all of it, and the sealed review.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "native/planning/plan_error.h"
#include "native/planning/plan_rules.h"
#include "native/planning/review_record.h"
#include "platform/machine.h"

namespace orvane::planning {

// The witnesses of one preparation, one per path text, and what they hold.
struct WitnessCache {
  std::map<std::string, SharedWitness> entries;  // ordered by the path's bytes
  std::uint64_t handles = 0;
  std::uint64_t metadata_bytes = 0;
};

// Attributes read without following a final link: Absent when not found, Link for a link,
// Directory, else File. Other failures are Capture with the system's text.
PlanResult<Occupancy> observe_path_occupancy(const platform::Machine& machine, std::string_view path);

// The cached witness of exactly this text, else a fresh capture within the review's budgets.
PlanResult<SharedWitness> witness_for_path(const platform::Machine& machine, WitnessCache& cache, std::string_view path);

// Runs between the two looks; tests change the disk there.
using BetweenLooks = std::function<void()>;

PlanResult<PreparedReview> observe_target_occupancy(const platform::Machine& machine, TargetPlanSet plans,
                                                    const BetweenLooks& between_looks = {});

}  // namespace orvane::planning

#pragma once
// The refusal the target planners return early: a plan error as the unexpected value.

#include <utility>

#include "native/core/expected.h"
#include "native/planning/plan_error.h"

namespace orvane::planning::detail {

inline tl::unexpected<PlanError> refuse(PlanError error) { return tl::make_unexpected(std::move(error)); }

}  // namespace orvane::planning::detail

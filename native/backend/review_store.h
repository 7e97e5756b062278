#pragma once
// Planning's prepared-review store behind the backend's `ReviewStore`.

#include <memory>

#include "native/backend/shared_state.h"
#include "native/planning/review_store.h"

namespace orvane::backend {

std::shared_ptr<ReviewStore> prepared_review_store(std::shared_ptr<planning::ReviewStore> store);

}  // namespace orvane::backend

#pragma once
// Review requests (what the user asks to have prepared), their validation, and the summary of
// a prepared review that travels back to the user interface.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/errors/request_error.h"
#include "native/planning/request_checks.h"
#include "native/planning/review_summary.h"
#include "native/core/vocabulary.h"
#include "native/release/release.h"
#include "native/core/expected.h"

namespace orvane::backend {

using planning::kMaxReviewApps;
using planning::kMaxTagSelectionBytes;
using planning::MaintenanceRequest;
using planning::ReleaseRequest;
using planning::validate_app_requests;
using planning::validate_release_requests;

// Install and update requests, or maintenance requests; 1 to 32 items.
struct ReviewRequest {
  std::variant<std::vector<ReleaseRequest>, std::vector<MaintenanceRequest>> items;

  static ReviewRequest releases(std::vector<ReleaseRequest> r) { return {std::move(r)}; }
  static ReviewRequest apps(std::vector<MaintenanceRequest> a) { return {std::move(a)}; }
  bool is_releases() const { return items.index() == 0; }
  friend bool operator==(const ReviewRequest&, const ReviewRequest&) = default;
};

// The summary of a stored review that travels back to the user interface; each target
// carries its WebView2 coverage.
using planning::EffectSummary;
using planning::ReviewSummary;
using planning::TargetSummary;
using planning::WebView2Coverage;

}  // namespace orvane::backend

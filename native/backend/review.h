#pragma once
// Review requests (what the user asks to have prepared), their validation, and the summary of
// a prepared review that travels back to the user interface.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "native/catalog/request_error.h"
#include "native/planning/request_checks.h"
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

// Shape note: the WebView2 runtime subsystem fills the status; the backend only carries it.
struct WebView2Requirement {
  enum class Kind : std::uint8_t { NotNeeded, NotVerified, Status };
  Kind kind = Kind::NotVerified;
  std::string status;  // Kind::Status: the runtime state as that subsystem reports it
  friend bool operator==(const WebView2Requirement&, const WebView2Requirement&) = default;
};

// Shape note: the planning subsystem builds summaries; these are the fields the user
// interface reads.
struct ReviewSummaryItem {
  std::string app;
  std::string tag;
  bool allow_downgrade = false;
  OperationKind operation = OperationKind::Install;
  std::optional<WebView2Requirement> webview2;
  friend bool operator==(const ReviewSummaryItem&, const ReviewSummaryItem&) = default;
};

struct ReviewSummary {
  std::string token;  // the review id: 64 lowercase hex characters
  std::vector<ReviewSummaryItem> items;
  friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};

}  // namespace orvane::backend

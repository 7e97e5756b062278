#pragma once
// What the review dialog shows of a stored review, made from the store's receipt, and whether
// the review is one that the portable and MSI executors are known to carry out as planned
// (`qualified`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "native/errors/request_error.h"
#include "native/core/expected.h"
#include "native/planning/review_store.h"
#include "native/planning/webview2.h"

namespace orvane::planning {

struct EffectSummary {
  std::optional<std::string> path;        // a file effect's path
  std::optional<std::string> namespace_;  // a registration integration's namespace
  std::optional<std::string> key;         // and key
  bool unbound = false;                   // no record binding
  std::uint8_t kind = 0;                  // EffectKind - 1: 0 Container ... 4 Keep
  EffectCategory category = EffectCategory::ApplicationFiles;
  friend bool operator==(const EffectSummary&, const EffectSummary&) = default;
};

struct TargetSummary {
  std::string app_id;
  std::string tag;
  std::vector<EffectSummary> effects;
  std::vector<PlanFinding> findings;  // the target's, then its effects' new ones in first-seen order
  std::optional<WebView2Coverage> webview2;  // filled by review preparation
  std::uint64_t size = 0;                    // bytes to download; 0 for an uninstall
  bool all_users = false;                    // Machine scope
  bool allow_downgrade = false;
  OperationKind operation = OperationKind::Install;
  PackageKind package_kind = PackageKind::PortableZip;
  friend bool operator==(const TargetSummary&, const TargetSummary&) = default;
};

struct ReviewSummary {
  std::string review_id;  // 64 lowercase hex characters: the token of the review
  std::vector<TargetSummary> targets;
  std::uint64_t ttl_seconds = 0;
  bool qualified = false;
  friend bool operator==(const ReviewSummary&, const ReviewSummary&) = default;
};

// InvalidRequest for a target without a scope or an effect of kind 0; Unavailable with the
// inventory's text and the app id for a path that is not UTF-8 or longer than 32,768 bytes.
tl::expected<ReviewSummary, errors::RequestError> summarize_review(const ReviewReceipt& receipt);

bool qualified(const ReviewReceipt& receipt);

}  // namespace orvane::planning

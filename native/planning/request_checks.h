#pragma once
// The selection a review is prepared for, and its checks before and during preparation.

#include <cstddef>
#include <string>
#include <vector>

#include "native/errors/request_error.h"
#include "native/core/expected.h"
#include "native/release/release.h"

namespace orvane::planning {

inline constexpr std::size_t kMaxReviewApps = 32;
inline constexpr std::size_t kMaxTagSelectionBytes = 64;

struct ReleaseRequest {
  std::string app;
  release::ReleaseSelection selection;
  bool allow_downgrade = false;  // the user approved installing an older release
  friend bool operator==(const ReleaseRequest&, const ReleaseRequest&) = default;
};

struct MaintenanceRequest {
  std::string app;
  bool uninstall = false;  // false: repair
  friend bool operator==(const MaintenanceRequest&, const MaintenanceRequest&) = default;
};

// 1 to 32 items, catalog ids only, no id twice, and every tag selection 1 to 64 bytes of
// valid UTF-8, neither "." nor "..", without control characters (below U+0020, U+007F to
// U+009F). Any failure is InvalidRequest.
tl::expected<void, errors::RequestError> validate_release_requests(const std::vector<ReleaseRequest>& requests);
// 1 to 32 items, catalog ids only, no id twice.
tl::expected<void, errors::RequestError> validate_app_requests(const std::vector<MaintenanceRequest>& requests);

}  // namespace orvane::planning

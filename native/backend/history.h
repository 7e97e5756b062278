#pragma once
// One page of an app's version history as the backend carries it to the user interface, and
// the errors of a version-history request.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/release/history_page.h"
#include "native/release/release.h"

namespace orvane::backend {

inline constexpr std::uint32_t kHistoryPageSize = 20;

// The page records and the request's errors are the release subsystem's.
using release::HistoryAsset;
using release::HistoryPage;
using release::HistoryRelease;
using release::VersionHistoryError;

// A page as the release source answers it: the parsed page, when it was read, and whether it
// came from a direct request to the service.
struct FetchedHistoryPage {
  HistoryPage history;
  std::int64_t fetched_at = 0;  // unix seconds
  bool direct = false;
  friend bool operator==(const FetchedHistoryPage&, const FetchedHistoryPage&) = default;
};

// Checks a version-history request before anything is sent, as the page parser does for an
// empty answer: page at least 1, per_page 1 to 100, and a repository "quorvale/<name>" with one
// valid name component. Returns the parser's error phrase, or nothing when the request is valid.
std::optional<std::string> check_history_request(std::string_view repo, std::uint32_t page, std::uint32_t per_page);

}  // namespace orvane::backend

// The history kept per app and the errors of a version-history request.
#include <limits>
#include <string_view>
#include <unordered_set>

#include "native/release/history_page.h"

namespace orvane::release {

std::string VersionHistoryError::message() const {
  switch (kind) {
    case Kind::Invalid:
      return "Invalid version-history request: " + detail;
    case Kind::Read:
      return "Couldn't read GitHub version history: " + detail;
    case Kind::Validation:
      return "GitHub version history couldn't be validated: " + detail;
    case Kind::NotFound:
      return "The GitHub repository couldn't be found.";
    case Kind::RateLimited:
      return "GitHub is rate-limiting version checks. Try again later.";
    case Kind::NoData:
      return "GitHub returned no history data for an unconditional request.";
    case Kind::Unsupported:
      return "This source doesn't provide version history.";
    case Kind::Busy:
      return "Another version-history request is still running. Try again shortly.";
  }
  return {};
}

// Runs all checks before touching the history, so a refused page leaves the kept releases and the
// next page number as they were.
tl::expected<void, std::string> merge_history_page(VersionHistory& history, HistoryPage page) {
  constexpr std::uint32_t kLastPage = std::numeric_limits<std::uint32_t>::max();
  // An empty next page means the history is complete, so any further page is refused, as is a
  // repeated or skipped one.
  if (!history.next_page || *history.next_page == 0 || page.page != *history.next_page) {
    return tl::make_unexpected("Version history arrived out of order; reload the version list.");
  }
  // The last-page test comes first because adding 1 to the largest number would wrap to 0.
  if (page.next_page && (page.page == kLastPage || *page.next_page != page.page + 1)) {
    return tl::make_unexpected("Version history has an invalid next page; reload the version list.");
  }
  if (page.releases.size() > kMaxHistoryPageReleases ||
      history.releases.size() + page.releases.size() > kMaxHistoryReleases) {
    return tl::make_unexpected("Version history exceeds the retained release limit.");
  }
  std::size_t assets = 0;
  for (const auto* list : {&history.releases, &page.releases}) {
    for (const HistoryRelease& r : *list) {
      // Comparing with the remaining room avoids overflow; the running count never passes the
      // limit, so the subtraction cannot wrap.
      if (r.assets.size() > kMaxHistoryAssets - assets) {
        return tl::make_unexpected("Version history exceeds the retained asset limit.");
      }
      assets += r.assets.size();
    }
  }
  std::unordered_set<std::uint64_t> release_ids;
  // These views point into the tags of both lists, so they must not be read once the releases are
  // moved below.
  std::unordered_set<std::string_view> tags;
  std::unordered_set<std::uint64_t> asset_ids;
  for (const auto* list : {&history.releases, &page.releases}) {
    for (const HistoryRelease& r : *list) {
      // Kept and new releases share the sets, so a release that slid from page 1 to page 2 between
      // requests shows up as a duplicate.
      if (r.id == 0 || !release_ids.insert(r.id).second || !tags.insert(r.release.tag).second) {
        return tl::make_unexpected("GitHub version history changed while loading; reload the version list.");
      }
      for (const HistoryAsset& a : r.assets) {
        if (a.id == 0 || !asset_ids.insert(a.id).second) {
          return tl::make_unexpected(
              "GitHub version history has conflicting asset identities; reload the version list.");
        }
      }
    }
  }
  // Reserving first means the one allocation that can fail happens before any release is moved.
  history.releases.reserve(history.releases.size() + page.releases.size());
  for (HistoryRelease& r : page.releases) history.releases.push_back(std::move(r));
  history.next_page = page.next_page;
  return {};
}

}  // namespace orvane::release

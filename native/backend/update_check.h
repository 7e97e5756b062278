#pragma once
// The update check: the coordinator that shares the catalog among four workers, each asking
// the release source for one app at a time (online at most once an hour per app unless
// forced), then saves the release cache once and reports the end of the check. Also the
// start-up report of what the release cache already holds.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "native/backend/backend.h"
#include "native/source/release_source.h"

namespace orvane::backend {

inline constexpr std::int64_t kReleaseMaxAgeSecs = 3600;
inline constexpr int kUpdateCheckWorkers = 4;

// What the coordinator uses besides its job.
struct UpdateCheckRuntime {
  UnixClock clock;  // default: the system clock
  // Called for the thirteen apps in catalog order after the cache is saved; none: nothing
  // is reported.
  std::function<void(const KeptDownloadContext&, const catalog::CatalogApp&, const catalog::BackendSettings&)> report_kept_download;
};

// The release source's answer as the backend carries it; none for "nothing cached".
std::optional<ReleaseLookup> lookup_from_outcome(release::ReleaseOutcome outcome);

// The summary origin of a check and whether the rate-limit reset may be reported, from the
// per-app origin codes (cache 3 wins, then release pages, then the API, then the feed; an
// empty list counts as the cache).
std::pair<ReleaseOrigin, bool> summarize_origins(std::span<const std::uint8_t> origins);

// Body of the coordinator thread. Clears `update_check_running` before its final event.
void run_update_check(UpdateCheckJob job, const UpdateCheckRuntime& runtime);

// At start-up: ReleaseCheckInfo and AppRelease for every app the release cache knows, in
// catalog order. Nothing without a release source.
void publish_cached_releases(NativeBackend& backend);
void publish_cached_releases(BackendShared& shared, release::ReleaseSource* source);

}  // namespace orvane::backend

#pragma once
// The release source over the code-hosting service: its REST API (conditional requests kept
// in the release cache, rate-limit detection) and its web pages (the release-page fallback
// while the REST API is rate-limited, the checksum documents and the "latest" redirect).
//
// Two locks of its own, the release cache's and the rate-limit window's. Each is held for one
// copy, replacement or read only: never both at once, never across a request or a file
// operation.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "native/release/release_cache.h"
#include "native/source/release_source.h"

namespace orvane::http {
class HttpClient;
}

namespace orvane::release {

inline constexpr std::string_view kSourceLogTarget = "belmuth_launcher_native::source";
inline constexpr std::string_view kRequestLimitReached = "GitHub's request limit was reached";
inline constexpr std::string_view kUnmatchedNotModified =
    "GitHub said nothing changed, but there's no matching conditional request";
inline constexpr std::string_view kReleasePagesUnverified =
    "GitHub release pages couldn't provide verified download metadata; try the API again later.";
inline constexpr std::string_view kTagSelectionRefused =
    "Choose a nonempty release tag of at most 64 bytes without control characters.";
inline constexpr std::string_view kSelectionTooLarge = "Selected-version metadata exceeds 2 MiB.";
inline constexpr std::string_view kStablePrerelease = "GitHub returned a prerelease for the stable selection.";
inline constexpr std::string_view kDifferentTag = "GitHub returned a different tag; the selection was not replaced.";
inline constexpr std::size_t kMaxSelectedReleaseBytes = 2097152;
inline constexpr std::uint32_t kPrereleaseListLength = 30;

// Seconds a rate-limited answer without a reset time keeps the window in force, and the
// bounds of any window after the current time.
inline constexpr std::int64_t kDefaultRateLimitSeconds = 900;
inline constexpr std::int64_t kMinRateLimitSeconds = 60;
inline constexpr std::int64_t kMaxRateLimitSeconds = 3600;

// The end of the window a rate-limited answer opens at `now`: its reset time (or now + 900 s)
// clamped to now + 60 s .. now + 3600 s.
std::int64_t clamp_rate_limit_reset(std::optional<std::int64_t> reset_at, std::int64_t now);

// The window is in force while `reset` is present and later than `now`.
inline bool window_in_force(std::optional<std::int64_t> reset, std::int64_t now) { return reset && *reset > now; }

// The rate-limit window: one optional end time behind its own lock. Once set it is never
// removed; a later answer replaces it (and may shorten it).
class RateLimitWindow {
 public:
  std::optional<std::int64_t> reset() const;
  void set_reset(std::int64_t reset);

 private:
  mutable std::mutex mutex_;
  std::optional<std::int64_t> reset_;
};

struct GithubSourceOptions {
  // Unix seconds; default: the HTTP client's clock.
  std::function<std::int64_t()> now;
};

class GithubSource final : public ReleaseSource {
 public:
  // `cache` is what read_release_cache loaded from `cache_path`; `io` is how saves reach it.
  GithubSource(std::string cache_path, std::shared_ptr<const http::HttpClient> client, CacheEntries cache,
               std::shared_ptr<const CacheFileIo> io, GithubSourceOptions options = {});

  LatestRelease latest_release(std::string_view repo, bool prerelease) override;
  tl::expected<SelectedRelease, SelectedVersionError> fetch_selected_release(
      std::string_view repo, const ReleaseSelection& selection) override;
  tl::expected<VerifiedPackage, SelectedVersionError> verify_checksum_document(
      const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch,
      std::span<const PackageKind> kinds) override;
  tl::expected<VerifiedPackage, SelectedVersionError> verify_recorded_artifact(
      const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch,
      const ArtifactIdentityInput& recorded) override;
  tl::expected<SelectedRelease, SelectedVersionError> recheck_pinned_release(const VerifiedPackage& pin) override;
  tl::expected<FetchedHistoryPage, VersionHistoryError> release_history_page(std::string_view repo,
                                                                             std::uint32_t page,
                                                                             std::uint32_t per_page) override;
  ReleaseOutcome cached_release(std::string_view repo, bool prerelease) override;
  std::optional<std::int64_t> cached_check_time(std::string_view repo, bool prerelease) override;
  std::optional<std::string> probe_latest_tag(std::string_view repo) override;
  std::optional<std::int64_t> rate_limited_until() override;
  void save_release_cache() override;

  // A copy of the whole in-memory cache.
  CacheEntries cache_entries() const { return cache_.entries(); }

 private:
  std::int64_t now() const;
  std::string api_url(std::string_view path_and_query) const;
  std::string web_url(std::string_view path) const;
  // The window's end when it is in force at `now`.
  std::optional<std::int64_t> window_at(std::int64_t now) const;
  std::int64_t open_window(std::optional<std::int64_t> reset_at, std::int64_t now);
  // The stable channel's answer from the web release pages; none ends in the cache.
  std::optional<LatestRelease> release_page_fallback(std::string_view repo);
  // The tag the "latest" page redirects to; the probe's failure text.
  tl::expected<std::optional<std::string>, std::string> latest_redirect_tag(std::string_view repo);

  std::shared_ptr<const http::HttpClient> client_;
  ReleaseCache cache_;
  RateLimitWindow window_;
  std::function<std::int64_t()> now_;
};

}  // namespace orvane::release

#pragma once
// Version-history pages: one page of a repository's release list, checked identity by
// identity, the page as the release source answers it, and the history that the user interface
// builds from such pages.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/expected.h"

#include "native/release/release.h"

namespace orvane::release {

// The typed reading of one release-list element, with the service's numeric identities.
struct GithubRawAsset {
  std::string name;
  std::uint64_t id = 0;
  std::uint64_t size = 0;
  std::string browser_download_url;
  std::optional<std::string> digest;

  friend bool operator==(const GithubRawAsset&, const GithubRawAsset&) = default;
};

struct GithubRawRelease {
  std::vector<GithubRawAsset> assets;
  std::uint64_t id = 0;
  std::string tag_name;
  bool draft = false;

  friend bool operator==(const GithubRawRelease&, const GithubRawRelease&) = default;
};

struct HistoryAsset {
  Asset asset;
  std::uint64_t id = 0;  // the service's asset id, never 0

  friend bool operator==(const HistoryAsset&, const HistoryAsset&) = default;
};

struct HistoryRelease {
  Release release;
  std::vector<HistoryAsset> assets;  // one per asset of `release`, in its order
  std::uint64_t id = 0;              // the service's release id, never 0

  friend bool operator==(const HistoryRelease&, const HistoryRelease&) = default;
};

struct HistoryPage {
  std::vector<HistoryRelease> releases;  // non-draft releases in answer order
  std::optional<std::uint32_t> next_page;
  std::uint32_t page = 0;

  friend bool operator==(const HistoryPage&, const HistoryPage&) = default;
};

// The history kept per app. A new one is empty with next page 1; none means complete.
struct VersionHistory {
  std::vector<HistoryRelease> releases;
  std::optional<std::uint32_t> next_page = 1;

  friend bool operator==(const VersionHistory&, const VersionHistory&) = default;
};

inline constexpr std::size_t kMaxHistoryBodyBytes = 2 * 1024 * 1024;
inline constexpr std::uint32_t kMaxHistoryPerPage = 100;
inline constexpr std::size_t kMaxHistoryPageReleases = 100;
inline constexpr std::size_t kMaxHistoryReleases = 1000;
inline constexpr std::size_t kMaxHistoryAssets = 20000;

// The error of one version-history request; message() is what the user sees.
struct VersionHistoryError {
  enum class Kind : std::uint8_t { Invalid, Read, Validation, NotFound, RateLimited, NoData, Unsupported, Busy };

  Kind kind = Kind::Unsupported;
  std::string detail;                    // Invalid, Read and Validation only
  std::optional<std::int64_t> reset_at;  // RateLimited only: unix seconds; not part of the message

  static VersionHistoryError invalid(std::string d) { return {Kind::Invalid, std::move(d), {}}; }
  static VersionHistoryError read(std::string d) { return {Kind::Read, std::move(d), {}}; }
  static VersionHistoryError validation(std::string d) { return {Kind::Validation, std::move(d), {}}; }
  static VersionHistoryError rate_limited(std::optional<std::int64_t> until) { return {Kind::RateLimited, {}, until}; }
  static VersionHistoryError of(Kind k) { return {k, {}, {}}; }

  std::string message() const;

  friend bool operator==(const VersionHistoryError&, const VersionHistoryError&) = default;
};

inline std::string version_history_error_text(const VersionHistoryError& error) { return error.message(); }

// A page as the release source answers it: the parsed page, when it was read, and whether it
// came from a direct request to the service.
struct FetchedHistoryPage {
  HistoryPage history;
  std::int64_t fetched_at = 0;  // unix seconds
  bool direct = false;
  friend bool operator==(const FetchedHistoryPage&, const FetchedHistoryPage&) = default;
};

// Releases asked for per version-history page.
inline constexpr std::uint32_t kHistoryPageSize = 20;

// One page answer (a JSON array of releases) for `repo`, page `page` of `per_page` releases.
// Errors are lower-case phrases meant for VersionHistoryError::invalid/validation.
tl::expected<HistoryPage, std::string> parse_history_page(std::string_view body, std::string_view repo,
                                                          std::uint32_t page, std::uint32_t per_page);

// Checks a version-history request before anything is sent, as the page parser does for an
// empty answer: page at least 1, per_page 1 to 100, and a repository "quorvale/<name>" with one
// valid name component. Returns the parser's error phrase, or nothing when the request is valid.
std::optional<std::string> check_history_request(std::string_view repo, std::uint32_t page, std::uint32_t per_page);

// Appends `page` to `history` after checking order, limits and identities across the whole
// history. On error `history` is unchanged; the error is a complete sentence.
tl::expected<void, std::string> merge_history_page(VersionHistory& history, HistoryPage page);

}  // namespace orvane::release

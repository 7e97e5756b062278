#pragma once
// The release source: everything the rest of the system may ask about releases. The newest
// release of a channel, an exact release the user chose, one page of version history, the
// proof that a package is the file the maker published (and the pin that holds it), the
// cached state, the rate-limit window and the saving of the release cache.
//
// Every operation may run on several threads at once; none runs on the user-interface thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "native/catalog/catalog.h"
#include "native/errors/review_errors.h"
#include "native/core/vocabulary.h"
#include "native/release/history_page.h"
#include "native/release/release.h"
#include "native/source/artifact_identity.h"

namespace orvane::release {

using catalog::CatalogApp;
using errors::SelectedVersionError;

// What a release question answers.
struct ReleaseOutcome {
  enum class Kind : std::uint8_t {
    Release,    // `release` holds it
    NoRelease,  // the repository has no such release
    Failed,     // `message` says why no answer could be had
    NotCached,  // only from cached_release: no entry for this repository and channel
  };

  Kind kind = Kind::NotCached;
  std::optional<Release> release;
  std::string message;

  static ReleaseOutcome found(Release r) { return {Kind::Release, std::move(r), {}}; }
  static ReleaseOutcome no_release() { return {Kind::NoRelease, std::nullopt, {}}; }
  static ReleaseOutcome failed(std::string m) { return {Kind::Failed, std::nullopt, std::move(m)}; }
  static ReleaseOutcome not_cached() { return {Kind::NotCached, std::nullopt, {}}; }
  // The release when there is one, else NoRelease.
  static ReleaseOutcome of(std::optional<Release> r) { return r ? found(std::move(*r)) : no_release(); }

  friend bool operator==(const ReleaseOutcome&, const ReleaseOutcome&) = default;
};

// Where an answer came from. The byte values are passed on in events.
enum class ReleaseOrigin : std::uint8_t {
  Feed = 0,         // the update check's release-info feed
  Api = 1,          // the REST API answered or confirmed the cached answer
  ReleasePage = 2,  // the web release pages answered
  Cache = 3,        // no fresh answer: the cached answer, or the failure
};

struct LatestRelease {
  ReleaseOutcome outcome;
  ReleaseOrigin origin = ReleaseOrigin::Cache;

  friend bool operator==(const LatestRelease&, const LatestRelease&) = default;
};

// One chosen release, read from a direct REST request.
struct SelectedRelease {
  HistoryRelease release;
  std::string repo;             // the repository the request was made for
  std::int64_t fetched_at = 0;  // unix seconds
  std::uint8_t direct = 0;      // 1: a direct answer of the REST API; every check refuses others

  friend bool operator==(const SelectedRelease&, const SelectedRelease&) = default;
};

// The release's checksum document as the pin holds it.
struct PinnedChecksum {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;  // the REST API's digest of the document
  std::uint64_t size = 0;
  std::uint64_t id = 0;
  std::string document_sha256;  // lowercase hex of the document as downloaded

  friend bool operator==(const PinnedChecksum&, const PinnedChecksum&) = default;
};

// The pin of one package: taken at review time, held by the download and the installation,
// and compared with the release again right before each use.
struct VerifiedPackage {
  std::string repo;
  std::string tag;
  std::string name;
  std::string url;
  std::optional<std::string> sha256;  // the package's digest as the REST API gave it
  std::uint64_t size = 0;
  std::uint64_t id = 0;          // the package's asset id
  std::string expected_sha256;   // 64 lowercase hex: what the downloaded file must hash to
  std::optional<PinnedChecksum> checksum;  // present when the release has a checksum document
  std::uint64_t release_id = 0;
  bool prerelease = false;
  PackageKind kind = PackageKind::PortableZip;

  friend bool operator==(const VerifiedPackage&, const VerifiedPackage&) = default;
};

// The identity recorded with an installation of the pinned package. Cannot fail.
ArtifactIdentityInput selected_artifact_identity(const VerifiedPackage& package);

class ReleaseSource {
 public:
  virtual ~ReleaseSource() = default;

  // The newest stable release (prerelease false) or the newest of the first 30 listed,
  // pre-releases included. Never fails outright and never waits for the rate-limit window.
  virtual LatestRelease latest_release(std::string_view repo, bool prerelease) = 0;

  // One unconditional request for the selected release; the cache is not touched.
  virtual tl::expected<SelectedRelease, SelectedVersionError> fetch_selected_release(
      std::string_view repo, const ReleaseSelection& selection);

  // The pin of the host's package of a directly fetched release, proven against the
  // release's checksum document (or the API digest when the release has none).
  virtual tl::expected<VerifiedPackage, SelectedVersionError> verify_checksum_document(
      const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch,
      std::span<const PackageKind> kinds);

  // A fresh pin of exactly the recorded package, which the release must still publish.
  virtual tl::expected<VerifiedPackage, SelectedVersionError> verify_recorded_artifact(
      const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch, const ArtifactIdentityInput& recorded);

  // Fetches the pinned release again and requires every pinned identity unchanged.
  virtual tl::expected<SelectedRelease, SelectedVersionError> recheck_pinned_release(const VerifiedPackage& pin);

  // One page (from 1) of the repository's release list; the cache is not touched.
  virtual tl::expected<FetchedHistoryPage, VersionHistoryError> release_history_page(std::string_view repo,
                                                                                     std::uint32_t page,
                                                                                     std::uint32_t per_page);

  // The cached answer for the channel: Release, NoRelease or NotCached (never Failed).
  virtual ReleaseOutcome cached_release(std::string_view repo, bool prerelease) = 0;
  // When the REST API last confirmed the channel's entry; none for entries from the release
  // pages and without an entry.
  virtual std::optional<std::int64_t> cached_check_time(std::string_view repo, bool prerelease) = 0;
  // The tag the web page "latest" redirects to, if any.
  virtual std::optional<std::string> probe_latest_tag(std::string_view repo) = 0;
  // The end of the rate-limit window while it is in force.
  virtual std::optional<std::int64_t> rate_limited_until() = 0;
  // Writes the whole cache; failures are logged, not returned.
  virtual void save_release_cache() = 0;
};

}  // namespace orvane::release

#pragma once
// The cleaned release-info feed and the questions an update check asks of it: an app's
// current repository after the feed's repository renames, the release the feed gives for an
// app, and the notices for the user. Built once from the document, then read-only (only
// `base` is set by the caller before the feed is shared). Nothing here fails or logs: what
// breaks a rule is dropped, shortened with "…" or made absent.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/catalog/catalog.h"
#include "native/feed/feed_format.h"
#include "native/feed/feed_notice.h"
#include "native/release/github_answers.h"
#include "native/release/release.h"

namespace orvane::feed {

// The maker's organisation on the code-hosting service.
inline constexpr std::string_view kOrganisation = "quorvale";

// Bounds of the cleaned feed.
inline constexpr std::size_t kMaxFeedAssets = 300;
inline constexpr std::size_t kMaxNoticesPerKind = 20;
inline constexpr std::size_t kMaxRenameNameBytes = 80;
inline constexpr std::size_t kMaxNoticeTitleBytes = 200;
inline constexpr std::size_t kMaxNoticeBodyBytes = 4000;
inline constexpr std::size_t kMaxFeedLinkBytes = 2000;
inline constexpr std::size_t kMaxRenameHops = 8;
inline constexpr std::int64_t kMaxFeedAgeSeconds = 86400;

using FeedAsset = release::FeedAsset;

struct FeedRelease {
  std::optional<std::int64_t> published_at;
  std::string tag;  // 1 to 64 bytes
  std::string name;
  std::string html_url;
  std::string notes;
  std::vector<FeedAsset> assets;  // at most 300, each with a name and a download address
  bool prerelease = false;
  friend bool operator==(const FeedRelease&, const FeedRelease&) = default;
};

struct FeedApp {
  std::optional<std::int64_t> last_fetched;
  std::optional<FeedRelease> release;
  std::optional<std::string> repo;  // only a text with exactly one "/"
  friend bool operator==(const FeedApp&, const FeedApp&) = default;
};

struct AppRename {
  std::optional<std::int64_t> renamed_at;
  std::string old_name;  // display text, at most 80 bytes plus "…"
  std::string old_key;   // lowercased, not cut
  std::string new_name;
  std::string new_key;
  std::string description;  // at most 4000 bytes plus "…"
  friend bool operator==(const AppRename&, const AppRename&) = default;
};

struct RepoRename {
  std::optional<std::int64_t> renamed_at;
  std::string old_name;
  std::string new_name;
  friend bool operator==(const RepoRename&, const RepoRename&) = default;
};

struct ReleaseFeed {
  std::optional<std::int64_t> last_fetched;
  std::vector<AppRename> app_renames;
  std::vector<RepoRename> repo_renames;
  std::vector<FeedNotice> announcements;  // at most 20 from the document, then one per app rename
  std::vector<FeedNotice> alerts;         // at most 20
  // The feed location under which asset links are also accepted; set by the caller only.
  std::optional<std::string> base;
  std::map<std::string, FeedApp> apps;  // by lowercased app id, in byte order
  friend bool operator==(const ReleaseFeed&, const ReleaseFeed&) = default;
};

struct FeedReleaseLookup {
  struct Found {
    release::Release release;
    friend bool operator==(const Found&, const Found&) = default;
  };
  struct NoRelease {
    friend bool operator==(const NoRelease&, const NoRelease&) = default;
  };
  // The feed can't answer for the app; ask the code-hosting service.
  struct Unusable {
    friend bool operator==(const Unusable&, const Unusable&) = default;
  };
  std::variant<Found, NoRelease, Unusable> value;

  const release::Release* found() const {
    const auto* f = std::get_if<Found>(&value);
    return f ? &f->release : nullptr;
  }
  friend bool operator==(const FeedReleaseLookup&, const FeedReleaseLookup&) = default;
};

// The cleaned feed of a document's bytes; absent when the document is refused.
std::optional<ReleaseFeed> parse_release_info(std::string_view bytes);
// The cleaning step alone, for records already read.
ReleaseFeed clean_release_info(const RawResponse& document);

// What the feed says of one catalog app at `now` (unix seconds).
FeedReleaseLookup feed_release_for_app(const ReleaseFeed& feed, const catalog::CatalogApp& app, std::int64_t now);

// The repository's current full name after at most 8 of the feed's renames.
std::string follow_repo_renames(const ReleaseFeed& feed, std::string_view repo);

// One notice of kind "announcement" or "alert", checked and bounded; absent when both its
// title and body are blank.
std::optional<FeedNotice> validate_notice(const RawNotice& notice, std::string_view kind);

// The feed's link rule ("https://" or "http://", at most 2000 bytes, no white space, no
// control character, none of ! " $ % & ' ( ) * ; < > [ ] ^ ` { | }).
bool is_feed_link(std::string_view text);

// "quorvale/<name>" (organisation in any ASCII case) of ASCII letters, digits, "-", "." and "_".
bool is_org_repository(std::string_view text);

}  // namespace orvane::feed

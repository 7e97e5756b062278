#pragma once
// The release-info feed document ("release_info.json") record by record, as read before any
// cleaning. The reader is strict about JSON and about the top level only: below it, a record
// or value of an unexpected shape takes its default or is skipped, never reported. Every
// record may be an object with named members or an array of its member values in order.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::feed {

// Arrays and objects may nest this deep; one more level refuses the document.
inline constexpr std::uint32_t kMaxFeedDepth = 128;

struct RawAsset {
  std::optional<std::string> name;
  std::uint64_t size_bytes = 0;
  std::optional<std::string> download_url;
  std::optional<std::string> sha256;
  friend bool operator==(const RawAsset&, const RawAsset&) = default;
};

struct RawRelease {
  std::optional<std::string> tag;
  std::optional<std::string> name;
  std::optional<std::string> published_at;
  std::optional<std::string> html_url;
  bool prerelease = false;
  std::optional<std::string> notes_markdown;
  std::vector<RawAsset> assets;
  friend bool operator==(const RawRelease&, const RawRelease&) = default;
};

struct RawApp {
  std::optional<std::string> repo;
  std::optional<RawRelease> latest_release;
  std::optional<std::string> app_last_fetched;
  friend bool operator==(const RawApp&, const RawApp&) = default;
};

struct RawReleaseInfo {
  std::map<std::string, RawApp> apps;  // keys as written, in byte order
  std::optional<std::string> last_fetched;
  friend bool operator==(const RawReleaseInfo&, const RawReleaseInfo&) = default;
};

struct RawNotice {
  std::string title;
  std::string body;
  std::optional<std::string> maybe_web_link;
  std::optional<std::string> created_at;
  friend bool operator==(const RawNotice&, const RawNotice&) = default;
};

struct RawNotices {
  std::vector<RawNotice> announcements;
  std::vector<RawNotice> alerts;
  friend bool operator==(const RawNotices&, const RawNotices&) = default;
};

struct RawAppRename {
  std::string old_name;
  std::string old_name_lower;
  std::string new_name;
  std::string new_name_lower;
  std::string description;
  std::optional<std::string> renamed_at;
  friend bool operator==(const RawAppRename&, const RawAppRename&) = default;
};

struct RawRepoRename {
  std::string old_name;
  std::string new_name;
  std::optional<std::string> renamed_at;
  friend bool operator==(const RawRepoRename&, const RawRepoRename&) = default;
};

struct RawResponse {
  RawReleaseInfo release_info;
  std::vector<RawAppRename> app_renames;
  std::vector<RawRepoRename> repo_renames;
  RawNotices important_notices;
  friend bool operator==(const RawResponse&, const RawResponse&) = default;
};

// The document's records, or nothing when it is refused: not well-formed JSON anywhere,
// nesting deeper than kMaxFeedDepth, a top level that is not an object or array, one of the
// four members named twice, a fifth top-level array value, or text after the value.
std::optional<RawResponse> read_release_info_document(std::string_view bytes);

}  // namespace orvane::feed

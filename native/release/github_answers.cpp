/*
 * Turns release JSON and feed entries into checked records. The two body parsers decode the text
 * and hand each release object to one shared reader, which converts its assets one at a time. A
 * bad asset is left out without failing its release, while a missing or oversized tag fails the
 * release. In a list, such a failure only skips that element; for a single release it becomes the
 * caller's error text.
 */
#include "native/release/github_answers.h"

#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/core/semver.h"
#include "native/release/hex_digit.h"
#include "native/release/release_checks.h"
#include "native/release/timestamp.h"
#include "native/release/unicode_text.h"

namespace orvane::release {
namespace {

const std::string* string_member(const json::Value& value, std::string_view name) {
  const json::Value* member = value.find(name);
  return member ? member->as_string() : nullptr;
}

using detail::is_hex_digit;

// 64 hex digits of either case, lowercased; nothing otherwise.
std::optional<std::string> lowercase_sha256(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  std::string out(text);
  for (char& c : out) {
    if (!is_hex_digit(c)) return std::nullopt;
    c = ascii_lower(c);
  }
  return out;
}

// One repository's tags may carry a fixed prefix, which is removed before parsing; with other
// repositories the same prefix stays in the tag.
std::optional<Version> release_version(std::string_view tag, std::string_view repo) {
  constexpr std::string_view kSelfPrefix = "belmuth-";
  if (repo == "quorvale/belmuth" && tag.starts_with(kSelfPrefix)) tag.remove_prefix(kSelfPrefix.size());
  return catalog::parse_tag_version(tag);
}

// The release's page link: a path below the repository's release pages, else the release
// pages themselves.
std::string page_link(const json::Value& value, std::string_view repo) {
  std::string base = release_page_base(repo);
  const std::string* url = string_member(value, "html_url");
  // The size test comes first so that reading the character at the base's length stays in range.
  // Requiring a slash there rejects a longer sibling such as "releases-old", which also starts
  // with the base.
  if (url && url->size() > base.size() && url->starts_with(base) && (*url)[base.size()] == '/' &&
      url->find_first_of("#?\\", base.size()) == std::string::npos) {
    return *url;
  }
  return base;
}

std::string unreadable(const json::Error& e) { return "unreadable answer from GitHub (" + e.text() + ")"; }

}  // namespace

std::optional<Asset> convert_github_asset(const json::Value& element, std::string_view download_base) {
  if (!element.as_object()) return std::nullopt;
  const std::string* name = string_member(element, "name");
  if (!name || !is_safe_release_name(*name)) return std::nullopt;
  const std::string* url = string_member(element, "browser_download_url");
  if (!url || !is_release_download_url(*url, download_base)) return std::nullopt;
  Asset asset;
  asset.name = *name;
  asset.url = *url;
  // 71 is the 7 characters of "sha256:" plus 64 hex digits. Any other form leaves the digest
  // empty, and the asset is still kept.
  if (const std::string* digest = string_member(element, "digest");
      digest && digest->size() == 71 && digest->starts_with("sha256:")) {
    asset.sha256 = lowercase_sha256(std::string_view(*digest).substr(7));
  }
  // A negative, fractional or text size is not of the unsigned kind and leaves the default in
  // place.
  if (const json::Value* size = element.find("size"); size && size->kind() == json::Value::Kind::U64) {
    asset.size = *size->as_u64();
  }
  return asset;
}

tl::expected<Release, std::string> read_release_answer(const json::Value& value, std::string_view repo) {
  // Tested before the tag, because an error object has no tag and would otherwise lose the
  // service's own explanation.
  if (const std::string* message = string_member(value, "message")) {
    if (*message == "Not Found") return tl::make_unexpected(std::string("no releases yet"));
    return tl::make_unexpected("GitHub says: " + cut_with_ellipsis(*message, kMaxServiceMessageBytes));
  }
  const std::string* tag = string_member(value, "tag_name");
  // An overlong tag is refused rather than cut, since a shortened tag would name a different
  // release. The display name and notes below are cut instead.
  if (!tag || tag->empty() || tag->size() > kMaxTagBytes) {
    return tl::make_unexpected(std::string("no release found"));
  }
  Release r;
  r.tag = *tag;
  r.html_url = page_link(value, repo);
  if (const json::Value* assets = value.find("assets"); assets && assets->as_array()) {
    const std::string base = download_base(repo);
    for (const json::Value& element : *assets->as_array()) {
      if (auto asset = convert_github_asset(element, base)) r.assets.push_back(std::move(*asset));
    }
  }
  // The version may be empty: a single release is still returned without one, but the list parser
  // skips it.
  r.version = release_version(r.tag, repo);
  const std::string* name = string_member(value, "name");
  r.name = (name && !name->empty()) ? cut_with_ellipsis(*name, kMaxReleaseNameBytes) : r.tag;
  if (const std::string* published = string_member(value, "published_at")) {
    r.published_at = parse_timestamp_text(*published);
  }
  if (const std::string* body = string_member(value, "body")) r.notes = cut_with_ellipsis(*body, kMaxNotesBytes);
  if (const json::Value* pre = value.find("prerelease")) r.prerelease = pre->as_bool().value_or(false);
  return r;
}

tl::expected<Release, std::string> parse_latest_release_answer(std::string_view body, std::string_view repo) {
  auto value = json::parse_value(body);
  if (!value) return tl::make_unexpected(unreadable(value.error()));
  return read_release_answer(*value, repo);
}

tl::expected<std::optional<Release>, std::string> parse_release_list_answer(std::string_view body,
                                                                            std::string_view repo) {
  auto value = json::parse_value(body);
  if (!value) return tl::make_unexpected(unreadable(value.error()));
  const json::Value::Array* list = value->as_array();
  if (!list) return tl::make_unexpected(std::string("unexpected answer from GitHub"));
  std::optional<Release> best;
  for (const json::Value& element : *list) {
    // Only a literal true marks a draft; a missing or non-boolean value does not.
    if (const json::Value* draft = element.find("draft"); draft && draft->as_bool() == true) continue;
    auto release = read_release_answer(element, repo);
    if (!release || !release->version) continue;
    // The strict comparison keeps the earlier element on a tie: 1.4.0, 1.5.0, 1.5.0 selects the
    // second. Prereleases compete by version precedence too, as their flag is not consulted.
    if (!best || compare_precedence(*release->version, *best->version) > 0) best = std::move(*release);
  }
  return best;
}

std::vector<Asset> check_release_assets(const std::vector<FeedAsset>& assets, std::string_view repo,
                                        const std::optional<std::string>& base) {
  const std::string prefix = download_base(repo);
  std::vector<Asset> kept;
  for (const FeedAsset& a : assets) {
    if (!is_safe_release_name(a.name)) continue;
    // Without a feed base, only the repository's own download addresses pass; a base widens the
    // choice and does not replace them.
    if (!is_release_download_url(a.url, prefix) && !(base && is_under_feed_base(a.url, *base))) continue;
    Asset asset{a.name, a.size, a.url, std::nullopt};
    // A malformed digest becomes an empty one, so callers cannot take its presence for granted.
    if (a.sha256) asset.sha256 = lowercase_sha256(*a.sha256);
    kept.push_back(std::move(asset));
  }
  return kept;
}

}  // namespace orvane::release

/*
 * Cleans the raw feed into the model and answers from it which release an app has. Records are
 * cleaned one by one: those that break a rule are dropped or lose the field concerned, long texts
 * are shortened, and apps are stored under lowercase keys. feed_release_for_app then checks an
 * entry's fetch time, age and repository before it looks at the release, so NoRelease is answered
 * only for an entry that passed those checks.
 */
#include "native/feed/feed_model.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/core/unicode_case.h"
#include "native/release/release_checks.h"
#include "native/release/timestamp.h"
#include "native/release/unicode_text.h"

namespace orvane::feed {
namespace {

using release::cut_with_ellipsis;

std::optional<std::int64_t> timestamp(const std::optional<std::string>& text) {
  return text ? release::parse_timestamp_text(*text) : std::nullopt;
}

// Signed overflow is undefined in C++, so the result is pinned to the nearest limit instead. The
// difference can only overflow upwards when b is negative: 0 minus the smallest value gives the
// largest.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

std::optional<FeedRelease> clean_release(const RawRelease& raw) {
  // Without a usable tag the release is dropped but the app's entry stays, so a lookup that passes
  // its other checks answers NoRelease.
  if (!raw.tag || raw.tag->empty() || raw.tag->size() > release::kMaxTagBytes) return std::nullopt;
  FeedRelease r;
  r.published_at = timestamp(raw.published_at);
  r.tag = *raw.tag;
  r.name = raw.name.value_or("");
  r.html_url = raw.html_url.value_or("");
  r.notes = raw.notes_markdown.value_or("");
  r.prerelease = raw.prerelease;
  for (const RawAsset& a : raw.assets) {
    // The limit counts the assets kept, so those skipped for a missing name or download_url do not
    // use it up.
    if (r.assets.size() == kMaxFeedAssets) break;
    if (!a.name || !a.download_url) continue;
    r.assets.push_back(FeedAsset{*a.name, *a.download_url, a.size_bytes, a.sha256});
  }
  return r;
}

FeedApp clean_app(const RawApp& raw) {
  FeedApp app;
  app.last_fetched = timestamp(raw.app_last_fetched);
  // Any text without exactly one slash leaves repo unset, and the lookup then goes by the
  // catalog's repository alone.
  if (raw.repo && std::count(raw.repo->begin(), raw.repo->end(), '/') == 1) app.repo = raw.repo;
  if (raw.latest_release) app.release = clean_release(*raw.latest_release);
  return app;
}

std::optional<AppRename> clean_app_rename(const RawAppRename& raw) {
  // The lowercase names are the required ones: they give the keys and also stand in for an empty
  // display name.
  if (raw.old_name_lower.empty() || raw.new_name_lower.empty()) return std::nullopt;
  AppRename r;
  r.renamed_at = timestamp(raw.renamed_at);
  r.old_name = cut_with_ellipsis(raw.old_name.empty() ? raw.old_name_lower : raw.old_name, kMaxRenameNameBytes);
  // Lowercased here as well, so the key has the same form as the keys of feed.apps even if the
  // feed's own text does not.
  r.old_key = unicode_lowercase(raw.old_name_lower);
  r.new_name = cut_with_ellipsis(raw.new_name.empty() ? raw.new_name_lower : raw.new_name, kMaxRenameNameBytes);
  r.new_key = unicode_lowercase(raw.new_name_lower);
  r.description = cut_with_ellipsis(raw.description, kMaxNoticeBodyBytes);
  return r;
}

void take_notices(const std::vector<RawNotice>& raw, std::string_view kind, std::vector<FeedNotice>& out) {
  for (const RawNotice& n : raw) {
    if (out.size() == kMaxNoticesPerKind) return;
    if (auto notice = validate_notice(n, kind)) out.push_back(std::move(*notice));
  }
}

}  // namespace

bool is_feed_link(std::string_view text) {
  if (!text.starts_with("https://") && !text.starts_with("http://")) return false;
  if (text.size() > kMaxFeedLinkBytes) return false;
  // Decodes whole characters instead of looking at bytes, so white space beyond ASCII, such as
  // U+00A0, is found too. Malformed bytes refuse the link.
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Step c = decode_utf8_step(text, pos);
    if (!c.code_point) return false;
    if (release::is_unicode_white_space(*c.code_point) || release::is_control_character(*c.code_point)) return false;
    pos += c.length;
  }
  return text.find_first_of("!\"$%&'()*;<>[]^`{|}") == std::string_view::npos;
}

std::optional<FeedNotice> validate_notice(const RawNotice& notice, std::string_view kind) {
  const std::string_view title = release::trim_unicode_white_space(notice.title);
  const std::string_view body = release::trim_unicode_white_space(notice.body);
  if (title.empty() && body.empty()) return std::nullopt;
  FeedNotice out;
  // Kept as the feed names it (plain http and a user part included): the window opens a link
  // only after its own open-time check, so the model keeps what the feed's rule allows.
  if (notice.maybe_web_link && is_feed_link(*notice.maybe_web_link)) out.link = notice.maybe_web_link;
  // Uses the trimmed title before it is cut, so long titles that differ only past the limit still
  // get different ids. Without created_at the middle part is empty, as in "alert::Outage".
  out.id = fmt::format("{}:{}:{}", kind, notice.created_at.value_or(""), title);
  out.title = cut_with_ellipsis(title, kMaxNoticeTitleBytes);
  out.body = cut_with_ellipsis(body, kMaxNoticeBodyBytes);
  out.created_at = timestamp(notice.created_at);
  return out;
}

bool is_org_repository(std::string_view text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string_view::npos || text.find('/', slash + 1) != std::string_view::npos) return false;
  if (!equals_ignoring_ascii_case(text.substr(0, slash), kOrganisation) || slash + 1 == text.size()) return false;
  // The slash can be among the allowed characters because the checks above have already limited
  // the text to exactly one.
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '/';
  });
}

ReleaseFeed clean_release_info(const RawResponse& document) {
  ReleaseFeed feed;
  // The raw keys come in byte order, so of several keys with one lowercase form the one that
  // sorts last is written last and kept.
  for (const auto& [key, raw] : document.release_info.apps) {
    feed.apps.insert_or_assign(unicode_lowercase(key), clean_app(raw));
  }
  for (const RawAppRename& raw : document.app_renames) {
    if (auto rename = clean_app_rename(raw)) feed.app_renames.push_back(std::move(*rename));
  }
  for (const RawRepoRename& raw : document.repo_renames) {
    // Both names must belong to the organisation, so following the renames kept here cannot lead
    // to a repository of another owner.
    if (is_org_repository(raw.old_name) && is_org_repository(raw.new_name)) {
      feed.repo_renames.push_back(RepoRename{timestamp(raw.renamed_at), raw.old_name, raw.new_name});
    }
  }
  take_notices(document.important_notices.announcements, "announcement", feed.announcements);
  take_notices(document.important_notices.alerts, "alert", feed.alerts);
  // Must run after app_renames is filled. These notices follow the feed's own announcements and
  // are added without take_notices, so kMaxNoticesPerKind does not limit them.
  for (const AppRename& rename : feed.app_renames) {
    FeedNotice notice;
    notice.created_at = rename.renamed_at;
    notice.id = fmt::format("rename:{}:{}", rename.old_key, rename.new_key);
    notice.title = fmt::format("{} is now {}", rename.old_name, rename.new_name);
    notice.body = rename.description;
    feed.announcements.push_back(std::move(notice));
  }
  feed.last_fetched = timestamp(document.release_info.last_fetched);
  return feed;
}

std::optional<ReleaseFeed> parse_release_info(std::string_view bytes) {
  auto document = read_release_info_document(bytes);
  if (!document) return std::nullopt;
  return clean_release_info(*document);
}

std::string follow_repo_renames(const ReleaseFeed& feed, std::string_view repo) {
  std::string current(repo);
  // The hop limit ends a circle such as A to B and B to A, which would otherwise never stop. If
  // one name has several renames, the first in the feed's order is followed.
  for (std::size_t hop = 0; hop < kMaxRenameHops; ++hop) {
    const auto rename = std::find_if(feed.repo_renames.begin(), feed.repo_renames.end(),
                                     [&](const RepoRename& r) { return equals_ignoring_ascii_case(r.old_name, current); });
    // A rename that changes only the ASCII case ends the walk too, and the spelling already held
    // is returned.
    if (rename == feed.repo_renames.end() || equals_ignoring_ascii_case(rename->new_name, current)) break;
    current = rename->new_name;
  }
  return current;
}

FeedReleaseLookup feed_release_for_app(const ReleaseFeed& feed, const catalog::CatalogApp& app, std::int64_t now) {
  const FeedReleaseLookup unusable{FeedReleaseLookup::Unusable{}};
  const auto entry = feed.apps.find(std::string(app.id));
  if (entry == feed.apps.end()) return unusable;
  const FeedApp& fed = entry->second;
  // Needed even when feed.base is set: that only lifts the age limit, not the need for a fetch
  // time.
  if (!fed.last_fetched) return unusable;
  // A fetch time in the future is never too old.
  if (!feed.base && saturating_sub(now, *fed.last_fetched) > kMaxFeedAgeSeconds) return unusable;

  // The catalog may still hold an old name, so its renames are followed before the comparison.
  // With a rename from old to new, an entry that gives the new name matches, and one that still
  // gives the old name is unusable.
  const std::string repo = follow_repo_renames(feed, app.repo);
  if (fed.repo && !equals_ignoring_ascii_case(*fed.repo, repo)) return unusable;
  if (!fed.release) return {FeedReleaseLookup::NoRelease{}};
  const FeedRelease& r = *fed.release;

  const std::string page_prefix = release::release_page_base(repo) + "/";
  auto version = catalog::parse_tag_version(r.tag);
  if (!version) return unusable;

  release::Release out;
  out.tag = r.tag;
  out.version = std::move(version);
  out.name = r.name.empty() ? r.tag : cut_with_ellipsis(r.name, release::kMaxReleaseNameBytes);
  out.published_at = r.published_at;
  // An address outside this repository's release pages is replaced by one built from the tag. The
  // slash that ends page_prefix keeps out an address whose path merely starts with the same
  // letters.
  out.html_url = r.html_url.starts_with(page_prefix) ? r.html_url : page_prefix + "tag/" + r.tag;
  out.notes = cut_with_ellipsis(r.notes, release::kMaxNotesBytes);
  out.prerelease = r.prerelease;
  out.assets = release::check_release_assets(r.assets, repo, feed.base);
  return {FeedReleaseLookup::Found{std::move(out)}};
}

}  // namespace orvane::feed

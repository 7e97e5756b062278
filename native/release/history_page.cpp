// One page of a repository's release list, read twice (with the service's numeric identities,
// and as releases) and accepted only when both readings agree.
#include <array>
#include <bitset>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/json/value.h"
#include "native/release/github_answers.h"
#include "native/release/history_page.h"

namespace orvane::release {
namespace {

using json::Value;
using Fail = tl::unexpected<json::Error>;

// An integer that the tree holds as I64 gives an invalid value error, while a float, string or any
// other kind gives an invalid type error. Nothing is converted, so a number sent as text is
// refused.
tl::expected<std::uint64_t, json::Error> typed_u64(const Value& v) {
  if (v.kind() == Value::Kind::U64) return *v.as_u64();
  if (v.kind() == Value::Kind::I64) return Fail(json::invalid_value(v.found(), "u64"));
  return Fail(json::invalid_type(v.found(), "u64"));
}

tl::expected<std::string, json::Error> typed_string(const Value& v) {
  if (const std::string* s = v.as_string()) return *s;
  return Fail(json::invalid_type(v.found(), "a string"));
}

// Reads an object's members in the tree's (name) order with `member(index, value)`, then
// reports the first required member (declaration order) that was missing.
template <std::size_t N, class F>
tl::expected<void, json::Error> typed_record(const Value& v, std::string_view type,
                                             const std::array<std::string_view, N>& names, std::bitset<N> required,
                                             F member) {
  const Value::Object* object = v.as_object();
  if (!object) return Fail(json::invalid_type(v.found(), type));
  // Marks which names turned up. It is separate from the record being filled, because a field left
  // at its default looks the same as one that was sent as 0 or as an empty text.
  std::bitset<N> seen;
  for (const json::Member& m : *object) {
    for (std::size_t i = 0; i < N; ++i) {
      // A member whose name is not in `names` matches no index and is passed over without an
      // error, so new members in the service's answer do not break the reading.
      if (names[i] != m.name) continue;
      seen.set(i);
      ORVANE_TRY_VOID(member(i, m.value));
    }
  }
  // Runs only after every present member was read, so a member with a bad value is reported before
  // a missing one.
  for (std::size_t i = 0; i < N; ++i) {
    if (required[i] && !seen[i]) return Fail(json::missing_field(names[i]));
  }
  return {};
}

tl::expected<GithubRawAsset, json::Error> read_raw_asset(const Value& v) {
  static constexpr std::array<std::string_view, 5> kNames = {"name", "id", "size", "browser_download_url", "digest"};
  GithubRawAsset a;
  // A bitset text is read from the right: "01111" sets bits 0 to 3, so name, id, size and
  // browser_download_url are required and digest (bit 4) may be missing. Reordering kNames means
  // changing this text and the switch as well.
  ORVANE_TRY_VOID(typed_record(v, "struct GithubRawAsset", kNames, std::bitset<5>("01111"),
                               [&](std::size_t i, const Value& m) -> tl::expected<void, json::Error> {
                                 switch (i) {
                                   case 0: a.name = ORVANE_TRY(typed_string(m)); break;
                                   case 1: a.id = ORVANE_TRY(typed_u64(m)); break;
                                   case 2: a.size = ORVANE_TRY(typed_u64(m)); break;
                                   case 3: a.browser_download_url = ORVANE_TRY(typed_string(m)); break;
                                   default:
                                     // A null digest is left as none, the same as a missing one;
                                     // any other value that is not a string fails the asset.
                                     if (!m.is_null()) a.digest = ORVANE_TRY(typed_string(m));
                                     break;
                                 }
                                 return {};
                               }));
  return a;
}

tl::expected<GithubRawRelease, json::Error> read_raw_release(const Value& v) {
  static constexpr std::array<std::string_view, 4> kNames = {"assets", "id", "tag_name", "draft"};
  GithubRawRelease r;
  // "0111" requires bits 0 to 2 (assets, id, tag_name). Without a draft member (bit 3) the release
  // keeps the default false and counts as published.
  ORVANE_TRY_VOID(typed_record(
      v, "struct GithubRawRelease", kNames, std::bitset<4>("0111"),
      [&](std::size_t i, const Value& m) -> tl::expected<void, json::Error> {
        switch (i) {
          case 0: {
            const Value::Array* list = m.as_array();
            if (!list) return Fail(json::invalid_type(m.found(), "a sequence"));
            // One unreadable asset fails the whole release, and with it the page.
            for (const Value& element : *list) r.assets.push_back(ORVANE_TRY(read_raw_asset(element)));
            break;
          }
          case 1: r.id = ORVANE_TRY(typed_u64(m)); break;
          case 2: r.tag_name = ORVANE_TRY(typed_string(m)); break;
          default: {
            const auto draft = m.as_bool();
            if (!draft) return Fail(json::invalid_type(m.found(), "a boolean"));
            r.draft = *draft;
            break;
          }
        }
        return {};
      }));
  return r;
}

bool is_repository_component_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

// Both readings must lack a digest, or both must have the same one. A raw "sha256:AB12" agrees
// with "ab12": the prefix must match exactly, the hex digits in either case. A raw digest with
// another prefix never agrees.
bool digests_agree(const std::optional<std::string>& raw, const std::optional<std::string>& sha256) {
  if (!raw) return !sha256;
  constexpr std::string_view kPrefix = "sha256:";
  return sha256 && raw->starts_with(kPrefix) &&
         equals_ignoring_ascii_case(std::string_view(*raw).substr(kPrefix.size()), *sha256);
}

std::string fail_text(std::string_view text) { return std::string(text); }

}  // namespace

// Checks the request and the body's size first, then reads each array element twice and pairs the
// two readings by asset URL. Any failure drops the whole page; no partial result is returned.
tl::expected<HistoryPage, std::string> parse_history_page(std::string_view body, std::string_view repo,
                                                          std::uint32_t page, std::uint32_t per_page) {
  using tl::make_unexpected;
  // Comes before the JSON parsing, so an oversized body costs no parsing work or memory.
  if (body.size() > kMaxHistoryBodyBytes) return make_unexpected(fail_text("release history exceeds the 2 MiB limit"));
  if (page < 1 || per_page < 1 || per_page > kMaxHistoryPerPage) {
    return make_unexpected(fail_text("release history requires page >= 1 and per_page between 1 and 100"));
  }
  constexpr std::string_view kOwner = "quorvale/";
  if (!repo.starts_with(kOwner)) return make_unexpected(fail_text("release history repository must be under quorvale"));
  const std::string_view name = repo.substr(kOwner.size());
  // Dots are allowed characters, so the path names "." and ".." need their own test. A slash is
  // not allowed, so "a/b" after the owner fails in the loop below.
  bool name_ok = !name.empty() && name.size() <= 100 && name != "." && name != "..";
  for (char c : name) name_ok = name_ok && is_repository_component_char(c);
  if (!name_ok) {
    return make_unexpected(fail_text("release history repository must have one valid repository component"));
  }

  auto document = json::parse_value(body);
  // Turns valid JSON that is not an array into an error of the same kind as a parse failure, so
  // that the next line reports both. After it, as_array() can be dereferenced.
  if (document && !document->as_array()) document = Fail(json::invalid_type(document->found(), "a sequence"));
  if (!document) return make_unexpected("unreadable release history from GitHub (" + document.error().text() + ")");
  const Value::Array& elements = *document->as_array();

  HistoryPage result;
  result.page = page;
  if (elements.size() > per_page) {
    return make_unexpected(fail_text("release history contains more releases than requested"));
  }
  // A full page is the only sign that more may follow: with per_page 20, 20 elements on page 3
  // give next page 4, and 19 give none. Drafts count here, though they are left out of the result,
  // since the count is of what the service sent.
  if (elements.size() == per_page) {
    // Adding 1 to the largest 32-bit page would wrap to 0, which is not a valid page.
    if (page == std::numeric_limits<std::uint32_t>::max()) return make_unexpected(fail_text("release history page overflow"));
    result.next_page = page + 1;
  }

  // These three sets live for the whole page, so an asset ID may not come back even under another
  // release. Asset names and URLs are compared only within one release.
  std::unordered_set<std::uint64_t> release_ids;
  std::unordered_set<std::string> tags;
  std::unordered_set<std::uint64_t> asset_ids;
  for (const Value& element : elements) {
    auto raw = read_raw_release(element);
    if (!raw) return make_unexpected("invalid release history identity or metadata (" + raw.error().text() + ")");
    if (raw->id == 0 || !release_ids.insert(raw->id).second || !tags.insert(raw->tag_name).second) {
      return make_unexpected(fail_text("release history has a zero/duplicate release ID or duplicate tag"));
    }
    // The views and pointers in both containers refer to raw->assets, so that vector must not
    // change while they are in use.
    std::unordered_set<std::string_view> names;
    std::unordered_map<std::string_view, const GithubRawAsset*> by_url;
    for (const GithubRawAsset& a : raw->assets) {
      if (a.id == 0 || !asset_ids.insert(a.id).second || !names.insert(a.name).second ||
          !by_url.emplace(a.browser_download_url, &a).second) {
        return make_unexpected(fail_text("release history has a zero/duplicate asset ID or duplicate asset name/URL"));
      }
    }
    auto release = read_release_answer(element, repo);
    if (!release) return make_unexpected(std::move(release.error()));
    // The loop below walks only the second reading, so without this test an asset found only in
    // the first could go unnoticed.
    if (release->assets.size() != raw->assets.size()) {
      return make_unexpected(fail_text("release history contains an unsafe or malformed asset"));
    }
    HistoryRelease kept;
    kept.id = raw->id;
    kept.assets.reserve(release->assets.size());
    for (const Asset& asset : release->assets) {
      // Paired by URL and not by position, so the two readings may list their assets in different
      // orders.
      const auto found = by_url.find(asset.url);
      if (found == by_url.end()) return make_unexpected(fail_text("release history asset URL lost its identity"));
      const GithubRawAsset& r = *found->second;
      if (r.name != asset.name || r.size != asset.size || !digests_agree(r.digest, asset.sha256)) {
        return make_unexpected(fail_text("release history asset metadata does not match its validated identity"));
      }
      kept.assets.push_back({asset, r.id});
    }
    // Drafts are dropped only after all checks: a malformed draft still fails the page, and its
    // IDs and tag still count as used.
    if (raw->draft) continue;
    // Must come after the asset loop, which reads from *release; the kept assets are copies.
    kept.release = std::move(*release);
    result.releases.push_back(std::move(kept));
  }
  return result;
}

// The "[]" answer has 0 elements, fewer than any accepted per_page, so the next page is never
// worked out. The largest 32-bit page therefore passes here, although a full answer for it would
// fail.
std::optional<std::string> check_history_request(std::string_view repo, std::uint32_t page, std::uint32_t per_page) {
  // The page parser checks the request first; an empty answer checks nothing else.
  auto parsed = parse_history_page("[]", repo, page, per_page);
  if (!parsed) return parsed.error();
  return std::nullopt;
}

}  // namespace orvane::release

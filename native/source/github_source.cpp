/*
 * Answers questions about a repository's releases from the REST API, the web release pages and the
 * release cache. The calls for the newest release, a selected release and a history page first ask
 * whether the shared rate-limit window is in force, and a rate-limited answer to one of them opens
 * it for the others. The newest release may then come from the web pages or the cache, while the
 * selected-release and history calls return an error and leave the cache alone. A selected release
 * passes from its fetch to the verification calls, and a recheck fetches the same tag again to
 * compare it with the pin.
 */
#include "native/source/github_source.h"

#include <fmt/format.h>

#include <limits>

#include "native/core/log.h"
#include "native/core/try.h"
#include "native/http/http_client.h"
#include "native/http/requests.h"
#include "native/release/github_answers.h"
#include "native/release/release_checks.h"
#include "native/release/unicode_text.h"
#include "native/source/checksums.h"

namespace orvane::release {
namespace {

using Kind = SelectedVersionError::Kind;
using Fail = tl::unexpected<SelectedVersionError>;

Fail selection_error(Kind kind, std::string detail = {}) { return Fail(SelectedVersionError{kind, std::move(detail), {}}); }
// The window's end travels in the third field, which the other kinds built here leave empty.
Fail selection_rate_limited(std::int64_t reset) { return Fail(SelectedVersionError{Kind::RateLimited, {}, reset}); }

// Compares before adding, because signed overflow is undefined. With a 10 below the maximum and b
// = 60, a exceeds maximum - 60 and the maximum is returned. Testing the sign of b first keeps the
// subtraction from the limit from overflowing itself.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
  if (b < 0 && a < std::numeric_limits<std::int64_t>::min() - b) return std::numeric_limits<std::int64_t>::min();
  return a + b;
}

// A tag the user chose: 1 to 64 bytes of text, not "." or "..", without control characters.
bool is_acceptable_selection_tag(std::string_view tag) {
  // The tag becomes part of a request path, where "." and ".." would mean the current and the
  // parent level. The limit counts bytes, not characters.
  if (tag.empty() || tag.size() > kMaxTagBytes || tag == "." || tag == "..") return false;
  for (std::size_t pos = 0; pos < tag.size();) {
    const Utf8Step c = decode_utf8_step(tag, pos);
    // A step without a code point refuses the whole tag. The ranges are tested on code points
    // because a byte test would refuse valid letters: "É" is stored as C3 89, and 89 lies within
    // 7F to 9F.
    if (!c.code_point || *c.code_point < 0x20 || (*c.code_point >= 0x7F && *c.code_point <= 0x9F)) return false;
    pos += c.length;
  }
  return true;
}

}  // namespace

// With now = 1000 the bounds are 1060 and 4600: no reset time gives 1900, a reset at 1010 becomes
// 1060 and one at 9000 becomes 4600. The lower bound means that a reset time already past still
// opens a window. The sums saturate, so a clock near the maximum can't wrap to a negative end.
std::int64_t clamp_rate_limit_reset(std::optional<std::int64_t> reset_at, std::int64_t now) {
  const std::int64_t earliest = saturating_add(now, kMinRateLimitSeconds);
  const std::int64_t latest = saturating_add(now, kMaxRateLimitSeconds);
  std::int64_t reset = reset_at ? *reset_at : saturating_add(now, kDefaultRateLimitSeconds);
  if (reset < earliest) reset = earliest;
  if (reset > latest) reset = latest;
  return reset;
}

std::optional<std::int64_t> RateLimitWindow::reset() const {
  std::lock_guard lock(mutex_);
  return reset_;
}

// When several threads are rate-limited at once, the last one to get here decides the end, even if
// its end is earlier.
void RateLimitWindow::set_reset(std::int64_t reset) {
  std::lock_guard lock(mutex_);
  reset_ = reset;
}

GithubSource::GithubSource(std::string cache_path, std::shared_ptr<const http::HttpClient> client, CacheEntries cache,
                           std::shared_ptr<const CacheFileIo> io, GithubSourceOptions options)
    : client_(std::move(client)),
      cache_(std::move(cache_path), std::move(cache), std::move(io)),
      now_(std::move(options.now)) {
  if (!now_) {
    // Captures its own share of the client instead of `this`, so the clock's owner lives as long
    // as the function does.
    now_ = [client = client_] { return client->clock().unix_seconds(); };
  }
}

std::int64_t GithubSource::now() const {
  // A clock reading before 1970 counts as 0, so times taken through here are never negative.
  const std::int64_t t = now_();
  return t < 0 ? 0 : t;
}

std::string GithubSource::api_url(std::string_view path_and_query) const {
  std::string base = client_->hosts().api_base();
  // The paths passed in begin with a slash, so one at the end of the base would be doubled:
  // "base/" and "/repos/a/b" give "base/repos/a/b".
  if (base.ends_with('/')) base.pop_back();
  return base + std::string(path_and_query);
}

std::string GithubSource::web_url(std::string_view path) const {
  return client_->hosts().web_origin() + std::string(path);
}

// An end that has passed stays stored but is reported as none. With an end of 1900, the window is
// in force at 1899 and no longer at 1900.
std::optional<std::int64_t> GithubSource::window_at(std::int64_t now) const {
  const std::optional<std::int64_t> reset = window_.reset();
  if (window_in_force(reset, now)) return reset;
  return std::nullopt;
}

// Returns the clamped end, so the error a caller reports names the same time the window holds, not
// the raw time from the answer.
std::int64_t GithubSource::open_window(std::optional<std::int64_t> reset_at, std::int64_t now) {
  const std::int64_t reset = clamp_rate_limit_reset(reset_at, now);
  window_.set_reset(reset);
  return reset;
}

// Tries the API, then the release pages if limited and stable, then the cache. `limited` is set by
// an earlier window or by this call's own answer, and both lead to the same fallback. `failure` is
// kept aside and reaches the caller only when the cache has no entry either.
LatestRelease GithubSource::latest_release(std::string_view repo, bool prerelease) {
  std::string failure;
  bool limited = window_at(now()).has_value();
  if (!limited) {
    // Taken before the request, so a slow answer is not recorded as newer than the moment it was
    // asked for.
    const std::int64_t sent_at = now();
    const std::string url = api_url(prerelease ? fmt::format("/repos/{}/releases?per_page={}", repo, kPrereleaseListLength)
                                               : fmt::format("/repos/{}/releases/latest", repo));
    const std::optional<Entry> cached = cache_.lookup(repo, prerelease);
    // Entries stored from the release pages or from a NotFound answer have no etag, so the request
    // after them is unconditional and brings a full answer.
    const std::optional<std::string> etag = cached ? cached->etag : std::nullopt;
    const http::ApiAnswer answer = http::github_api_get(*client_, url, etag);

    if (const auto* fresh = answer.get<http::ApiAnswer::Fresh>()) {
      // The list parser may succeed without a release, while the latest parser yields a plain one.
      // The wrapping below gives both the same type, and an empty success is cached and returned
      // as NoRelease.
      tl::expected<std::optional<Release>, std::string> parsed;
      if (prerelease) {
        parsed = parse_release_list_answer(fresh->body, repo);
      } else {
        auto one = parse_latest_release_answer(fresh->body, repo);
        if (one) {
          parsed = std::optional<Release>(std::move(*one));
        } else {
          parsed = tl::make_unexpected(std::move(one.error()));
        }
      }
      if (parsed) {
        // The entry takes a copy of the release here; the return below moves it away, so the store
        // must come first.
        cache_.store(std::string(repo), Entry{fresh->etag, *parsed, prerelease, sent_at, sent_at});
        return {ReleaseOutcome::of(std::move(*parsed)), ReleaseOrigin::Api};
      }
      failure = std::move(parsed.error());
    } else if (answer.get<http::ApiAnswer::NotModified>()) {
      // A non-empty etag can only have come from `cached`, so passing this test also proves that
      // `cached` holds the entry dereferenced below.
      if (!etag || etag->empty()) {
        failure = std::string(kUnmatchedNotModified);
      } else {
        // Copies the whole entry and changes just its times, so the etag stays and the next
        // request is conditional again.
        Entry confirmed = *cached;
        confirmed.fetched_at = sent_at;
        confirmed.validated_at = sent_at;
        cache_.store(std::string(repo), confirmed);
        return {ReleaseOutcome::of(std::move(confirmed.release)), ReleaseOrigin::Api};
      }
    } else if (answer.get<http::ApiAnswer::NotFound>()) {
      // Stores an entry without a release, so that later cache lookups answer NoRelease instead of
      // NotCached.
      cache_.store(std::string(repo), Entry{std::nullopt, std::nullopt, prerelease, sent_at, sent_at});
      return {ReleaseOutcome::no_release(), ReleaseOrigin::Api};
    } else if (const auto* rate = answer.get<http::ApiAnswer::RateLimited>()) {
      open_window(rate->reset_at, sent_at);
      limited = true;
    } else if (const auto* failed = answer.get<http::ApiAnswer::Failed>()) {
      failure = failed->message;
    }
  }

  if (limited) {
    // The "latest" redirect is used for the stable channel only; the prerelease channel goes
    // straight to the cache.
    if (!prerelease) {
      if (auto answer = release_page_fallback(repo)) return std::move(*answer);
    }
    failure = std::string(kRequestLimitReached);
  }

  // The cache as last resort: its answer, without the failure.
  if (std::optional<Entry> entry = cache_.lookup(repo, prerelease)) {
    return {ReleaseOutcome::of(std::move(entry->release)), ReleaseOrigin::Cache};
  }
  return {ReleaseOutcome::failed(std::move(failure)), ReleaseOrigin::Cache};
}

// Has three results: an error when the probe fails, an empty optional when the page doesn't
// redirect, and otherwise what the location yields. The fallback takes the empty optional as proof
// of no release, so a failure must not be turned into one.
tl::expected<std::optional<std::string>, std::string> GithubSource::latest_redirect_tag(std::string_view repo) {
  auto location = ORVANE_TRY(http::probe_redirect(*client_, web_url(fmt::format("/{}/releases/latest", repo))));
  if (!location) return std::optional<std::string>();
  return tag_from_release_location(*location, repo);
}

// None means that the pages gave no usable answer and the caller should go on to the cache; a
// returned NoRelease is a real answer and ends the search.
std::optional<LatestRelease> GithubSource::release_page_fallback(std::string_view repo) {
  const auto give_up = [&](std::string_view why) -> std::optional<LatestRelease> {
    log::warn(kSourceLogTarget, "{}: release pages: {}", repo, why);
    return std::nullopt;
  };
  const auto probed = latest_redirect_tag(repo);
  if (!probed) return give_up(probed.error());
  const std::optional<std::string>& tag = *probed;
  if (!tag) return LatestRelease{ReleaseOutcome::no_release(), ReleaseOrigin::ReleasePage};

  if (std::optional<Entry> cached = cache_.lookup(repo, false)) {
    // When the redirect names the tag already cached, that release is reused and the checksum
    // document isn't downloaded. Nothing is stored, so the entry keeps its etag and times.
    if (cached->release && cached->release->tag == *tag) {
      return LatestRelease{ReleaseOutcome::found(std::move(*cached->release)), ReleaseOrigin::ReleasePage};
    }
  }

  const std::string url = web_url(fmt::format("/{}/releases/download/{}/{}", repo, *tag, kChecksumDocumentName));
  auto page = http::get_release_page(*client_, url);
  if (!page) return give_up(page.error());
  // A missing document and one without readable entries are treated alike, because the release
  // below is built from these entries.
  const std::vector<ChecksumEntry> entries = *page ? read_checksum_entries(**page) : std::vector<ChecksumEntry>{};
  if (entries.empty()) return give_up(kReleasePagesUnverified);

  Release release = github_release_page_urls(repo, *tag, entries);
  // Without an etag the next API request is unconditional, and without a validation time the entry
  // doesn't count as confirmed by the API.
  cache_.store(std::string(repo), Entry{std::nullopt, release, false, now(), std::nullopt});
  return LatestRelease{ReleaseOutcome::found(std::move(release)), ReleaseOrigin::ReleasePage};
}

tl::expected<SelectedRelease, SelectedVersionError> GithubSource::fetch_selected_release(
    std::string_view repo, const ReleaseSelection& selection) {
  if (const auto reset = window_at(now())) return selection_rate_limited(*reset);
  // Parses an empty list just to have the repository checked, so a bad name is refused before it
  // enters a path or costs a request.
  if (auto checked = parse_history_page("[]", repo, 1, 1); !checked) {
    return selection_error(Kind::Invalid, std::move(checked.error()));
  }

  const auto* by_tag = std::get_if<ReleaseSelection::Tag>(&selection.value);
  const bool list = std::holds_alternative<ReleaseSelection::Prereleases>(selection.value);
  std::string path;
  if (by_tag) {
    if (!is_acceptable_selection_tag(by_tag->tag)) return selection_error(Kind::Invalid, std::string(kTagSelectionRefused));
    // The check above lets characters such as "/" and "?" through, so the tag has to be encoded
    // before it joins the path.
    path = fmt::format("/repos/{}/releases/{}", repo, "tags/" + percent_encode_segment(by_tag->tag));
  } else if (list) {
    path = fmt::format("/repos/{}/releases{}", repo, fmt::format("?per_page={}", kPrereleaseListLength));
  } else {
    path = fmt::format("/repos/{}/releases/{}", repo, "latest");
  }

  const http::ApiAnswer answer = http::github_api_get(*client_, api_url(path), std::nullopt);
  if (const auto* failed = answer.get<http::ApiAnswer::Failed>()) return selection_error(Kind::Read, failed->message);
  // The request carried no etag, so there is no earlier answer that NotModified could refer to.
  if (answer.get<http::ApiAnswer::NotModified>()) return selection_error(Kind::NoData);
  if (answer.get<http::ApiAnswer::NotFound>()) return selection_error(Kind::Gone);
  if (const auto* rate = answer.get<http::ApiAnswer::RateLimited>()) {
    return selection_rate_limited(open_window(rate->reset_at, now()));
  }
  // Dereferenced without a null test because the other kinds of answer have returned above. A new
  // kind of answer needs its own return before this line.
  const std::string& body = answer.get<http::ApiAnswer::Fresh>()->body;
  if (body.size() > kMaxSelectedReleaseBytes) return selection_error(Kind::Validation, std::string(kSelectionTooLarge));

  // A single release is one JSON object; the brackets make it a list of one, so the same parser
  // checks both shapes.
  auto page = list ? parse_history_page(body, repo, 1, kPrereleaseListLength)
                   : parse_history_page("[" + body + "]", repo, 1, 1);
  if (!page) return selection_error(Kind::Validation, std::move(page.error()));

  std::optional<HistoryRelease> chosen;
  if (list) {
    // The same body is parsed twice: this pass decides which release is newest, and its tag then
    // finds the fuller record in `page`. If no record has that tag, `chosen` stays empty and the
    // result is NoMatch.
    auto newest = parse_release_list_answer(body, repo);
    if (!newest) return selection_error(Kind::Validation, std::move(newest.error()));
    if (!*newest) return selection_error(Kind::NoMatch);
    for (HistoryRelease& r : page->releases) {
      if (r.release.tag == (*newest)->tag) {
        chosen = std::move(r);
        break;
      }
    }
  } else if (!page->releases.empty()) {
    chosen = std::move(page->releases.front());
  }
  if (!chosen) return selection_error(Kind::NoMatch);

  if (std::holds_alternative<ReleaseSelection::Latest>(selection.value) && chosen->release.prerelease) {
    return selection_error(Kind::Validation, std::string(kStablePrerelease));
  }
  // The comparison is exact, so an answer tagged "V1.2" is refused for a request for "v1.2".
  if (by_tag && chosen->release.tag != by_tag->tag) {
    return selection_error(Kind::Validation, std::string(kDifferentTag));
  }
  return SelectedRelease{std::move(*chosen), std::string(repo), now(), 1};
}

tl::expected<VerifiedPackage, SelectedVersionError> GithubSource::verify_checksum_document(
    const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch, std::span<const PackageKind> kinds) {
  // The qualifier is needed: inside this class the bare name finds the member, which takes no
  // client.
  return release::verify_checksum_document(*client_, app, selected, os, arch, kinds);
}

tl::expected<VerifiedPackage, SelectedVersionError> GithubSource::verify_recorded_artifact(
    const CatalogApp& app, const SelectedRelease& selected, Os os, Arch arch, const ArtifactIdentityInput& recorded) {
  return release::verify_recorded_artifact(*client_, app, selected, os, arch, recorded);
}

tl::expected<SelectedRelease, SelectedVersionError> GithubSource::recheck_pinned_release(const VerifiedPackage& pin) {
  // Returns early with the fetch's error, so an open rate-limit window fails the recheck before a
  // request is made.
  SelectedRelease fresh = ORVANE_TRY(fetch_selected_release(pin.repo, ReleaseSelection::tag(pin.tag)));
  ORVANE_TRY_VOID(check_fresh_release_against_pin(*client_, pin, fresh));
  return fresh;
}

tl::expected<FetchedHistoryPage, VersionHistoryError> GithubSource::release_history_page(std::string_view repo,
                                                                                         std::uint32_t page,
                                                                                         std::uint32_t per_page) {
  using E = VersionHistoryError;
  if (const auto reset = window_at(now())) return tl::make_unexpected(E::rate_limited(*reset));
  // Page number and page size are checked here too, before they are put into the query.
  if (auto checked = parse_history_page("[]", repo, page, per_page); !checked) {
    return tl::make_unexpected(E::invalid(std::move(checked.error())));
  }
  const std::string url = api_url(fmt::format("/repos/{}/releases?per_page={}&page={}", repo, per_page, page));
  const http::ApiAnswer answer = http::github_api_get(*client_, url, std::nullopt);
  if (const auto* failed = answer.get<http::ApiAnswer::Failed>()) return tl::make_unexpected(E::read(failed->message));
  if (answer.get<http::ApiAnswer::NotModified>()) return tl::make_unexpected(E::of(E::Kind::NoData));
  if (answer.get<http::ApiAnswer::NotFound>()) return tl::make_unexpected(E::of(E::Kind::NotFound));
  if (const auto* rate = answer.get<http::ApiAnswer::RateLimited>()) {
    return tl::make_unexpected(E::rate_limited(open_window(rate->reset_at, now())));
  }
  auto parsed = parse_history_page(answer.get<http::ApiAnswer::Fresh>()->body, repo, page, per_page);
  if (!parsed) return tl::make_unexpected(E::validation(std::move(parsed.error())));
  return FetchedHistoryPage{std::move(*parsed), now(), true};
}

ReleaseOutcome GithubSource::cached_release(std::string_view repo, bool prerelease) {
  std::optional<Entry> entry = cache_.lookup(repo, prerelease);
  // No entry means the channel was never stored; an entry with an empty release means there is
  // none, and becomes NoRelease.
  if (!entry) return ReleaseOutcome::not_cached();
  return ReleaseOutcome::of(std::move(entry->release));
}

std::optional<std::int64_t> GithubSource::cached_check_time(std::string_view repo, bool prerelease) {
  const std::optional<Entry> entry = cache_.lookup(repo, prerelease);
  if (!entry) return std::nullopt;
  return entry->validated_at;
}

// A failed probe and a page without a redirect both give none; just the failure leaves a log line.
// The rate-limit window isn't consulted, since this asks the web page and not the API.
std::optional<std::string> GithubSource::probe_latest_tag(std::string_view repo) {
  auto tag = latest_redirect_tag(repo);
  if (!tag) {
    log::debug(kSourceLogTarget, "{}: couldn't read the latest-release redirect: {}", repo, tag.error());
    return std::nullopt;
  }
  return std::move(*tag);
}

std::optional<std::int64_t> GithubSource::rate_limited_until() { return window_at(now()); }

void GithubSource::save_release_cache() { cache_.save(); }

}  // namespace orvane::release

// The GitHub source against the loopback server, which plays the REST API (api host) and the
// web host (release pages, checksum documents). Saved caches are compared byte for byte.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "native/core/log.h"
#include "native/release/github_answers.h"
#include "native/release/machine_cache_io.h"
#include "native/source/checksums.h"
#include "native/source/github_source.h"
#include "platform/machine.h"
#include "tests/native/source/source_test_support.h"
#include "tests/support/test_support.h"
#include "tests/support/log_capture.h"

namespace orvane::release {
namespace {

using namespace testing;
using K = SelectedVersionError::Kind;
using test::Reply;

// The test server is keyed by host and request path, so one test can answer the API host and the
// web host differently. Serving the same host and path again replaces the earlier reply, and many
// tests depend on that to change the answer between two calls.
const std::string kApi(test::kApiHost);
const std::string kWeb(test::kWebHost);
// The stable channel asks this path and the pre-release channel asks the list path. The probe path
// has the same tail without "/repos" and belongs to the web host. The query string is part of the
// match, so "per_page=30" has to agree exactly with what the source sends.
const std::string kLatestPath = "/repos/quorvale/lumivar/releases/latest";
const std::string kListPath = "/repos/quorvale/lumivar/releases?per_page=30";
const std::string kProbePath = "/quorvale/lumivar/releases/latest";
// Lower case on purpose: the pin tests also write this digest in upper case into a checksum
// document and expect this form back.
const std::string kSourceDigest(64, 'd');

Reply json(std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return Reply{.status = 200, .headers = std::move(headers), .body = std::move(body), .content_type = "application/json"};
}
Reply status(int code, std::vector<std::pair<std::string, std::string>> headers = {}) {
  return Reply{.status = code, .headers = std::move(headers)};
}
// A 403 with zero requests remaining is what the source takes for a rate limit. Without a reset
// value the header is left out entirely, and the source then picks its own window of 900 seconds.
Reply limited(std::optional<std::int64_t> reset) {
  std::vector<std::pair<std::string, std::string>> headers = {{"x-ratelimit-remaining", "0"}};
  if (reset) headers.emplace_back("x-ratelimit-reset", std::to_string(*reset));
  return status(403, std::move(headers));
}

// The package's asset id follows from the release id: release 7 gets asset 71, release 8 gets 81.
// The pin tests rely on 71 and on the size 1000, so changing either number breaks their expected
// values.
ReleaseSpec stable(std::string tag = "v1.2.0", std::uint64_t id = 7) {
  return ReleaseSpec{id, tag, false, false, {{std::string(kPackage), id * 10 + 1, 1000, kSourceDigest, ""}}};
}

// Member order matters here: the client is built from the server and the clock, and the machine
// from the temporary directory, so each must be declared after what it uses. The manual clock
// stands still unless a test moves it, which is why exact times can be compared.
class GithubSourceTest : public ::testing::Test {
 protected:
  test::TestServer server;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<http::HttpClient> client = server_client(server, clock);
  test::TempDir dir;
  // The user name has to match the "tester" folder in the cache path below, since that Windows
  // path is mapped to a file under the temporary directory.
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  const std::string cache_path = "C:\\Users\\tester\\AppData\\Local\\Orvane\\cache\\releases.json";

  // The entries go straight into the source, so a test can start from a filled cache without
  // writing a file first. Tests that need a closed rate-limit window simply make another source,
  // while the server, client and cache file stay shared.
  std::unique_ptr<GithubSource> make_source(CacheEntries initial = {}) {
    return std::make_unique<GithubSource>(cache_path, client, std::move(initial), machine_cache_file_io(machine));
  }
  // The bytes save_release_cache writes.
  std::string saved(GithubSource& source) {
    // Saving comes first because every source in a test writes to the same file; without it, the
    // bytes read could be those of an earlier source, or there might be no file at all. An empty
    // cache is expected to be written too, as {"entries":{}}.
    source.save_release_cache();
    return test::read_file(*machine.to_host_path(cache_path));
  }
  // Expected bytes come from the production renderer, so these comparisons prove which entries
  // were saved but not the file format. The format itself is pinned by the literal JSON in the
  // not-found test.
  static std::string rendered(const CacheEntries& entries) { return *render_release_cache(entries); }
  // Runs the same JSON the server sends through the production parser, so an expected release
  // follows any change in parsing.
  static Release parsed(const ReleaseSpec& spec) { return *parse_latest_release_answer(release_json(spec), kRepo); }
  // Requests to the web host are left out, so a probe or a document download does not disturb the
  // checks that the REST API stays untouched.
  std::size_t api_requests() {
    std::size_t n = 0;
    for (const auto& r : server.requests()) n += r.host == test::kApiHost ? 1 : 0;
    return n;
  }
  // The result is empty both when the last request lacked the header and when there was no request
  // at all, so an expected nullopt says nothing about whether a request went out.
  std::optional<std::string> last_header(std::string_view name) {
    const auto requests = server.requests();
    return requests.empty() ? std::nullopt : requests.back().header(name);
  }
  // Opens the window through one rate-limited answer.
  void open_window(GithubSource& source) {
    // A different repository is used so that the entry of the repository under test stays as it
    // was. With no reset header, the window runs 900 seconds from the current clock.
    server.serve(kApi, "/repos/quorvale/limit/releases?per_page=30", limited(std::nullopt));
    // The pre-release channel is asked because a rate-limited stable request goes on to the
    // release pages on the web host.
    source.latest_release("quorvale/limit", true);
    // A failed ASSERT leaves this helper but not the test that called it, so the test would carry
    // on without a window.
    ASSERT_TRUE(source.rate_limited_until());
  }
};

// --- latest_release: the REST roads ---------------------------------------------------

TEST_F(GithubSourceTest, FreshAnswerIsCachedWithItsEntityTagAndConfirmedByNotModified) {
  // The tag is weak and contains quotes; it has to be stored and sent back character for
  // character.
  server.serve(kApi, kLatestPath, json(release_json(stable()), {{"ETag", "W/\"v1\""}}));
  auto source = make_source();
  const LatestRelease first = source->latest_release(kRepo, false);
  EXPECT_EQ(first, (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Api}));
  EXPECT_EQ(last_header("If-None-Match"), std::nullopt);
  // The check time is the last field of an entry, the time of validation, and not the fetch time
  // before it. Both are equal here because the answer has just arrived.
  EXPECT_EQ(source->cached_check_time(kRepo, false), kStart);
  EXPECT_EQ(saved(*source), rendered({{std::string(kRepo), Entry{"W/\"v1\"", parsed(stable()), false, kStart, kStart}}}));

  // The entity tag goes back; not-modified refreshes the times and keeps tag and release.
  clock->advance(100);
  // From here the server knows just the 304, so the release in the second answer can come from
  // nowhere but the cached entry. The origin is still Api, because the API confirmed it.
  server.serve(kApi, kLatestPath, status(304));
  const LatestRelease second = source->latest_release(kRepo, false);
  EXPECT_EQ(second, (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Api}));
  EXPECT_EQ(last_header("If-None-Match"), "W/\"v1\"");
  EXPECT_EQ(saved(*source),
            rendered({{std::string(kRepo), Entry{"W/\"v1\"", parsed(stable()), false, kStart + 100, kStart + 100}}}));
}

TEST_F(GithubSourceTest, PrereleaseChannelTakesTheNewestOfTheListAndReplacesTheStableEntry) {
  ReleaseSpec rc = stable("v1.3.0-rc.1", 8);
  rc.prerelease = true;
  ReleaseSpec draft = stable("v2.0.0", 9);
  draft.draft = true;
  // The release candidate wins although it is not first in the list: v1.3.0-rc.1 is newer than
  // v1.2.0, and v2.0.0 is skipped as a draft.
  server.serve(kApi, kListPath, json(list_json({stable(), rc, draft}), {{"ETag", "\"l\""}}));
  auto source = make_source({{std::string(kRepo), Entry{"\"s\"", parsed(stable()), false, 5, 5}}});
  const LatestRelease answer = source->latest_release(kRepo, true);
  EXPECT_EQ(answer, (LatestRelease{ReleaseOutcome::found(parsed(rc)), ReleaseOrigin::Api}));
  EXPECT_EQ(last_header("If-None-Match"), std::nullopt) << "the stable entry is no entry for this channel";
  // A repository has one entry, marked with its channel. Once the pre-release answer is stored,
  // the stable channel reports "not cached", which differs from a cached "no release".
  EXPECT_EQ(source->cached_release(kRepo, false), ReleaseOutcome::not_cached());
  EXPECT_EQ(saved(*source), rendered({{std::string(kRepo), Entry{"\"l\"", parsed(rc), true, kStart, kStart}}}));
}

TEST_F(GithubSourceTest, NotFoundIsCachedAsNoReleaseThatNoNotModifiedCanFollow) {
  server.serve(kApi, kLatestPath, status(404));
  auto source = make_source();
  EXPECT_EQ(source->latest_release(kRepo, false), (LatestRelease{ReleaseOutcome::no_release(), ReleaseOrigin::Api}));
  // Written out literally to fix the key order, the explicit nulls and the numbers in the file. It
  // also shows the value of kStart, 1700000000.
  EXPECT_EQ(saved(*source),
            "{\"entries\":{\"quorvale/lumivar\":{\"etag\":null,\"release\":null,\"prereleases\":false,"
            "\"fetched_at\":1700000000,\"validated_at\":1700000000}}}");
  EXPECT_EQ(source->cached_release(kRepo, false), ReleaseOutcome::no_release());

  server.serve(kApi, kLatestPath, status(304));
  // The ten seconds make a wrongly refreshed entry visible: the check time would become kStart +
  // 10 instead of staying at kStart.
  clock->advance(10);
  const LatestRelease after = source->latest_release(kRepo, false);
  EXPECT_EQ(last_header("If-None-Match"), std::nullopt);
  // With no tag stored, the request was unconditional, so a 304 has nothing to confirm. The cached
  // "no release" is still returned, but with the origin Cache.
  EXPECT_EQ(after, (LatestRelease{ReleaseOutcome::no_release(), ReleaseOrigin::Cache}));
  EXPECT_EQ(source->cached_check_time(kRepo, false), kStart) << "the unmatched answer is not trusted";
}

TEST_F(GithubSourceTest, EmptyEntityTagIsSentButItsNotModifiedIsNotTrusted) {
  // The tag is present but empty, which is a different case from no tag. The times 5 and 6 differ
  // so that the checks below can tell the fetch time from the validation time.
  const CacheEntries initial = {{std::string(kRepo), Entry{"", parsed(stable()), false, 5, 6}}};
  server.serve(kApi, kLatestPath, status(304));
  auto source = make_source(initial);
  EXPECT_EQ(source->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Cache}));
  EXPECT_EQ(saved(*source), rendered(initial));
  // The request is conditional (the source hands the empty tag to the REST request); the
  // answer to it ends in the cache all the same.
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(source->cached_check_time(kRepo, false), 6);
}

TEST_F(GithubSourceTest, FailuresFallBackToTheCacheOrCarryTheirText) {
  const CacheEntries initial = {{std::string(kRepo), Entry{"\"e\"", parsed(stable()), false, 5, 6}}};
  server.serve(kApi, kLatestPath, status(500));
  server.serve(kApi, kListPath, status(500));
  auto source = make_source(initial);
  // A server error with a matching entry hides the error text: the caller gets the cached release
  // and sees from the origin that it was not confirmed.
  EXPECT_EQ(source->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Cache}));
  // The channel has to match before an entry may stand in. The error text is returned instead, the
  // origin is still Cache, and the stable entry survives the failed call.
  EXPECT_EQ(source->latest_release(kRepo, true),
            (LatestRelease{ReleaseOutcome::failed("GitHub answered HTTP 500"), ReleaseOrigin::Cache}))
      << "the stable entry does not answer for the pre-release channel";
  EXPECT_EQ(saved(*source), rendered(initial));

  // An answer the parser refuses is a failure too.
  server.serve(kApi, kLatestPath, json("{\"message\":\"Not Found\"}"));
  // A source without entries is needed here, since a cached release would cover the failure text.
  // In contrast to a 404, a body the parser refuses leaves no "no release" entry behind.
  auto empty = make_source();
  EXPECT_EQ(empty->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::failed("no releases yet"), ReleaseOrigin::Cache}));
  EXPECT_EQ(saved(*empty), "{\"entries\":{}}");
}

// --- The rate-limit window --------------------------------------------------------------

TEST_F(GithubSourceTest, RateLimitedAnswersOpenAClampedWindow) {
  struct Case {
    const char* what;
    std::optional<std::int64_t> reset;
    std::int64_t expected;
  };
  // The wait is held between 60 and 3600 seconds from now: 10 seconds ahead or a past time become
  // 60, a day becomes 3600, and 1200 is kept. A missing header gives 900.
  const Case cases[] = {
      {"no reset", std::nullopt, kStart + 900},
      {"10 s ahead", kStart + 10, kStart + 60},
      {"a day ahead", kStart + 86400, kStart + 3600},
      {"in the past", kStart - 500, kStart + 60},
      {"20 minutes ahead", kStart + 1200, kStart + 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The previous round left the clock at the end of its own window, and the expected values all
    // count from kStart.
    clock->set(kStart);
    server.serve(kApi, kListPath, limited(c.reset));
    auto source = make_source();
    EXPECT_EQ(source->latest_release(kRepo, true),
              (LatestRelease{ReleaseOutcome::failed("GitHub's request limit was reached"), ReleaseOrigin::Cache}));
    EXPECT_EQ(source->rate_limited_until(), c.expected);
    // The end is exclusive: one second before it the window still holds, and at the very second it
    // is over.
    clock->set(c.expected - 1);
    EXPECT_EQ(source->rate_limited_until(), c.expected) << "one second before the end";
    clock->set(c.expected);
    EXPECT_EQ(source->rate_limited_until(), std::nullopt) << "at the end";
    EXPECT_EQ(saved(*source), "{\"entries\":{}}");
  }
}

TEST_F(GithubSourceTest, WindowUsesTheTimeBeforeTheRequestForLatestAndAfterTheAnswerOtherwise) {
  Reply reply = limited(std::nullopt);
  // The clock moves while the server handles the request, so the time before sending and the time
  // after the answer differ by five seconds and the two readings can be told apart.
  reply.on_request = [this] { clock->advance(5); };
  server.serve(kApi, kListPath, reply);
  server.serve(kApi, "/repos/quorvale/lumivar/releases/tags/v1", reply);

  auto source = make_source();
  source->latest_release(kRepo, true);
  EXPECT_EQ(source->rate_limited_until(), kStart + 900);

  // This is exactly the end of the first window, so the next call is allowed to reach the server.
  // One second earlier it would have been refused without a request.
  clock->set(kStart + 900);
  const auto selected = source->fetch_selected_release(kRepo, ReleaseSelection::tag("v1"));
  // The request starts at kStart + 900 and its answer comes at kStart + 905; adding the default
  // 900 gives kStart + 1805. The error carries the same end that the source reports afterwards.
  EXPECT_EQ(selected, tl::unexpected(SelectedVersionError{K::RateLimited, {}, kStart + 905 + 900}));
  EXPECT_EQ(source->rate_limited_until(), kStart + 1805);
}

TEST_F(GithubSourceTest, WhileTheWindowIsInForceNoRestRequestIsMade) {
  // The entry is marked as pre-release because that channel is asked below; a stable entry would
  // not be used for it.
  const CacheEntries initial = {{std::string(kRepo), Entry{"\"p\"", parsed(stable()), true, 5, 6}}};
  auto source = make_source(initial);
  open_window(*source);
  // Counted after the window was opened, since opening it costs one API request of its own.
  const std::size_t before = api_requests();

  EXPECT_EQ(source->latest_release(kRepo, true),
            (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Cache}));
  // Both kinds of error have to hand the caller this time, although no new answer was received to
  // read it from.
  const auto reset = source->rate_limited_until();
  EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::latest()),
            tl::unexpected(SelectedVersionError{K::RateLimited, {}, reset}));
  const auto page = source->release_history_page(kRepo, 1, 20);
  EXPECT_EQ(page, tl::unexpected(VersionHistoryError::rate_limited(reset)));
  EXPECT_EQ(api_requests(), before);
  EXPECT_EQ(saved(*source), rendered(initial));
}

// --- The release-page fallback ------------------------------------------------------------

class ReleasePageFallback : public GithubSourceTest {
 protected:
  // Every test of this group starts with a limited stable request, so the first call opens a
  // window until kStart + 600 and then turns to the web host. The 600 seconds lie inside the clamp
  // and are kept unchanged.
  void SetUp() override { server.serve(kApi, kLatestPath, limited(kStart + 600)); }
  // The tag is taken from the Location header itself. The page it points to is not served, so
  // these tests would fail if the source needed to load it.
  void redirect_to(std::string location) {
    server.serve(kWeb, kProbePath, status(302, {{"Location", std::move(location)}}));
  }
  // The second line is malformed on purpose: one bad line has to be skipped without spoiling the
  // package line before it.
  static std::string document() { return kSourceDigest + "  " + std::string(kPackage) + "\nnot a line\n"; }
};

TEST_F(ReleasePageFallback, BuildsTheReleaseFromTheChecksumDocumentAndCachesItUnvalidated) {
  redirect_to(tag_page_prefix(kRepo) + "v1.3.0");
  server.serve(kWeb, "/quorvale/lumivar/releases/download/v1.3.0/SHA256SUMS.txt", Reply{.body = document()});
  auto source = make_source({{std::string(kRepo), Entry{"\"e\"", parsed(stable()), false, 5, 6}}});

  const Release expected = github_release_page_urls(kRepo, "v1.3.0", {{kSourceDigest, std::string(kPackage)}});
  EXPECT_EQ(source->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::found(expected), ReleaseOrigin::ReleasePage}));
  EXPECT_EQ(source->rate_limited_until(), kStart + 600);
  EXPECT_EQ(source->cached_check_time(kRepo, false), std::nullopt);
  // The new entry has neither a tag nor a validation time, because the API did not confirm it. The
  // fetch time is still set, and the older API entry for v1.2.0 is gone.
  EXPECT_EQ(saved(*source), rendered({{std::string(kRepo), Entry{std::nullopt, expected, false, kStart, std::nullopt}}}));

  // Later calls skip the REST API while the window is in force.
  const std::size_t before = api_requests();
  // The second call is answered from the web host again; the limited API reply would still be
  // there, but must not be asked for.
  source->latest_release(kRepo, false);
  EXPECT_EQ(api_requests(), before);
}

TEST_F(ReleasePageFallback, ARedirectToTheCachedTagAnswersFromTheCacheWithoutWritingIt) {
  redirect_to(tag_page_prefix(kRepo) + "v1.2.0");
  const CacheEntries initial = {{std::string(kRepo), Entry{"\"e\"", parsed(stable()), false, 5, 6}}};
  auto source = make_source(initial);
  // When the probe names the tag already in the cache, the cached release is complete and no
  // checksum document is needed. The entry keeps its entity tag and its validation time 6, so a
  // later API request can still be conditional.
  EXPECT_EQ(source->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::ReleasePage}));
  EXPECT_EQ(source->cached_check_time(kRepo, false), 6);
  EXPECT_EQ(saved(*source), rendered(initial));
  EXPECT_EQ(server.count("/quorvale/lumivar/releases/download/v1.2.0/SHA256SUMS.txt"), 0u);
}

TEST_F(ReleasePageFallback, NoUsableLocationMeansNoRelease) {
  const CacheEntries initial = {{std::string(kRepo), Entry{"\"e\"", parsed(stable()), false, 5, 6}}};
  // The four cases are a missing page, a redirect without a target, a target in another
  // repository, and a tag with a space in it. Each counts as an answer of "no release", not as a
  // failure.
  for (const Reply& probe : {status(404), status(302), status(302, {{"Location", tag_page_prefix("quorvale/other") + "v1"}}),
                             status(301, {{"Location", tag_page_prefix(kRepo) + "v1 2"}})}) {
    server.serve(kWeb, kProbePath, probe);
    auto source = make_source(initial);
    EXPECT_EQ(source->latest_release(kRepo, false),
              (LatestRelease{ReleaseOutcome::no_release(), ReleaseOrigin::ReleasePage}));
    // The "no release" answer wins over the cached v1.2.0 for this call but is not stored, unlike
    // a 404 from the API.
    EXPECT_EQ(saved(*source), rendered(initial));
  }
}

TEST_F(ReleasePageFallback, FailuresAreLoggedAndEndInTheCache) {
  // The capture has to exist before the first call, or that call's warning would be missing from
  // the list checked at the end.
  test::LogCapture recorder;
  const CacheEntries initial = {{std::string(kRepo), Entry{"\"e\"", parsed(stable()), false, 5, 6}}};
  const std::string doc_path = "/quorvale/lumivar/releases/download/v1.3.0/SHA256SUMS.txt";
  redirect_to(tag_page_prefix(kRepo) + "v1.3.0");

  server.serve(kWeb, doc_path, status(404));
  auto cached = make_source(initial);
  EXPECT_EQ(cached->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::found(parsed(stable())), ReleaseOrigin::Cache}));
  EXPECT_EQ(saved(*cached), rendered(initial));

  // A document that is delivered but lists no usable line fails just like a missing one: without a
  // digest no release is built from the page.
  server.serve(kWeb, doc_path, Reply{.body = "nothing listed\n"});
  auto empty = make_source();
  // The caller is told about the request limit, the cause that led to the fallback. What went
  // wrong on the release pages is found in the log alone.
  EXPECT_EQ(empty->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::failed("GitHub's request limit was reached"), ReleaseOrigin::Cache}));

  server.serve(kWeb, kProbePath, status(500));
  auto probe_failed = make_source();
  EXPECT_EQ(probe_failed->latest_release(kRepo, false),
            (LatestRelease{ReleaseOutcome::failed("GitHub's request limit was reached"), ReleaseOrigin::Cache}));
  EXPECT_EQ(saved(*probe_failed), "{\"entries\":{}}");

  const std::string web = server.authority(test::kWebHost);
  std::vector<std::string> warnings;
  for (const auto& r : recorder.records()) {
    EXPECT_EQ(r.target, "belmuth_launcher_native::source");
    if (r.level == log::Level::Warn) warnings.push_back(r.message);
  }
  // Order and count both matter: one warning for each of the three calls above, namely the missing
  // document, the document without entries and the failed probe.
  EXPECT_THAT(warnings,
              ::testing::ElementsAre("quorvale/lumivar: release pages: GitHub release pages couldn't provide verified download "
                          "metadata; try the API again later.",
                          "quorvale/lumivar: release pages: GitHub release pages couldn't provide verified download "
                          "metadata; try the API again later.",
                          "quorvale/lumivar: release pages: " + web + " answered HTTP 500"));
}

TEST_F(GithubSourceTest, ProbeLatestTagReadsTheRedirect) {
  auto source = make_source();
  server.serve(kWeb, kProbePath, status(302, {{"Location", tag_page_prefix(kRepo) + "v2.0.0"}}));
  EXPECT_EQ(source->probe_latest_tag(kRepo), "v2.0.0");
  // A 404 and a server error look the same to a caller of the probe. latest_release does keep them
  // apart: the first ends as "no release", the second in the cache.
  server.serve(kWeb, kProbePath, status(404));
  EXPECT_EQ(source->probe_latest_tag(kRepo), std::nullopt);
  server.serve(kWeb, kProbePath, status(500));
  EXPECT_EQ(source->probe_latest_tag(kRepo), std::nullopt);
}

// --- fetch_selected_release -------------------------------------------------------------

TEST_F(GithubSourceTest, SelectedTagIsCheckedAndRequestedAsOnePercentEncodedSegment) {
  auto source = make_source();
  const std::string refused(kTagSelectionRefused);
  // These are the empty tag, one character over the limit of 64, the two path segments with a
  // special meaning, and control characters: U+0085 as two UTF-8 bytes, tab and delete.
  for (const std::string& tag : {std::string(), std::string(65, 'a'), std::string("."), std::string(".."),
                                 std::string("v1\xC2\x85"), std::string("v1\t"), std::string("v1\x7F")}) {
    EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::tag(tag)),
              tl::unexpected(SelectedVersionError{K::Invalid, refused, {}}))
        << tag;
  }
  // Refused tags must be stopped before anything is sent, so no odd path reaches the server.
  EXPECT_EQ(server.requests().size(), 0u);

  // The longest allowed tag passes the check. Nothing is served under its path, and the resulting
  // not-found answer is reported as Gone.
  EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::tag(std::string(64, 'a'))),
            tl::unexpected(SelectedVersionError{K::Gone, {}, {}}));
  EXPECT_EQ(server.requests().back().target, "/repos/quorvale/lumivar/releases/tags/" + std::string(64, 'a'));
  (void)source->fetch_selected_release(kRepo, ReleaseSelection::tag("a/b c+\xC3\xA9"));  // only the request is looked at
  // The slash becomes %2F, so the tag cannot open a further path segment. The space becomes %20,
  // the plus %2B, and the two bytes of the accented letter are encoded one by one.
  EXPECT_EQ(server.requests().back().target, "/repos/quorvale/lumivar/releases/tags/a%2Fb%20c%2B%C3%A9");

  EXPECT_EQ(source->fetch_selected_release("other/lumivar", ReleaseSelection::latest()),
            tl::unexpected(SelectedVersionError{K::Invalid, "release history repository must be under quorvale", {}}));
}

TEST_F(GithubSourceTest, SelectedReleaseIsTheDirectAnswerOfTheRequest) {
  ReleaseSpec tagged = stable("v1.0.0+b", 5);
  // A release without any assets can still be selected; packages matter later, when one is
  // verified.
  tagged.assets.clear();
  server.serve(kApi, "/repos/quorvale/lumivar/releases/tags/v1.0.0%2Bb", json(release_json(tagged)));
  auto source = make_source();
  // Moves the clock off kStart so that the fetch time checked below must come from the request and
  // not from the setup.
  clock->advance(3);
  const auto selected = source->fetch_selected_release(kRepo, ReleaseSelection::tag("v1.0.0+b"));
  ASSERT_TRUE(selected.has_value()) << selected_version_error_text(selected.error());
  EXPECT_EQ(selected->release.release, parsed(tagged));
  EXPECT_EQ(selected->release.id, 5u);
  EXPECT_EQ(selected->repo, kRepo);
  EXPECT_EQ(selected->fetched_at, kStart + 3);
  EXPECT_EQ(selected->direct, 1);
  EXPECT_EQ(server.requests().back().header("If-None-Match"), std::nullopt);
  EXPECT_EQ(saved(*source), "{\"entries\":{}}") << "selection never touches the cache";

  ReleaseSpec rc = stable("v1.4.0-rc.1", 8);
  rc.prerelease = true;
  ReleaseSpec newest_draft = stable("v9.0.0", 9);
  newest_draft.draft = true;
  server.serve(kApi, kListPath, json(list_json({stable(), rc, newest_draft})));
  const auto pre = source->fetch_selected_release(kRepo, ReleaseSelection::prereleases());
  ASSERT_TRUE(pre.has_value());
  EXPECT_EQ(pre->release.release.tag, "v1.4.0-rc.1");

  // This selection admits pre-releases but does not prefer them: v1.2.0 is newer than v1.2.0-rc.1
  // and wins, although the candidate comes first in the list.
  ReleaseSpec old_rc = stable("v1.2.0-rc.1", 6);
  old_rc.prerelease = true;
  server.serve(kApi, kListPath, json(list_json({old_rc, stable()})));
  EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::prereleases())->release.release.tag, "v1.2.0");
  server.serve(kApi, kListPath, json("[]"));
  // An empty list means the repository answered but nothing fits, which is kept apart from Gone
  // for a 404.
  EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::prereleases()),
            tl::unexpected(SelectedVersionError{K::NoMatch, {}, {}}));
}

TEST_F(GithubSourceTest, SelectionRefusals) {
  auto source = make_source();
  const auto latest = [&] { return source->fetch_selected_release(kRepo, ReleaseSelection::latest()); };
  // The last field stays empty, so each comparison also proves that the error carries no
  // rate-limit time.
  const auto error = [](K kind, std::string detail = {}) {
    return tl::unexpected(SelectedVersionError{kind, std::move(detail), {}});
  };

  ReleaseSpec rc = stable("v1.3.0-rc.1");
  rc.prerelease = true;
  // The "latest" selection promises a stable release, so an answer marked as a pre-release is
  // refused rather than passed on.
  server.serve(kApi, kLatestPath, json(release_json(rc)));
  EXPECT_EQ(latest(), error(K::Validation, std::string(kStablePrerelease)));

  // Asked for v1.2.0 and answered with v1.2.1: the tag in the answer is compared with the one
  // requested.
  server.serve(kApi, "/repos/quorvale/lumivar/releases/tags/v1.2.0", json(release_json(stable("v1.2.1"))));
  EXPECT_EQ(source->fetch_selected_release(kRepo, ReleaseSelection::tag("v1.2.0")),
            error(K::Validation, std::string(kDifferentTag)));

  server.serve(kApi, kLatestPath, status(500));
  EXPECT_EQ(latest(), error(K::Read, "GitHub answered HTTP 500"));
  // Selection sends no entity tag and has no cached copy to return, so a 304 leaves it without
  // data.
  server.serve(kApi, kLatestPath, status(304));
  EXPECT_EQ(latest(), error(K::NoData));
  server.serve(kApi, kLatestPath, status(404));
  EXPECT_EQ(latest(), error(K::Gone));
  server.serve(kApi, kLatestPath, json("{\"id\":0,\"tag_name\":\"v1\",\"assets\":[]}"));
  EXPECT_EQ(latest(), error(K::Validation, "release history has a zero/duplicate release ID or duplicate tag"));

  // 2 MiB passes the size test, but wrapped in "[" and "]" the history reader refuses it.
  ReleaseSpec big = stable();
  std::string body = release_json(big);
  // The closing brace is dropped (minus 1), then 8 characters open the pad field and 2 close it
  // again. That adds 9 in total, which is why 9 is taken off the filler length to land exactly on
  // the limit.
  const std::string padded = body.substr(0, body.size() - 1) + ",\"pad\":\"" +
                             std::string(kMaxSelectedReleaseBytes - body.size() - 9, 'x') + "\"}";
  ASSERT_EQ(padded.size(), kMaxSelectedReleaseBytes);
  server.serve(kApi, kLatestPath, json(padded));
  EXPECT_EQ(latest(), error(K::Validation, "release history exceeds the 2 MiB limit"));
  // Puts one more filler character before the closing quote and brace. The JSON stays valid and is
  // one byte over, so the refusal can only be about size.
  const std::string over = padded.substr(0, padded.size() - 2) + "x\"}";
  server.serve(kApi, kLatestPath, json(over));
  EXPECT_EQ(latest(), error(K::Validation, std::string(kSelectionTooLarge)));
  EXPECT_EQ(source->rate_limited_until(), std::nullopt);
}

// --- release_history_page ----------------------------------------------------------------

TEST_F(GithubSourceTest, HistoryPageIsOneDirectRequest) {
  const std::string target = "/repos/quorvale/lumivar/releases?per_page=2&page=3";
  server.serve(kApi, target, json(list_json({stable("v1.3.0", 8), stable("v1.2.0", 7)})));
  auto source = make_source();
  // The page number comes before the page size in this call, while the URL has them the other way
  // round.
  const auto page = source->release_history_page(kRepo, 3, 2);
  ASSERT_TRUE(page.has_value()) << page.error().message();
  EXPECT_EQ(page->history.page, 3u);
  // The page came back full, two releases for a size of two, and the reply has no paging header.
  // The next page is therefore 4.
  EXPECT_EQ(page->history.next_page, 4u);
  EXPECT_EQ(page->history.releases.size(), 2u);
  EXPECT_EQ(page->fetched_at, kStart);
  EXPECT_TRUE(page->direct);
  EXPECT_EQ(server.requests().back().target, target);

  using E = VersionHistoryError;
  EXPECT_EQ(source->release_history_page(kRepo, 1, 0),
            tl::unexpected(E::invalid("release history requires page >= 1 and per_page between 1 and 100")));
  EXPECT_EQ(source->release_history_page(kRepo, 0, 20),
            tl::unexpected(E::invalid("release history requires page >= 1 and per_page between 1 and 100")));
  // Still the single request from above: a size or page of zero is refused without asking the
  // server.
  EXPECT_EQ(server.requests().size(), 1u);

  const std::string first = "/repos/quorvale/lumivar/releases?per_page=20&page=1";
  const auto page1 = [&] { return source->release_history_page(kRepo, 1, 20); };
  server.serve(kApi, first, status(404));
  EXPECT_EQ(page1(), tl::unexpected(E::of(E::Kind::NotFound)));
  server.serve(kApi, first, status(304));
  EXPECT_EQ(page1(), tl::unexpected(E::of(E::Kind::NoData)));
  server.serve(kApi, first, status(502));
  EXPECT_EQ(page1(), tl::unexpected(E::read("GitHub answered HTTP 502")));
  // An object where a list belongs. The parser's own reason is kept in brackets in the message.
  server.serve(kApi, first, json("{}"));
  EXPECT_EQ(page1(), tl::unexpected(E::validation(
                         "unreadable release history from GitHub (invalid type: map, expected a sequence)")));
  // This case has to come last, because it opens a window that would refuse any further page
  // request from this source.
  server.serve(kApi, first, limited(kStart + 100));
  EXPECT_EQ(page1(), tl::unexpected(E::rate_limited(kStart + 100)));
  EXPECT_EQ(source->rate_limited_until(), kStart + 100);
}

// --- Checksum documents and pins over the network -----------------------------------------

class PinTest : public GithubSourceTest {
 protected:
  const std::string tag_path = "/repos/quorvale/lumivar/releases/tags/v1.2.0";
  const std::string doc_path = "/quorvale/lumivar/releases/download/v1.2.0/SHA256SUMS.txt";
  // One source serves a whole test, so pinning and rechecking run against the same object, as they
  // would in use. A rate-limited answer would therefore also affect the later calls.
  std::unique_ptr<GithubSource> source = make_source();

  static std::string document_for(std::string_view digest) {
    return std::string(digest) + "  " + std::string(kPackage) + "\n";
  }
  // Publishes the release with its package and, unless `doc` is none, the checksum document
  // advertised with `advertised_size` (default: its length) and its digest.
  void publish(std::optional<std::string> doc, std::optional<std::uint64_t> advertised_size = {},
               std::uint64_t package_id = 71, std::optional<std::string> doc_api_digest = {}) {
    ReleaseSpec spec = stable();
    // A different id stands for a package that was uploaded again under the same name, size and
    // digest.
    spec.assets[0].id = package_id;
    if (doc) {
      // The document becomes the second asset, with id 72. Advertised size and digest can be set
      // apart from the real content, so a test can make the API and the download disagree.
      spec.assets.push_back({"SHA256SUMS.txt", 72, advertised_size.value_or(doc->size()),
                             doc_api_digest.value_or(hex_of(*doc)), ""});
      server.serve(kWeb, doc_path, Reply{.body = *doc});
    }
    // Publishing without a document does not remove one served earlier from the web host; the
    // release just no longer lists it.
    server.serve(kApi, tag_path, json(release_json(spec)));
  }
  tl::expected<SelectedRelease, SelectedVersionError> select() {
    return source->fetch_selected_release(kRepo, ReleaseSelection::tag("v1.2.0"));
  }
  // Each call selects the release anew before verifying it, so the latest published state is used.
  // A failed selection is passed on unchanged.
  tl::expected<VerifiedPackage, SelectedVersionError> verify() {
    static constexpr PackageKind kinds[] = {PackageKind::PortableZip};
    auto selected = select();
    if (!selected) return tl::unexpected(selected.error());
    return source->verify_checksum_document(lumivar(), *selected, Os::Windows, Arch::X64, kinds);
  }
  static tl::unexpected<SelectedVersionError> error(K kind, std::string detail = {}) {
    return tl::unexpected(SelectedVersionError{kind, std::move(detail), {}});
  }
};

TEST_F(PinTest, VerifiedPackageHoldsThePackageAndTheDocumentItWasProvenAgainst) {
  // The digest is written in upper case here while the API gives it in lower case. They have to be
  // treated as equal, and the pin holds the lower-case form.
  const std::string doc = document_for(std::string(64, 'D'));
  publish(doc);
  const auto pin = verify();
  ASSERT_TRUE(pin.has_value()) << selected_version_error_text(pin.error());
  VerifiedPackage expected;
  expected.repo = std::string(kRepo);
  expected.tag = "v1.2.0";
  expected.name = std::string(kPackage);
  expected.url = download_url("v1.2.0", kPackage);
  expected.sha256 = kSourceDigest;
  expected.size = 1000;
  expected.id = 71;
  expected.expected_sha256 = kSourceDigest;
  // The document's own hash is taken over its bytes as served, upper-case digest included, so it
  // depends on the exact text and not on its meaning.
  expected.checksum =
      PinnedChecksum{"SHA256SUMS.txt", download_url("v1.2.0", "SHA256SUMS.txt"), hex_of(doc), doc.size(), 72, hex_of(doc)};
  expected.release_id = 7;
  expected.prerelease = false;
  expected.kind = PackageKind::PortableZip;
  EXPECT_EQ(*pin, expected);
  EXPECT_EQ(server.requests().back().host, test::kWebHost);

  // Nothing changed on the server since the pin was made, so the recheck has to accept it and
  // return the release.
  const auto fresh = source->recheck_pinned_release(*pin);
  ASSERT_TRUE(fresh.has_value()) << selected_version_error_text(fresh.error());
  EXPECT_EQ(fresh->release.id, 7u);
}

TEST_F(PinTest, DocumentSizeAndDigestLimits) {
  const std::string line = document_for(kSourceDigest);
  // Blank lines count toward the line limit, so the padding is one long blank line.
  const std::string padded = line + std::string(kMaxChecksumDocumentBytes - line.size(), ' ');
  ASSERT_EQ(padded.size(), 1048576u);
  publish(padded);
  EXPECT_TRUE(verify().has_value()) << "exactly 1 MiB with the same advertised size";

  // The server sends 1048577 bytes while the API advertises an allowed size and a digest for the
  // first 1048576. Nothing in the advertised data is wrong, so the failure has to come from the
  // download itself.
  publish(padded + " ", 1048576, 71, hex_of(padded));
  const auto over = verify();
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().kind, K::Read) << "the request stops at its cap";

  // One byte more and one byte less are both refused: the advertised size must match the download
  // exactly.
  publish(line, line.size() + 1);
  EXPECT_EQ(verify(), error(K::Validation, std::string(sentences::kDocumentSize)));
  publish(line, line.size() - 1);
  EXPECT_EQ(verify(), error(K::Validation, std::string(sentences::kDocumentSize)));

  publish(line, {}, 71, std::string(64, '0'));
  EXPECT_EQ(verify(), error(K::Validation, std::string(sentences::kDocumentDigest)));
  std::string upper = hex_of(line);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(line, {}, 71, upper);
  EXPECT_TRUE(verify().has_value()) << "the API digest of the document in upper case";

  // The document is intact and matches its own advertised digest, but it names a package digest of
  // all "e" where the API says "d".
  publish(document_for(std::string(64, 'e')));
  EXPECT_EQ(verify(), error(K::Validation, std::string(sentences::kDigestsDisagree)));

  // A valid document that does not mention the package proves nothing about it, so the package
  // still needs a checksum.
  publish(kSourceDigest + "  other.zip\n");
  EXPECT_EQ(verify(), error(K::NeedsChecksum));

  publish(line);
  // Served after publishing, so it replaces the good document while the release goes on listing
  // it. A missing document means "needs a checksum", whereas a server error is a read failure.
  server.serve(kWeb, doc_path, status(404));
  EXPECT_EQ(verify(), error(K::NeedsChecksum));
  server.serve(kWeb, doc_path, status(500));
  EXPECT_EQ(verify(), error(K::Read, server.authority(test::kWebHost) + " answered HTTP 500"));
}

TEST_F(PinTest, SwappedDocumentOrPackageIsChanged) {
  const std::string doc = document_for(kSourceDigest);
  publish(doc);
  const auto pin = verify();
  ASSERT_TRUE(pin.has_value());
  const auto changed = error(K::Changed);
  EXPECT_EQ(selected_version_error_text(changed.value()),
            "The selected GitHub release or package changed. Review it again; no replacement was selected.");

  // Same name and size, other content: the advertised digest moves with it.
  std::string swapped = doc;
  // Replaces the 64 digest characters at the start, which leaves name and length as they were.
  swapped.replace(0, 64, std::string(64, 'f'));
  publish(swapped);
  EXPECT_EQ(source->recheck_pinned_release(*pin), changed) << "new API digest of the document";
  // Now the API still advertises the old digest, so the document's identity equals the pinned one.
  // The difference shows up after the download and is reported as a validation error instead of a
  // change.
  publish(swapped, {}, 71, hex_of(doc));
  EXPECT_EQ(source->recheck_pinned_release(*pin), error(K::Validation, std::string(sentences::kDocumentDigest)));

  // A swapped document whose identity is unchanged (no API digest) is caught by its content.
  const auto no_digest_pin = [&] {
    ReleaseSpec spec = stable();
    spec.assets.push_back({"SHA256SUMS.txt", 72, doc.size(), std::nullopt, ""});
    server.serve(kApi, tag_path, json(release_json(spec)));
  };
  no_digest_pin();
  // The previous step left the swapped text on the web host. The original has to be back before a
  // new pin is made, or that pin would record the wrong content.
  server.serve(kWeb, doc_path, Reply{.body = doc});
  const auto pin2 = verify();
  ASSERT_TRUE(pin2.has_value());
  server.serve(kWeb, doc_path, Reply{.body = swapped});
  EXPECT_EQ(source->recheck_pinned_release(*pin2), changed);

  // The document and its digest are back to the pinned values, which leaves the package id, 99
  // instead of 71, as the one difference.
  publish(doc, {}, 99);
  EXPECT_EQ(source->recheck_pinned_release(*pin), changed) << "the package got a new id";

  // A document appears in a release pinned without one.
  publish(std::nullopt);
  const auto bare = verify();
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->checksum, std::nullopt);
  EXPECT_TRUE(source->recheck_pinned_release(*bare).has_value());
  // The package itself is the same as in the pin. The added document alone counts as a change.
  publish(doc);
  EXPECT_EQ(source->recheck_pinned_release(*bare), changed);

  server.serve(kApi, tag_path, status(404));
  EXPECT_EQ(source->recheck_pinned_release(*pin), error(K::Gone));
}

// A repair pins the recorded package again; with a checksum document the pin must carry it,
// or the recheck before execution would refuse every repair.
TEST_F(PinTest, RepairPinOfAReleaseWithADocumentPassesItsRecheck) {
  const std::string doc = document_for(kSourceDigest);
  std::string swapped = doc;
  swapped.replace(0, 64, std::string(64, 'f'));
  const auto changed = error(K::Changed);
  // Follows the steps of a repair: select the release again, then look for the recorded package in
  // it and pin that one.
  const auto repair = [&](const ArtifactIdentityInput& recorded) -> tl::expected<VerifiedPackage, SelectedVersionError> {
    auto selected = select();
    if (!selected) return tl::unexpected(selected.error());
    return source->verify_recorded_artifact(lumivar(), *selected, Os::Windows, Arch::X64, recorded);
  };
  // The package with or without its API digest; the document with or without one.
  const std::optional<std::string> digests[] = {kSourceDigest, std::nullopt};
  // Four combinations are run. Where the API gives no package digest, the checksum document is the
  // source of the expected one.
  for (const auto& package_digest : digests) {
    for (const auto& doc_digest : {std::optional<std::string>(hex_of(doc)), std::optional<std::string>()}) {
      SCOPED_TRACE(::testing::Message() << "package digest " << package_digest.has_value() << ", document digest "
                                        << doc_digest.has_value());
      ReleaseSpec spec = stable();
      spec.assets[0].id = 71;
      spec.assets[0].sha256 = package_digest;
      spec.assets.push_back({"SHA256SUMS.txt", 72, doc.size(), doc_digest, ""});
      // The release is put together by hand because the publish helper cannot leave out the
      // package's digest or the document's.
      server.serve(kApi, tag_path, json(release_json(spec)));
      server.serve(kWeb, doc_path, Reply{.body = doc});
      const auto installed = verify();
      ASSERT_TRUE(installed.has_value()) << selected_version_error_text(installed.error());
      const ArtifactIdentityInput recorded = selected_artifact_identity(*installed);

      const std::size_t downloads = server.count(doc_path);
      const auto pin = repair(recorded);
      ASSERT_TRUE(pin.has_value()) << selected_version_error_text(pin.error());
      // A pin made from the recorded identity must equal the one made at installation in every
      // field, the document included.
      EXPECT_EQ(*pin, *installed);
      EXPECT_EQ(server.count(doc_path), downloads + 1) << "the document is downloaded";
      EXPECT_TRUE(source->recheck_pinned_release(*pin).has_value());

      // One recorded value is altered while the server stays the same, so the mismatch lies
      // between the record and the document.
      ArtifactIdentityInput other_expected = recorded;
      other_expected.expected_sha256 = std::string(64, 'e');
      EXPECT_EQ(repair(other_expected), changed) << "recorded digest differs from the document's";

      // The document's content changes afterwards (its API digest, when it has one, moves with it).
      if (doc_digest) {
        spec.assets[1].sha256 = hex_of(swapped);
        server.serve(kApi, tag_path, json(release_json(spec)));
      }
      // Served in all four rounds. Without an API digest for the document, its listed identity
      // still matches the pin, and the change is found by comparing the downloaded content.
      server.serve(kWeb, doc_path, Reply{.body = swapped});
      EXPECT_EQ(source->recheck_pinned_release(*pin), changed);
    }
  }
}

}  // namespace
}  // namespace orvane::release

// The update check with a scripted release source and a clock that moves only when told.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "native/backend/update_check.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/backend/fake_release_source.h"

namespace orvane::backend::test {
namespace {

using release::LatestRelease;
using release::ReleaseOutcome;
using O = release::ReleaseOrigin;
using E = BackendEvent;

std::string repo_of(std::string_view id) { return std::string(catalog::catalog_entry(id)->repo); }

struct UpdateCheck : ::testing::Test {
  std::shared_ptr<FakeReleaseSource> source = std::make_shared<FakeReleaseSource>();
  std::unique_ptr<TestBackend> t;
  std::vector<std::string> kept_reports;  // app ids, in call order

  // The order matters: the source is filled and the worker is set before the backend that takes
  // both is built. The lambdas capture this and reach t only when a check runs, by which time t is
  // assigned.
  UpdateCheck() {
    for (const auto& app : catalog::catalog()) {
      // The default script: each catalog app has v1.0.0, answered by the API. Tests overwrite
      // single entries, keyed by repo and not by app id.
      source->latest[std::string(app.repo)] = {ReleaseOutcome::found(release_of("v1.0.0")), O::Api};
    }
    BackendWorkers workers;
    workers.run_update_check = [this](UpdateCheckJob job) {
      // The clock is read through t at each call, so a test that sets t->now also moves the time
      // the check sees.
      UpdateCheckRuntime runtime{[this] { return t->now.load(); },
                                 [this](const KeptDownloadContext& c, const catalog::CatalogApp& app, const catalog::BackendSettings&) {
                                   kept_reports.emplace_back(app.id);
                                   // Emitting an event here puts the report into the same list as
                                   // the releases, which lets expect_check_shape test their
                                   // relative order.
                                   emit_event(c.shared, E{E::KeptDownloadReady{std::string(app.id), false}});
                                 }};
      run_update_check(std::move(job), runtime);
    };
    t = std::make_unique<TestBackend>(true, Threads::Inline, std::move(workers), Os::Windows, source);
  }

  // The returned list holds just the events since the previous read, so an empty result means that
  // this request was refused and emitted nothing, not even Started.
  std::vector<BackendEvent> check(bool force = false) {
    t->send(BackendCommand::CheckForUpdates{force});
    return t->events();
  }
};

// The order every check keeps: Started first; per app its info, then its release; the
// kept-download reports after every app; Finished last.
void expect_check_shape(const std::vector<BackendEvent>& events, std::size_t releases) {
  // A failed ASSERT leaves this helper but not the calling test. It is needed because front() and
  // back() on an empty list are undefined.
  ASSERT_GE(events.size(), 2u);
  EXPECT_TRUE(events.front().as<E::UpdateCheckStarted>());
  EXPECT_TRUE(events.back().as<E::UpdateCheckFinished>());
  std::set<std::string> infos;
  // first_kept starts at events.size() to mean "none seen". If no report came, the subtraction in
  // the last check would wrap to a huge unsigned number and fail, so a missing report can't pass
  // unnoticed.
  std::size_t release_count = 0, first_kept = events.size(), last_release = 0;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (const auto* info = events[i].as<E::ReleaseCheckInfo>()) infos.insert(info->app);
    if (const auto* rel = events[i].as<E::AppRelease>()) {
      EXPECT_TRUE(infos.contains(rel->app)) << rel->app << ": release before its info";
      EXPECT_TRUE(rel->from_source);
      ++release_count;
      last_release = i;
    }
    if (events[i].as<E::KeptDownloadReady>() && first_kept == events.size()) first_kept = i;
  }
  // Infos are counted apart from releases: an app with nothing to report as a release still owes
  // its info. The set folds duplicates, so this counts distinct apps.
  EXPECT_EQ(infos.size(), 13u);
  EXPECT_EQ(release_count, releases);
  EXPECT_LT(last_release, first_kept);
  // With 13 releases and no other events the list has 1 + 13 + 13 + 13 + 1 = 41 entries and the
  // first report is at index 27, so 41 - 27 - 1 = 13.
  EXPECT_EQ(events.size() - first_kept - 1, 13u);  // the thirteen reports, then Finished
}

TEST_F(UpdateCheck, FullCheckReportsEveryAppOnceAndSavesTheCacheOnce) {
  const auto events = check();
  expect_check_shape(events, 13);
  EXPECT_EQ(source->saves, 1);
  std::vector<std::string> ids;
  for (auto id : catalog::catalog_ids()) ids.emplace_back(id);
  // Compares order as well as content: the reports must follow catalog order, although the
  // releases are fetched by several workers.
  EXPECT_EQ(kept_reports, ids);
  for (const auto& e : events) {
    if (const auto* info = e.as<E::ReleaseCheckInfo>()) {
      EXPECT_TRUE(info->fresh);
      EXPECT_EQ(info->origin, ReleaseOrigin::Api);
      EXPECT_EQ(info->checked_at, t->now.load());
    }
  }
  // The reset time is empty and the origin is Api because all thirteen answers came from the API.
  // The clock stands still during the check, so the finish time equals t->now.
  EXPECT_EQ(*events.back().as<E::UpdateCheckFinished>(),
            (E::UpdateCheckFinished{std::nullopt, t->now.load(), ReleaseOrigin::Api}));
  EXPECT_EQ(t->shared->releases.lock()->size(), 13u);
  // The flag must be cleared at the end, or later requests would be refused, as
  // RunningCheckRefusesEvenForcedRequests shows.
  EXPECT_FALSE(t->shared->update_check_running.load());
}

TEST_F(UpdateCheck, HourlyGateCountsFromTheEndOfTheLastCheck) {
  ASSERT_FALSE(check().empty());
  const std::uint64_t end = t->now;
  // One second short of the hour is refused. The gate opens at exactly 3600 seconds, as the next
  // unforced run shows.
  t->now = end + 3599;
  EXPECT_TRUE(check().empty());
  EXPECT_FALSE(check(true).empty());  // forced: runs, and moves the end
  t->now = t->now + 3600;
  EXPECT_FALSE(check().empty());

  // A last check in the future is recent until the clock passes it by an hour.
  *t->shared->update_check.lock() = t->now + 100;
  // The last check was put at T + 100 and the clock is now T + 3699, a gap of 3599, so the request
  // is still refused. One more second makes 3600 and it runs.
  t->now = t->now + 3699;
  EXPECT_TRUE(check().empty());
  t->now = t->now + 1;
  EXPECT_FALSE(check().empty());
}

TEST_F(UpdateCheck, RunningCheckRefusesEvenForcedRequests) {
  // Set by hand to look like a check in progress. Force skips the hourly gate but not this flag,
  // so two checks can't overlap.
  t->shared->update_check_running = true;
  EXPECT_TRUE(check().empty());
  EXPECT_TRUE(check(true).empty());
}

TEST_F(UpdateCheck, OriginCodesFreshnessAndCheckTimes) {
  const std::string lumivar = repo_of("lumivar");
  const std::string other = std::string(catalog::catalog()[1].repo);
  const std::string third = std::string(catalog::catalog()[2].repo);
  source->latest[lumivar] = {ReleaseOutcome::found(release_of("v2.0.0")), O::ReleasePage};
  source->latest[other] = {ReleaseOutcome::failed("GitHub's request limit was reached"), O::Cache};
  source->latest[third] = {ReleaseOutcome::no_release(), O::Api};
  // Just this app gets a stored check time. The other scripted app that isn't fresh has none,
  // which must show up as nullopt and not as the current time.
  source->check_times[lumivar] = 1234;
  source->window = t->now + 500;

  const auto events = check();
  expect_check_shape(events, 13);
  std::map<std::string, E::ReleaseCheckInfo> infos;
  std::map<std::string, ReleaseLookup> lookups;
  for (const auto& e : events) {
    if (const auto* info = e.as<E::ReleaseCheckInfo>()) infos[info->app] = *info;
    if (const auto* rel = e.as<E::AppRelease>()) lookups[rel->app] = rel->lookup;
  }
  // An answer from the release page is not fresh, so its time is the stored 1234 and not the
  // clock.
  EXPECT_EQ(infos["lumivar"], (E::ReleaseCheckInfo{"lumivar", 1234, false, ReleaseOrigin::ReleasePage}));
  const std::string other_id(catalog::catalog()[1].id), third_id(catalog::catalog()[2].id);
  EXPECT_EQ(infos[other_id], (E::ReleaseCheckInfo{other_id, std::nullopt, false, ReleaseOrigin::Cache}));
  EXPECT_EQ(lookups[other_id], ReleaseLookup::error("GitHub's request limit was reached"));
  // "No release" from the API is a real online answer: it is fresh and carries the current time,
  // unlike the failed lookup above.
  EXPECT_EQ(infos[third_id], (E::ReleaseCheckInfo{third_id, t->now.load(), true, ReleaseOrigin::Api}));
  EXPECT_EQ(lookups[third_id], ReleaseLookup::no_release());
  // One app from saved data makes the summary the cache, and the open window is reported.
  EXPECT_EQ(*events.back().as<E::UpdateCheckFinished>(),
            (E::UpdateCheckFinished{t->now + 500, t->now.load(), ReleaseOrigin::Cache}));
}

TEST_F(UpdateCheck, AllFromTheApiReportsNoResetEvenWhileRateLimited) {
  // The window is open, yet the summary leaves it out because no app had to fall back from the
  // API.
  source->window = t->now + 500;
  const auto events = check();
  EXPECT_EQ(events.back().as<E::UpdateCheckFinished>()->rate_limit_reset, std::nullopt);
}

TEST_F(UpdateCheck, AppCheckedOnlineWithinTheHourIsServedFromTheCache) {
  const std::string lumivar = repo_of("lumivar");
  (*t->shared->api_checks.lock())["lumivar"] = t->now - 3599;
  // This app was also asked within the hour but has no cached release, so it yields an info event
  // without a release event.
  const std::string second(catalog::catalog()[1].id);
  (*t->shared->api_checks.lock())[second] = t->now - 10;
  source->cached[lumivar] = ReleaseOutcome::found(release_of("v0.9.0"));
  source->check_times[lumivar] = 77;

  const auto events = check();
  expect_check_shape(events, 12);  // the second app has nothing cached: no release event
  // Zero calls proves that the recent attempt time kept the check offline for this app. count() is
  // used because operator[] would insert an entry.
  EXPECT_EQ(source->latest_calls.count(lumivar), 0u);
  EXPECT_EQ(source->latest_calls.count(std::string(catalog::catalog()[1].repo)), 0u);
  for (const auto& e : events) {
    if (const auto* info = e.as<E::ReleaseCheckInfo>(); info && info->app == "lumivar") {
      EXPECT_EQ(*info, (E::ReleaseCheckInfo{"lumivar", 77, false, ReleaseOrigin::Cache}));
    }
    if (const auto* rel = e.as<E::AppRelease>(); rel && rel->app == second) ADD_FAILURE() << "no cached release";
  }
  EXPECT_EQ(events.back().as<E::UpdateCheckFinished>()->origin, ReleaseOrigin::Cache);

  // A forced check goes online for every app and stores the attempt times first.
  t->now = t->now + 1;
  // Force is needed twice here: the last check ended one second ago, and the second app's attempt
  // is just 11 seconds old.
  check(true);
  EXPECT_EQ(source->latest_calls[lumivar], 1);
  EXPECT_EQ((*t->shared->api_checks.lock())["lumivar"], t->now.load());
}

TEST_F(UpdateCheck, FourWorkersAskTheSourceAtOnceAndNoMore) {
  source->hold_until_in_flight = 4;
  check();
  EXPECT_EQ(source->max_in_flight, 4);
  // A single skipped or repeated app would move the sum off 13, so this tests how the workers
  // share out the list.
  int calls = 0;
  for (const auto& [repo, n] : source->latest_calls) calls += n;
  EXPECT_EQ(calls, 13);
}

TEST_F(UpdateCheck, PrereleaseSettingReachesTheSource) {
  t->shared->settings.lock()->prereleases = true;
  check();
  EXPECT_TRUE(source->last_prerelease);
}

TEST_F(UpdateCheck, PublishCachedReleasesReportsOnlyWhatTheCacheHoldsInCatalogOrder) {
  publish_cached_releases(*t->backend);
  EXPECT_TRUE(t->events().empty());

  const auto& apps = catalog::catalog();
  // Index 5 is scripted before index 2, and its repo also sorts first by name, so neither
  // insertion order nor name order would give the expected list.
  source->cached[std::string(apps[5].repo)] = ReleaseOutcome::found(release_of("v1.0.0"));
  // A cached "no release" is a known answer and is reported. An app absent from the cache produces
  // no event at all.
  source->cached[std::string(apps[2].repo)] = ReleaseOutcome::no_release();
  source->check_times[std::string(apps[5].repo)] = 99;
  publish_cached_releases(*t->backend);
  const std::string a2(apps[2].id), a5(apps[5].id);
  EXPECT_EQ(t->events(), (std::vector<BackendEvent>{
                             E{E::ReleaseCheckInfo{a2, std::nullopt, false, ReleaseOrigin::Cache}},
                             E{E::AppRelease{ReleaseLookup::no_release(), a2, true}},
                             E{E::ReleaseCheckInfo{a5, 99, false, ReleaseOrigin::Cache}},
                             E{E::AppRelease{ReleaseLookup::found(release_of("v1.0.0")), a5, true}},
                         }));
}

TEST(UpdateCheckSummary, OriginTable) {
  using V = std::vector<std::uint8_t>;
  // Each row maps the per-app origin codes to the summary origin and whether a rate-limit reset is
  // to be reported. In these rows the highest code decides: {1, 2, 1} gives ReleasePage from the
  // 2, and {0, 1} gives Api. An empty list counts as Cache.
  const std::pair<V, std::pair<ReleaseOrigin, bool>> cases[] = {
      {{}, {ReleaseOrigin::Cache, true}},
      {{1, 1, 3}, {ReleaseOrigin::Cache, true}},
      {{1, 2, 1}, {ReleaseOrigin::ReleasePage, true}},
      {{1, 1}, {ReleaseOrigin::Api, false}},
      {{0, 1}, {ReleaseOrigin::Api, false}},
      {{0}, {ReleaseOrigin::Feed, false}},
  };
  for (const auto& [codes, expected] : cases) EXPECT_EQ(summarize_origins(codes), expected);
}

}  // namespace
}  // namespace orvane::backend::test

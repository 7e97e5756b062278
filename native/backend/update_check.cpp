/*
 * Runs one check of the catalog against the release source and publishes what it finds.
 * run_update_check fills a CheckRound, lets up to four threads drain its work list, joins them,
 * and only then saves the cache, reduces the collected origin codes to one summary and sends the
 * final event. For each app claim_online_attempt picks between an online request and the cached
 * answer; either goes through lookup_from_outcome and ends in an event and a recorded release.
 * publish_cached_releases takes the same last steps without going online.
 */
#include "native/backend/update_check.h"

#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "native/backend/backend_log.h"
#include "native/core/log.h"

namespace orvane::backend {
namespace {

using detail::kLogTarget;
// Internal origin of an app served from the cache because it was checked online recently.
constexpr std::uint8_t kRecentlyChecked = 4;
constexpr std::uint8_t kCacheCode = static_cast<std::uint8_t>(ReleaseOrigin::Cache);

// None stays none and a negative time becomes 0: cast directly, -5 would turn into a number close
// to 2^64.
std::optional<std::uint64_t> unix_secs(std::optional<std::int64_t> secs) {
  if (!secs) return std::nullopt;
  return *secs < 0 ? 0 : static_cast<std::uint64_t>(*secs);
}

// What the coordinator shares with its workers for one check.
struct CheckRound {
  std::shared_ptr<BackendShared> shared;
  // Not owned: the job in run_update_check holds the source, and the workers are joined before
  // that function returns.
  release::ReleaseSource* source = nullptr;
  UnixClock clock;
  std::uint64_t start = 0;
  bool prereleases = false;
  bool force = false;

  std::mutex work_mutex;
  std::vector<const catalog::CatalogApp*> work;  // taken from the back
  std::mutex outcome_mutex;
  std::vector<std::uint8_t> outcomes;
};

// Null means the list is empty. The pop happens under the lock, so an app goes to one worker; the
// last catalog entry leaves first.
const catalog::CatalogApp* take_work(CheckRound& round) {
  std::lock_guard lock(round.work_mutex);
  if (round.work.empty()) return nullptr;
  const catalog::CatalogApp* app = round.work.back();
  round.work.pop_back();
  return app;
}

// True when the app goes online; the attempt's time is stored first, so a failure counts too.
bool claim_online_attempt(CheckRound& round, const catalog::CatalogApp& app) {
  auto checks = round.shared->api_checks.lock();
  const std::string id(app.id);
  // With a start of 10000, an attempt stored at 7000 is 3000 seconds old and keeps the app on the
  // cache, while one at 6400 has reached 3600 and goes online. A forced round skips the test but
  // still stores its time.
  if (!round.force) {
    if (auto it = checks->find(id); it != checks->end()) {
      // Signed: an attempt stored "in the future" also counts as recent.
      if (static_cast<std::int64_t>(round.start - it->second) < kReleaseMaxAgeSecs) return false;
    }
  }
  (*checks)[id] = round.start;
  return true;
}

void check_one_app(CheckRound& round, const catalog::CatalogApp& app) {
  std::optional<ReleaseLookup> lookup;
  std::uint8_t origin = kRecentlyChecked;
  if (claim_online_attempt(round, app)) {
    release::LatestRelease latest = round.source->latest_release(app.repo, round.prereleases);
    origin = static_cast<std::uint8_t>(latest.origin);
    lookup = lookup_from_outcome(std::move(latest.outcome));
  } else {
    lookup = lookup_from_outcome(round.source->cached_release(app.repo, round.prereleases));
  }
  // Code 4 stays inside this function; events and outcomes carry the cache code instead, which
  // summarize_origins knows.
  const std::uint8_t reported = origin == kRecentlyChecked ? kCacheCode : origin;
  {
    std::lock_guard lock(round.outcome_mutex);
    round.outcomes.push_back(reported);
  }
  const bool answered = lookup && !std::holds_alternative<ReleaseLookup::Error>(lookup->value);
  // A finding of no release counts as an answer, an error or an empty lookup does not. With origin
  // 0 and an error, fresh is false and the time comes from the cache.
  const bool fresh = origin < 2 && answered;
  const std::optional<std::uint64_t> checked_at =
      fresh ? std::optional<std::uint64_t>(round.clock())
            : unix_secs(round.source->cached_check_time(app.repo, round.prereleases));
  emit_event(*round.shared, BackendEvent{BackendEvent::ReleaseCheckInfo{std::string(app.id), checked_at, fresh,
                                                                        static_cast<ReleaseOrigin>(reported)}});
  record_app_release(*round.shared, app.id, std::move(lookup), true);
}

// Body of one worker: apps until the work list is empty.
void check_app_release(CheckRound& round) {
  while (const catalog::CatalogApp* app = take_work(round)) {
    try {
      check_one_app(round, *app);
    } catch (const std::exception& e) {
      // One app's failure must not end the check; the app is reported as not answered.
      log::error(kLogTarget, "internal error: {} (release check of {})", e.what(), app->id);
      {
        // If the app had already stored an outcome before it threw, this adds a second one;
        // summarize_origins asks only whether a code occurs, so the number of entries does not
        // matter.
        std::lock_guard lock(round.outcome_mutex);
        round.outcomes.push_back(kCacheCode);
      }
      emit_event(*round.shared,
                 BackendEvent{BackendEvent::ReleaseCheckInfo{std::string(app->id), std::nullopt, false,
                                                             ReleaseOrigin::Cache}});
      record_app_release(*round.shared, app->id, ReleaseLookup::error("the release check stopped unexpectedly"),
                         true);
    }
  }
}

}  // namespace

std::optional<ReleaseLookup> lookup_from_outcome(release::ReleaseOutcome outcome) {
  using K = release::ReleaseOutcome::Kind;
  switch (outcome.kind) {
    case K::Release:
      if (outcome.release) return ReleaseLookup::found(std::move(*outcome.release));
      return ReleaseLookup::no_release();
    case K::NoRelease: return ReleaseLookup::no_release();
    case K::Failed: return ReleaseLookup::error(std::move(outcome.message));
    case K::NotCached: return std::nullopt;
  }
  // Reached only by a kind outside the listed ones, which then counts as nothing cached.
  return std::nullopt;
}

std::pair<ReleaseOrigin, bool> summarize_origins(std::span<const std::uint8_t> origins) {
  auto any = [&](ReleaseOrigin o) {
    for (std::uint8_t code : origins) {
      if (code == static_cast<std::uint8_t>(o)) return true;
    }
    return false;
  };
  // One cached app is enough: codes for Api and Cache give Cache and true, while Api and Feed give
  // Api and false.
  if (origins.empty() || any(ReleaseOrigin::Cache)) return {ReleaseOrigin::Cache, true};
  if (any(ReleaseOrigin::ReleasePage)) return {ReleaseOrigin::ReleasePage, true};
  if (any(ReleaseOrigin::Api)) return {ReleaseOrigin::Api, false};
  if (any(ReleaseOrigin::Feed)) return {ReleaseOrigin::Feed, false};
  return {ReleaseOrigin::Cache, true};
}

void run_update_check(UpdateCheckJob job, const UpdateCheckRuntime& runtime) {
  BackendShared& shared = *job.shared;
  const UnixClock clock = runtime.clock ? runtime.clock : UnixClock(system_unix_secs);
  emit_event(shared, BackendEvent{BackendEvent::UpdateCheckStarted{}});

  auto round = std::make_shared<CheckRound>();
  round->shared = job.shared;
  round->source = job.source.get();
  round->clock = clock;
  round->start = clock();
  round->prereleases = job.prereleases;
  round->force = job.force;
  for (const catalog::CatalogApp& app : catalog::catalog()) round->work.push_back(&app);

  // Without a source the outcomes stay empty, so the summary is the cache and the reset time stays
  // none, yet the final event is still sent.
  if (round->source) {
    std::vector<std::thread> workers;
    for (int i = 0; i < kUpdateCheckWorkers; ++i) {
      try {
        workers.emplace_back([round] { check_app_release(*round); });
      } catch (const std::system_error& e) {
        log::warn(kLogTarget, "Couldn't start an update-check worker: {}", e.what());
      }
    }
    // Without any worker the coordinator does the work itself, so every app is answered.
    if (workers.empty()) check_app_release(*round);
    // The joins come before the save, so no worker is still asking the source while the cache is
    // saved.
    for (auto& worker : workers) worker.join();
    round->source->save_release_cache();
  }

  if (runtime.report_kept_download) {
    const catalog::BackendSettings settings = current_backend_settings(shared);
    const KeptDownloadContext context{shared, job.folders, job.host_os, job.host_arch};
    for (const catalog::CatalogApp& app : catalog::catalog()) runtime.report_kept_download(context, app, settings);
  }

  std::vector<std::uint8_t> outcomes;
  {
    std::lock_guard lock(round->outcome_mutex);
    outcomes = round->outcomes;
  }
  const auto [summary, limit_flag] = summarize_origins(outcomes);

  const std::uint64_t end = clock();
  *shared.update_check.lock() = end;
  // Cleared after the time is stored and before the final event, so whoever reacts to that event
  // finds both up to date.
  shared.update_check_running.store(false);

  std::optional<std::uint64_t> reset;
  if (limit_flag && round->source) reset = unix_secs(round->source->rate_limited_until());
  emit_event(shared, BackendEvent{BackendEvent::UpdateCheckFinished{reset, end, summary}});
}

void publish_cached_releases(BackendShared& shared, release::ReleaseSource* source) {
  if (!source) return;
  const bool prereleases = current_backend_settings(shared).prereleases;
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    auto lookup = lookup_from_outcome(source->cached_release(app.repo, prereleases));
    // An app without a cached answer gets no event and no record; a cached error still gets both.
    if (!lookup) continue;
    emit_event(shared, BackendEvent{BackendEvent::ReleaseCheckInfo{
                           std::string(app.id), unix_secs(source->cached_check_time(app.repo, prereleases)), false,
                           ReleaseOrigin::Cache}});
    record_app_release(shared, app.id, std::move(lookup), true);
  }
}

void publish_cached_releases(NativeBackend& backend) {
  publish_cached_releases(*backend.shared(), backend.release_source().get());
}

}  // namespace orvane::backend

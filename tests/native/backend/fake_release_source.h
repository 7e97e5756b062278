/*
 * Answers release queries from maps that a test fills, with a fixed reply for repositories that
 * have no entry. One mutex covers the answers, counters and gates during calls, and one condition
 * variable serves both the gate for latest releases and the one for history pages, so waiters
 * recheck their own condition after each signal. The tests set fields before starting calls and
 * read them after the calls have ended, because they touch them without the lock.
 */
#pragma once
// A scripted release source: per-repository answers, a cache, check times, a rate-limit
// window, counted saves, and an optional gate that holds the first calls until enough are in
// flight at once.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "native/catalog/catalog.h"
#include "native/catalog/release_tags.h"
#include "native/source/release_source.h"

namespace orvane::backend::test {

inline release::Release release_of(std::string tag, std::vector<release::Asset> assets = {}) {
  release::Release r;
  r.tag = std::move(tag);
  // Parses r.tag and not the parameter, whose text has already been moved away.
  r.version = catalog::parse_tag_version(r.tag);
  r.assets = std::move(assets);
  return r;
}

class FakeReleaseSource : public release::ReleaseSource {
 public:
  release::LatestRelease latest_release(std::string_view repo, bool prerelease) override {
    // A unique_lock is needed because the wait below releases the mutex; without that no second
    // call could get in.
    std::unique_lock lock(mutex);
    ++latest_calls[std::string(repo)];
    last_prerelease = prerelease;
    ++in_flight;
    max_in_flight = std::max(max_in_flight, in_flight);
    // With hold_until_in_flight = 3, the first two calls wait here, the third raises in_flight to
    // 3 and all go on. A fourth finds held at 3 and passes without waiting.
    if (hold_until_in_flight > 0 && held < hold_until_in_flight) {
      ++held;
      changed.notify_all();
      changed.wait_for(lock, std::chrono::seconds(10), [&] { return in_flight >= hold_until_in_flight || released; });
      // Keeps the gate open once one call has left. That call lowers in_flight, so the others
      // could otherwise find the count too small again and wait on. A wait that times out opens
      // the gate as well.
      released = true;
      changed.notify_all();
    }
    --in_flight;
    if (auto it = latest.find(std::string(repo)); it != latest.end()) return it->second;
    // An unscripted repository looks like a failed lookup answered from the cache.
    return {release::ReleaseOutcome::failed("offline"), release::ReleaseOrigin::Cache};
  }
  release::ReleaseOutcome cached_release(std::string_view repo, bool) override {
    std::lock_guard lock(mutex);
    ++cached_calls;
    if (auto it = cached.find(std::string(repo)); it != cached.end()) return it->second;
    return release::ReleaseOutcome::not_cached();
  }
  std::optional<std::int64_t> cached_check_time(std::string_view repo, bool) override {
    std::lock_guard lock(mutex);
    if (auto it = check_times.find(std::string(repo)); it != check_times.end()) return it->second;
    return std::nullopt;
  }
  std::optional<std::string> probe_latest_tag(std::string_view) override { return std::nullopt; }
  std::optional<std::int64_t> rate_limited_until() override {
    std::lock_guard lock(mutex);
    return window;
  }
  void save_release_cache() override {
    std::lock_guard lock(mutex);
    ++saves;
  }
  tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> release_history_page(std::string_view repo, std::uint32_t page,
                                                                             std::uint32_t per_page) override {
    std::unique_lock lock(mutex);
    // Recorded before the wait, so a request counts as soon as it arrives, even while it is held.
    history_calls.push_back({std::string(repo), page, per_page});
    ++history_in_flight;
    // Wakes wait_history_in_flight, which waits on the same condition variable for the new count.
    changed.notify_all();
    // Returns at once unless hold_history is set. After ten seconds the call goes on anyway, so a
    // gate left closed can't hang a test.
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return !hold_history; });
    --history_in_flight;
    // Thrown after the count is lowered, so history_in_flight stays right; unwinding releases the
    // lock.
    if (history_throws) throw std::runtime_error("source broke");
    if (auto it = history.find(std::string(repo)); it != history.end()) return it->second;
    // The default page repeats the requested number and is marked direct, which is what the
    // history worker requires to accept it.
    release::FetchedHistoryPage fetched;
    fetched.history.page = page;
    fetched.direct = true;
    return fetched;
  }
  // Waits (bounded) until `n` history requests are in flight.
  bool wait_history_in_flight(int n) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return history_in_flight >= n; });
  }
  void release_history() {
    std::lock_guard lock(mutex);
    hold_history = false;
    // Several held requests may be waiting, so all of them must be woken.
    changed.notify_all();
  }

  struct HistoryCall {
    std::string repo;
    std::uint32_t page = 0;
    std::uint32_t per_page = 0;
    friend bool operator==(const HistoryCall&, const HistoryCall&) = default;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::map<std::string, release::LatestRelease> latest;
  std::map<std::string, release::ReleaseOutcome> cached;
  std::map<std::string, std::int64_t> check_times;
  std::map<std::string, tl::expected<release::FetchedHistoryPage, release::VersionHistoryError>> history;
  std::optional<std::int64_t> window;
  std::map<std::string, int> latest_calls;
  int cached_calls = 0;
  int saves = 0;
  bool last_prerelease = false;
  int in_flight = 0;
  int max_in_flight = 0;
  // Zero leaves the gate for latest releases off.
  int hold_until_in_flight = 0;
  int held = 0;
  bool released = false;
  bool hold_history = false;
  bool history_throws = false;
  int history_in_flight = 0;
  std::vector<HistoryCall> history_calls;
};

}  // namespace orvane::backend::test

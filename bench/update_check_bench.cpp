// A full update check of the thirteen apps with a warm cache (every entity tag known, so the
// service answers 304): requests, connections opened, bytes received and wall time of the
// program's check, beside the floor any client pays for the same answers: the same thirteen
// conditional requests sent one after another with plain libcurl over one kept connection
// (the service ends a connection after five requests). One run, one loopback service, the
// same TLS.

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "native/backend/shared_state.h"
#include "native/backend/update_check.h"
#include "native/release/machine_cache_io.h"
#include "native/source/github_source.h"
#include "platform/machine.h"
#include "tests/native/source/source_test_support.h"
#include "tests/support/test_support.h"
#include "tests/test_server/test_server.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// The server's answers and the plain client's If-None-Match header both build the tag here; if
// they differed, the server would send full bodies instead of 304. An id of "x" gives W/"x-1".
std::string etag_of(const catalog::CatalogApp& app) { return "W/\"" + std::string(app.id) + "-1\""; }

// The service's latest-release answers, 304 for a matching entity tag.
void serve_catalog(test::TestServer& server) {
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const std::string repo(app.repo);
    const std::string asset = std::string(app.id) + "-1.2.0-windows-x64-portable.zip";
    const std::string body = release::testing::release_json(
        {7, "v1.2.0", false, false, {{asset, 71, 1000, std::string(64, 'd'), ""}}}, repo);
    const std::string etag = etag_of(app);
    // The handler runs after this loop has moved on, so it holds its own copies of the body and
    // the tag.
    server.serve(std::string(test::kApiHost), "/repos/" + repo + "/releases/latest",
                 [body, etag](const test::ServerRequest& request) {
                   test::Reply reply{.status = 200, .headers = {{"ETag", etag}, {"X-RateLimit-Remaining", "59"},
                                                               {"X-RateLimit-Reset", "4102444800"}},
                                     .body = body, .content_type = "application/json"};
                   // A 304 carries no body, so the JSON is dropped while the tag and rate-limit
                   // headers still go out.
                   if (request.header("If-None-Match") == etag) {
                     reply.status = 304;
                     reply.body.clear();
                   }
                   return reply;
                 });
  }
}

// What one check cost. The benchmarks overwrite it on every pass, and main swaps the seconds for
// the median.
struct Figures {
  double seconds = 0;
  std::size_t requests = 0;
  std::uint64_t bytes = 0;
};

// Connections opened, check by check.
struct Connections {
  std::size_t total = 0;
  std::size_t most = 0;
  std::size_t checks = 0;

  // Takes one check's count: adding 3 and then 2 gives a total of 5, a most of 3 and a mean of
  // 2.5.
  void add(std::size_t opened) {
    total += opened;
    most = std::max(most, opened);
    ++checks;
  }
  // Before the first add the mean is 0, which avoids a division by zero.
  double mean() const { return checks == 0 ? 0 : static_cast<double>(total) / static_cast<double>(checks); }
};

// Both benchmarks share this one server. The statics are set up in order on the first call: the
// server is built, then the comma expression registers the answers once and yields true.
test::TestServer& server() {
  static test::TestServer s;
  static bool served = (serve_catalog(s), true);
  (void)served;
  return s;
}

Figures orvane_figures, floor_figures;  // the last run's counts
// One time per measured pass. These are globals because main reads them after the benchmarks have
// returned.
std::vector<double> orvane_times, floor_times;
Connections orvane_connections, floor_connections;

// Takes a copy, so sorting leaves the caller's order alone. With 20 values it picks index 10, the
// upper of the two middle ones; an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Times the program's own check against the shared server. One source lives through all passes, so
// the tags learned in the untimed first check serve the timed ones.
void orvane_warm_check(benchmark::State& state) {
  test::TempDir dir;
  auto machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("bench")});
  auto clock = std::make_shared<release::testing::ManualClock>();
  auto client = release::testing::server_client(server(), clock);
  auto source = std::make_shared<release::GithubSource>("C:\\cache\\releases.json", client, release::CacheEntries{},
                                                        release::machine_cache_file_io(machine));
  auto shared = std::make_shared<backend::BackendShared>(orvane::WakeFn{}, backend::InstallManifest{}, nullptr);
  // The runtime reads the same manual clock as the client, not the machine's time.
  const backend::UpdateCheckRuntime runtime{[clock] { return static_cast<std::uint64_t>(clock->unix_seconds()); },
                                            {}};
  const auto check = [&] {
    // The check is called directly on this thread, so the running flag is raised by hand before
    // each run.
    shared->update_check_running = true;
    backend::run_update_check(backend::UpdateCheckJob{.folders = {"C:\\data", "C:\\cache"}, .shared = shared,
                                                      .source = source, .force = true},
                              runtime);
    // Drops the events of this run so they don't pile up over the passes; this small cost falls
    // inside the timed span.
    shared->events.lock()->clear();
  };
  check();  // cold: fills the cache with every entity tag
  for (auto _ : state) {
    // Emptied before the clock starts, so the requests counted below belong to this check and not
    // to the cold one.
    server().clear_requests();
    const auto start = Clock::now();
    check();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // With UseManualTime the library reports this value, which leaves out the clearing above and
    // the counting below.
    state.SetIterationTime(seconds);
    orvane_times.push_back(seconds);
    orvane_figures = {seconds, server().requests().size(), server().bytes_sent()};
    orvane_connections.add(server().connections());
  }
  state.counters["requests"] = static_cast<double>(orvane_figures.requests);
  state.counters["connections"] = orvane_connections.mean();
  state.counters["bytes_received"] = static_cast<double>(orvane_figures.bytes);
}

// One easy handle serves all passes, because libcurl keeps its connections with the handle and can
// reuse them for the next request.
void plain_curl_floor(benchmark::State& state) {
  CURL* curl = curl_easy_init();
  const std::string ca = server().ca_file().string();
  curl_slist* resolve = nullptr;
  for (const auto& entry : server().resolve_list()) resolve = curl_slist_append(resolve, entry.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca.c_str());
  // libcurl keeps the pointer and doesn't copy the list, so it is freed only after the last
  // transfer.
  curl_easy_setopt(curl, CURLOPT_RESOLVE, resolve);
  // Discards the body but reports every byte as taken; a smaller number would make libcurl abort
  // the transfer. The plus sign turns the lambda into the plain function pointer a variadic call
  // needs.
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t size, size_t n, void*) { return size * n; });
  for (auto _ : state) {
    server().clear_requests();
    const auto start = Clock::now();
    for (const catalog::CatalogApp& app : catalog::catalog()) {
      const std::string url = server().url(test::kApiHost, "/repos/" + std::string(app.repo) + "/releases/latest");
      // Sends the tag the server compares with, so the answer is the bodiless 304.
      const std::string tag = "If-None-Match: " + etag_of(app);
      curl_slist* headers = curl_slist_append(nullptr, tag.c_str());
      headers = curl_slist_append(headers, "Accept: application/vnd.github+json");
      curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
      curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
      curl_easy_perform(curl);
      // Freed after the transfer that uses it; the next turn sets a new list before it performs
      // again.
      curl_slist_free_all(headers);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(seconds);
    floor_times.push_back(seconds);
    floor_figures = {seconds, server().requests().size(), server().bytes_sent()};
    floor_connections.add(server().connections());
  }
  curl_slist_free_all(resolve);
  curl_easy_cleanup(curl);
  state.counters["requests"] = static_cast<double>(floor_figures.requests);
  state.counters["connections"] = floor_connections.mean();
  state.counters["bytes_received"] = static_cast<double>(floor_figures.bytes);
}

}  // namespace

// The count is fixed at 20, so each median rests on the same number of passes rather than on one
// the library picks from the speed.
BENCHMARK(plain_curl_floor)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(orvane_warm_check)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Written out instead of using the library's main, because the summary line needs both benchmarks'
// results after they have run.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Figures o = orvane_figures;
  Figures f = floor_figures;
  o.seconds = median(orvane_times);
  f.seconds = median(floor_times);
  // Without this a filter that leaves out one benchmark would lead to a division by zero in the
  // ratios.
  if (o.requests > 0 && f.requests > 0 && f.seconds > 0 && f.bytes > 0) {
    // The last figure is a signed difference: means of 3.00 and 2.50 print as +0.50. Ratios above
    // 1 mean the program's check cost more than the plain client.
    std::printf("warm update check: orvane %zu requests, %.2f connections a check (at most %zu), %llu bytes, %.1f ms; "
                "plain libcurl %zu requests, %.2f connections a check (at most %zu), %llu bytes, %.1f ms (medians); "
                "ratios %.2fx requests, %.2fx bytes, %.2fx time; %+.2f connections a check\n",
                o.requests, orvane_connections.mean(), orvane_connections.most,
                static_cast<unsigned long long>(o.bytes), o.seconds * 1e3, f.requests, floor_connections.mean(),
                floor_connections.most, static_cast<unsigned long long>(f.bytes), f.seconds * 1e3,
                static_cast<double>(o.requests) / static_cast<double>(f.requests),
                static_cast<double>(o.bytes) / static_cast<double>(f.bytes), o.seconds / f.seconds,
                orvane_connections.mean() - floor_connections.mean());
  }
  return 0;
}

// A full update check of the thirteen apps against the loopback server, through the GitHub
// source, ending in the saved release cache.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "native/backend/native_workers.h"
#include "native/release/github_answers.h"
#include "native/release/machine_cache_io.h"
#include "native/release/release_cache.h"
#include "native/source/github_source.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/source/source_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

using namespace orvane::release::testing;
using E = BackendEvent;

// Serves one release for each catalog app, runs a single check inline and compares the saved cache
// file with entries built beside the served answers. The expected entries are parsed from the same
// bodies the server sends, so the network path and the file format are tested together. A second
// source then reads the file back without another check.
TEST(UpdateCheckServer, FullCheckWritesTheReleaseCache) {
  orvane::test::TestServer server;
  auto clock = std::make_shared<ManualClock>();
  auto client = server_client(server, clock);
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  const std::string cache_path = "C:\\Cache\\releases.json";

  release::CacheEntries expected;
  for (const catalog::CatalogApp& app : catalog::catalog()) {
    const std::string repo(app.repo);
    const std::string asset = fmt::format("{}-1.2.0-windows-x64-portable.zip", app.id);
    const std::string body = release_json(ReleaseSpec{7, "v1.2.0", false, false, {{asset, 71, 1000, std::string(64, 'd'), ""}}}, repo);
    server.serve(std::string(orvane::test::kApiHost), fmt::format("/repos/{}/releases/latest", repo),
                 orvane::test::Reply{.status = 200, .headers = {{"ETag", fmt::format("\"{}\"", app.id)}}, .body = body,
                                     .content_type = "application/json"});
    // Keyed by repository, with the ETag exactly as sent, quotes included. Both times are kStart,
    // so the comparison works only while the clocks stand still there.
    expected[repo] = release::Entry{fmt::format("\"{}\"", app.id), *release::parse_latest_release_answer(body, repo),
                                    false, kStart, kStart};
  }

  auto io = release::machine_cache_file_io(machine);
  // The folder is new and holds no cache file yet, so all releases found have to come from the
  // server.
  auto source = std::make_shared<release::GithubSource>(cache_path, client, release::read_release_cache(cache_path, *io), io);
  BackendWorkers workers;
  WorkerServices services{machine};
  // Fixes the workers' time at kStart, which the finishing event has to report.
  services.clock = [] { return static_cast<std::uint64_t>(kStart); };
  fill_native_workers(workers, std::move(services));
  TestBackend t(true, Threads::Inline, std::move(workers), Os::Windows, source, BackendFolders{"C:\\Data", "C:\\Cache"});

  t.send(BackendCommand::CheckForUpdates{false});
  const auto events = t.events();
  ASSERT_FALSE(events.empty());
  int found = 0;
  for (const auto& e : events) {
    // An app whose lookup failed also sends this event, so only those that carry a release are
    // counted.
    if (const auto* r = e.as<E::AppRelease>()) found += r->lookup.release() ? 1 : 0;
  }
  // One for each catalog app; the number has to follow when the catalog grows or shrinks.
  EXPECT_EQ(found, 13);
  EXPECT_EQ(*events.back().as<E::UpdateCheckFinished>(),
            (E::UpdateCheckFinished{std::nullopt, static_cast<std::uint64_t>(kStart), ReleaseOrigin::Api}));
  // Compares whole file contents, so a change in how the cache is rendered shows up only if the
  // two sides differ.
  EXPECT_EQ(orvane::test::read_file(*machine.to_host_path(cache_path)), *release::render_release_cache(expected));

  // Started again, the cache is published as it was saved.
  auto reread = std::make_shared<release::GithubSource>(cache_path, client, release::read_release_cache(cache_path, *io), io);
  EXPECT_EQ(reread->cache_entries(), expected);
}

}  // namespace
}  // namespace orvane::backend::test

// A review of one portable app prepared end to end: the real store, the preparation worker,
// the GitHub source and the HTTP client against the loopback server, a temporary machine.

#include <gtest/gtest.h>

#include "native/backend/review_preparation.h"
#include "native/backend/review_store.h"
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

TEST(ReviewPreparationServer, OnePortableAppIsStoredAndSummarised) {
  orvane::test::TestServer server;
  auto clock = std::make_shared<ManualClock>();
  auto client = server_client(server, clock);
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});

  const std::string doc = std::string(64, 'd') + "  " + std::string(kPackage) + "\n";
  ReleaseSpec spec{7, "v1.2.0", false, false,
                   {{std::string(kPackage), 71, 1000, std::string(64, 'd'), ""}, {"SHA256SUMS.txt", 72, doc.size(), hex_of(doc), ""}}};
  server.serve(std::string(orvane::test::kApiHost), "/repos/quorvale/lumivar/releases/tags/v1.2.0",
               orvane::test::Reply{.status = 200, .body = release_json(spec), .content_type = "application/json"});
  server.serve(std::string(orvane::test::kWebHost), "/quorvale/lumivar/releases/download/v1.2.0/SHA256SUMS.txt",
               orvane::test::Reply{.body = doc});

  auto io = release::machine_cache_file_io(machine);
  auto source = std::make_shared<release::GithubSource>("C:\\Cache\\releases.json", client, release::CacheEntries{}, io);
  auto store = planning::new_review_store(planning::kReviewStoreLimits, planning::kActiveReviewCapacity);
  ASSERT_TRUE(store);
  BackendWorkers workers;
  fill_review_preparation(workers, ReviewPreparationServices{machine});
  TestBackend t(true, Threads::Inline, std::move(workers), Os::Windows, source, BackendFolders{"C:\\Data", "C:\\Cache"},
                prepared_review_store(*store));

  t.send(BackendCommand::ReviewReleaseRequests{{{"lumivar", release::ReleaseSelection::tag("v1.2.0"), false}}, 5});
  const auto events = t.events();
  ASSERT_EQ(events.size(), 1u);
  const auto* finished = events[0].as<E::ReviewFinished>();
  ASSERT_NE(finished, nullptr);
  EXPECT_EQ(finished->request_id, 5u);
  ASSERT_TRUE(finished->outcome) << finished->outcome.error().message;
  const ReviewSummary& summary = *finished->outcome;
  EXPECT_TRUE(summary.qualified);
  EXPECT_EQ(summary.ttl_seconds, 900u);
  ASSERT_EQ(summary.targets.size(), 1u);
  EXPECT_EQ(summary.targets[0].app_id, "lumivar");
  EXPECT_EQ(summary.targets[0].tag, "v1.2.0");
  EXPECT_EQ(summary.targets[0].size, 1000u);
  EXPECT_EQ(summary.targets[0].webview2, planning::WebView2Coverage::not_verified());
  EXPECT_FALSE(t.shared->preparation.lock()->has_value());

  (*store)->hold_lock_for_test([](std::size_t stored) { EXPECT_EQ(stored, 1u); });
  auto review = (*store)->take_review(summary.review_id);
  ASSERT_TRUE(review);
  EXPECT_EQ(review->targets[0].app_id, "lumivar");
  EXPECT_EQ(review->settings_tag, "options-1");
}

}  // namespace
}  // namespace orvane::backend::test

// Reviews prepared end to end: the real store, the preparation worker, the GitHub source and
// the HTTP client against the loopback server, a temporary machine.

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

// The real store; `after_store` runs once a review is in it, as a user acting at that moment.
struct WatchedStore : ReviewStore {
  // Must be set before the first call, since each method forwards to it without a check. SetUp
  // does so before the backend is built.
  std::shared_ptr<ReviewStore> inner;
  std::function<void()> after_store;
  tl::expected<planning::ReviewReceipt, errors::ReviewError> store_review(planning::PreparedReview r) override {
    auto receipt = inner->store_review(std::move(r));
    // Runs after the review is in the store but before the caller gets the receipt. A command sent
    // from here therefore arrives while preparation is still under way, with a review already
    // stored that has to be withdrawn.
    if (after_store) after_store();
    return receipt;
  }
  tl::expected<planning::PreparedReview, errors::ReviewError> take_review(std::string_view id) override {
    return inner->take_review(id);
  }
  tl::expected<void, errors::ReviewError> discard_review(std::string_view id) override { return inner->discard_review(id); }
  void cancel_review(std::string_view id) override { inner->cancel_review(id); }
  void prune_expired_reviews() override { inner->prune_expired_reviews(); }
  std::shared_ptr<planning::ActiveSlots> active_slots() override { return inner->active_slots(); }
};

struct ReviewPreparationServer : ::testing::Test {
  orvane::test::TestServer server;
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  // The same store lies beneath watched, so the tests can count and take reviews here without
  // going through the backend or the hook.
  std::shared_ptr<planning::ReviewStore> store =
      *planning::new_review_store(planning::kReviewStoreLimits, planning::kActiveReviewCapacity);
  std::shared_ptr<WatchedStore> watched = std::make_shared<WatchedStore>();
  std::unique_ptr<TestBackend> t;

  void SetUp() override {
    // One line of a checksum document: 64 hex digits, two spaces, the file name. The digest equals
    // the one the release gives for the package, so the two sources agree.
    const std::string doc = std::string(64, 'd') + "  " + std::string(kPackage) + "\n";
    // The document's own size and digest are computed from its text, so changing the text above
    // keeps the release consistent.
    ReleaseSpec spec{7, "v1.2.0", false, false,
                     {{std::string(kPackage), 71, 1000, std::string(64, 'd'), ""},
                      {"SHA256SUMS.txt", 72, doc.size(), hex_of(doc), ""}}};
    server.serve(std::string(orvane::test::kApiHost), "/repos/quorvale/lumivar/releases/tags/v1.2.0",
                 orvane::test::Reply{.status = 200, .body = release_json(spec), .content_type = "application/json"});
    // Only the release and the checksum document are served. The package has no route, so a review
    // has to finish without downloading it.
    server.serve(std::string(orvane::test::kWebHost), "/quorvale/lumivar/releases/download/v1.2.0/SHA256SUMS.txt",
                 orvane::test::Reply{.body = doc});
    auto io = release::machine_cache_file_io(machine);
    auto source = std::make_shared<release::GithubSource>("C:\\Cache\\releases.json", server_client(server, clock),
                                                          release::CacheEntries{}, io);
    watched->inner = prepared_review_store(store);
    BackendWorkers workers;
    fill_review_preparation(workers, ReviewPreparationServices{machine});
    t = std::make_unique<TestBackend>(true, Threads::Inline, std::move(workers), Os::Windows, source,
                                      BackendFolders{"C:\\Data", "C:\\Cache"}, watched);
  }

  // The one answer to a review of lumivar with this selection.
  E::ReviewFinished review(release::ReleaseSelection selection = release::ReleaseSelection::tag("v1.2.0")) {
    // The fixed request id 5 is what the cancelling test names in its command and what the answer
    // has to carry.
    t->send(BackendCommand::ReviewReleaseRequests{{{"lumivar", std::move(selection), false}}, 5});
    auto events = t->events();
    std::vector<E::ReviewFinished> answers;
    for (const auto& e : events) {
      if (const auto* f = e.as<E::ReviewFinished>()) answers.push_back(*f);
    }
    EXPECT_EQ(answers.size(), 1u);
    // The running preparation has to be cleared whichever way the review ended, refused and
    // cancelled ones included.
    EXPECT_FALSE(t->shared->preparation.lock()->has_value());
    return answers.empty() ? E::ReviewFinished{} : answers[0];
  }

  std::size_t stored() {
    std::size_t n = 0;
    // The count is handed over only inside the callback, so it is copied out before the call
    // returns.
    store->hold_lock_for_test([&](std::size_t count) { n = count; });
    return n;
  }
};

TEST_F(ReviewPreparationServer, OnePortableAppIsStoredAndSummarised) {
  const auto finished = review();
  EXPECT_EQ(finished.request_id, 5u);
  ASSERT_TRUE(finished.outcome) << finished.outcome.error().message;
  const ReviewSummary& summary = *finished.outcome;
  EXPECT_TRUE(summary.qualified);
  EXPECT_EQ(summary.ttl_seconds, 900u);
  ASSERT_EQ(summary.targets.size(), 1u);
  EXPECT_EQ(summary.targets[0].app_id, "lumivar");
  EXPECT_EQ(summary.targets[0].tag, "v1.2.0");
  EXPECT_EQ(summary.targets[0].size, 1000u);
  EXPECT_EQ(summary.targets[0].webview2, planning::WebView2Coverage::not_verified());

  EXPECT_EQ(stored(), 1u);
  // Taking the review by the summary's id shows that the summary names the very review that was
  // stored.
  auto taken = store->take_review(summary.review_id);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->targets[0].app_id, "lumivar");
  EXPECT_EQ(taken->settings_tag, "options-1");
}

TEST_F(ReviewPreparationServer, ASettingsChangeWinsOverTheCancelItCausesAndWithdrawsTheReview) {
  // Turns prereleases on; the fixture starts with them off, as the refusal test further down
  // relies on.
  watched->after_store = [&] {
    catalog::BackendSettings changed;
    changed.prereleases = true;
    t->send(BackendCommand::UpdateSettings{changed});
  };
  const auto finished = review();
  ASSERT_FALSE(finished.outcome);
  // The answer has to give the settings change as the reason, not the cancellation that goes with
  // it.
  EXPECT_EQ(finished.outcome.error(), errors::RequestError::settings_changed());
  // The review was already stored when the hook ran, so a count of 0 means it was taken out again.
  EXPECT_EQ(stored(), 0u);
}

TEST_F(ReviewPreparationServer, ACancelAfterStoringWithdrawsTheReview) {
  // The id has to be the one review() sends; here the plain cancellation is the reported reason.
  watched->after_store = [&] { t->send(BackendCommand::CancelReviewPreparation{5}); };
  const auto finished = review();
  ASSERT_FALSE(finished.outcome);
  EXPECT_EQ(finished.outcome.error(), errors::RequestError::cancelled());
  EXPECT_EQ(stored(), 0u);
}

TEST_F(ReviewPreparationServer, PrereleasesAreRefusedBeforeAnyRequestWhileTheyAreOff) {
  const auto finished = review(release::ReleaseSelection::prereleases());
  ASSERT_FALSE(finished.outcome);
  EXPECT_EQ(finished.outcome.error(), errors::RequestError::unavailable("lumivar", kEnablePrereleases));
  // No request at all reached the server, so the refusal came from the settings alone and not from
  // a release answer.
  EXPECT_TRUE(server.requests().empty());
}

TEST(ReviewPreparation, DetectedAtPath) {
  const InstalledApp owned{R"(C:\Users\ada\Programs\Lumivar\Lumivar.exe)", std::nullopt, std::nullopt, 0};
  // Separators are compared loosely: forward slashes, doubled slashes and a trailing backslash
  // still match. Letter case is not.
  EXPECT_TRUE(detected_at_path("C:/Users/ada//Programs/Lumivar/Lumivar.exe", owned));
  EXPECT_TRUE(detected_at_path(R"(C:\Users\ada\Programs\Lumivar\Lumivar.exe\)", owned));
  EXPECT_FALSE(detected_at_path(R"(C:\Users\ada\Programs\lumivar\Lumivar.exe)", owned));  // letters exact
  InstalledApp registry = owned;
  registry.kind = 2;
  // The path is identical here, so the kind alone, 2 in place of 0, makes the match fail.
  EXPECT_FALSE(detected_at_path(owned.location, registry));
}

TEST(ReviewPreparation, PackageKindPreference) {
  using K = PackageKind;
  struct Case {
    std::vector<K> preferred;
    std::vector<K> expected;
  };
  // Preferred kinds come first in their given order, repeats included, and kinds that are not
  // accepted are dropped. Accepted kinds not yet named follow, the portable zip before the MSI,
  // even though accepted_kinds lists the MSI first. So {Deb, Msi, Msi} loses Deb, keeps both Msi
  // entries and gains PortableZip at the end.
  const Case cases[] = {
      {{}, {K::PortableZip, K::Msi}},
      {{K::Msi}, {K::Msi, K::PortableZip}},
      {{K::Deb, K::Msi, K::Msi}, {K::Msi, K::Msi, K::PortableZip}},
      {{K::AppImage}, {K::PortableZip, K::Msi}},
  };
  for (const auto& c : cases) {
    planning::PlanningContext context;
    context.accepted_kinds = {K::Msi, K::PortableZip};
    context.settings.preferred_kinds = c.preferred;
    EXPECT_EQ(package_kind_preference(context, "lumivar"), c.expected);
  }
  planning::PlanningContext owned;
  owned.accepted_kinds = {K::Msi, K::PortableZip};
  owned.settings.preferred_kinds = {K::Msi};
  inventory::RecordInput record;
  record.app_id = "lumivar";
  record.artifact.kind = K::PortableZip;
  owned.inventory = inventory::InventorySnapshot{{record}, "", 0};
  // An owned record settles the kind: only the recorded zip is offered, although the settings
  // prefer the MSI. The next line shows that another app, without a record, still follows the
  // settings.
  EXPECT_EQ(package_kind_preference(owned, "lumivar"), std::vector<K>{K::PortableZip});
  EXPECT_EQ(package_kind_preference(owned, "tonquin"), (std::vector<K>{K::Msi, K::PortableZip}));
}

}  // namespace
}  // namespace orvane::backend::test

/*
 * Checks the queue that carries events out of the shared state, together with the lookups kept
 * beside it. Emitting adds an event and wakes the receiver; the fixture's events() takes what is
 * pending and leaves the queue empty, so a test keeps the returned batch and checks counts and
 * order on that. Operation progress is merged while it waits, whereas notices, release results and
 * screenshots stay separate. The last tests cover the check for outdated settings, installed
 * copies, and the labels and clock that depend on the host.
 */
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "backend_fixture.h"

namespace orvane::backend {
namespace {

using test::TestBackend;

// The version is 1.0.0 whatever the tag says, so tests tell these releases apart by tag alone.
release::Release a_release(std::string tag) {
  release::Release r;
  r.tag = std::move(tag);
  r.version = parse_version("1.0.0").value();
  return r;
}

TEST(EmitEvent, ConcurrentProducersKeepEveryEventAndWakeOncePerEvent) {
  TestBackend t;
  constexpr int kThreads = 8;
  constexpr int kPerThread = 250;
  std::vector<std::thread> producers;
  for (int p = 0; p < kThreads; ++p) {
    // p is captured by value because the loop changes it while the thread runs. The references
    // stay valid because the threads are joined before the test ends.
    producers.emplace_back([&, p] {
      for (int i = 0; i < kPerThread; ++i) {
        emit_event(*t.shared, BackendEvent{BackendEvent::AppNotice{std::to_string(p), std::to_string(i), true}});
      }
    });
  }
  // After the joins no producer can add anything, so the wake count and the queue are final: 8 x
  // 250 = 2000 of each.
  for (auto& th : producers) th.join();
  EXPECT_EQ(t.wakes, kThreads * kPerThread);
  const auto events = t.events();
  ASSERT_EQ(events.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // Each producer's events stay in its own order.
  std::map<std::string, int> next;
  for (const auto& e : events) {
    const auto* notice = e.as<BackendEvent::AppNotice>();
    ASSERT_NE(notice, nullptr);
    // A producer's counter starts at 0 when first looked up and moves on with each of its events,
    // so a lost, repeated or swapped event shows up as a mismatch. How the producers interleave is
    // left open.
    EXPECT_EQ(notice->message, std::to_string(next[notice->app]++));
  }
  EXPECT_TRUE(t.events().empty());
}

// Taking events also runs the store's prune, even with an empty queue. It wakes nobody, since
// waking belongs to emitting.
TEST(TakeEvents, PrunesReviewsEvenWhenNothingIsPending) {
  TestBackend t;
  EXPECT_TRUE(t.events().empty());
  EXPECT_EQ(t.store->prunes, 1);
  EXPECT_EQ(t.wakes, 0);
}

TEST(RecordAppRelease, StoresForgetsOrKeepsTheKnownRelease) {
  TestBackend t;
  // This app id is ignored although a release was found: neither an event nor a stored entry
  // results.
  record_app_release(*t.shared, "belmuth-launcher", ReleaseLookup::found(a_release("v9")), true);
  record_app_release(*t.shared, "lumivar", std::nullopt, true);  // nothing known
  EXPECT_TRUE(t.events().empty());
  EXPECT_TRUE(t.shared->releases.lock()->empty());

  record_app_release(*t.shared, "lumivar", ReleaseLookup::found(a_release("v1")), true);
  // A failed lookup is still reported, but the release stored before it stays, so being offline
  // doesn't lose v1.
  record_app_release(*t.shared, "lumivar", ReleaseLookup::error("offline"), false);
  {
    // The block ends the lock's life before the next call, which has to change the same map.
    auto releases = t.shared->releases.lock();
    ASSERT_TRUE(releases->contains("lumivar"));
    EXPECT_EQ(releases->at("lumivar").release()->tag, "v1");
  }
  // Unlike an error, a definite answer that there is no release removes the stored entry.
  record_app_release(*t.shared, "lumivar", ReleaseLookup::no_release(), true);
  EXPECT_FALSE(t.shared->releases.lock()->contains("lumivar"));

  const auto events = t.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1], (BackendEvent{BackendEvent::AppRelease{ReleaseLookup::error("offline"), "lumivar", false}}));
  EXPECT_EQ(events[2], (BackendEvent{BackendEvent::AppRelease{ReleaseLookup::no_release(), "lumivar", true}}));
}

TEST(OperationProgress, CoalescesPerOperationAndApp) {
  TestBackend t;
  const std::string token = test::token();
  // The ten reports share token, request ID and app, so they become one waiting event holding the
  // last state, done = 9. A different app or a different request ID gets an event of its own.
  for (std::uint64_t i = 0; i < 10; ++i) {
    emit_operation_progress(*t.shared, {token, 7, "lumivar", {StageCode::Transferring, i, 10}});
  }
  emit_operation_progress(*t.shared, {token, 7, "strakel", {StageCode::Verified, 0, 0}});
  emit_operation_progress(*t.shared, {token, 8, "lumivar", {StageCode::Installing, 0, 0}});
  // Each report wakes the receiver even when it is merged: 10 + 1 + 1 wakes for three events.
  EXPECT_EQ(t.wakes, 12);
  const auto events = t.events();
  // Events keep the order in which their operation and app first appeared: lumivar for 7, strakel
  // for 7, lumivar for 8.
  ASSERT_EQ(events.size(), 3u);
  const auto* first = events[0].as<BackendEvent::OperationProgress>();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->app, "lumivar");
  EXPECT_EQ(first->stage.done, 9u);
  EXPECT_EQ(events[1].as<BackendEvent::OperationProgress>()->app, "strakel");
  EXPECT_EQ(events[2].as<BackendEvent::OperationProgress>()->request_id, 8u);
}

TEST(ScreenshotResult, CarriesAppStemAndResult) {
  TestBackend t;
  emit_screenshot_result({t.shared, "lumivar"}, "demo", std::vector<std::uint8_t>{0xFF, 0xD8});
  emit_screenshot_result({t.shared, "lumivar"}, "masks", tl::make_unexpected(std::string("not a JPEG")));
  const auto events = t.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], (BackendEvent{BackendEvent::ScreenshotResult{"lumivar", "demo", std::vector<std::uint8_t>{0xFF, 0xD8}}}));
  // The result holds either the image bytes or an error text, and error() may be read only in the
  // second case.
  EXPECT_EQ(events[1].as<BackendEvent::ScreenshotResult>()->result.error(), "not a JPEG");
}

TEST(SharedState, SettingsAndInstalledCopies) {
  TestBackend t;
  catalog::BackendSettings s;
  s.prereleases = true;
  *t.shared->settings.lock() = s;
  EXPECT_EQ(current_backend_settings(*t.shared), s);
  // Both the settings and the revision must match. Writing the settings straight through the lock
  // leaves the revision at 1, so 0 fails with equal settings and 1 fails with different ones.
  EXPECT_TRUE(settings_still_current(*t.shared, s, 1));
  EXPECT_FALSE(settings_still_current(*t.shared, s, 0));
  EXPECT_FALSE(settings_still_current(*t.shared, catalog::BackendSettings{}, 1));
  EXPECT_EQ(installed_app(*t.shared, "lumivar"), std::nullopt);
  (*t.shared->installed.lock())["lumivar"] = InstalledApp{"C:\\x.exe", std::nullopt, std::nullopt, 0};
  EXPECT_EQ(installed_app(*t.shared, "lumivar")->location, "C:\\x.exe");
}

TEST(HostFactsAndClock, FollowTheHost) {
  EXPECT_EQ(TestBackend(true, test::Threads::Inline, {}, Os::Windows).backend->reveal_label(),
            (HostFacts{"Show in Explorer", true, false}));
  EXPECT_EQ(TestBackend(true, test::Threads::Inline, {}, Os::MacOs).backend->reveal_label().label, "Show in Finder");
  EXPECT_EQ(TestBackend(true, test::Threads::Inline, {}, Os::Linux).backend->reveal_label().label, "Show in Files");
  EXPECT_EQ(TestBackend(true, test::Threads::Inline, {}, Os::FreeBsd).backend->reveal_label().label, "Show in Files");
  TestBackend t;
  EXPECT_EQ(t.backend->host_platform(), (std::pair{Os::Windows, Arch::X64}));
  // The fixture's clock is fixed, so the exact second can be compared.
  EXPECT_EQ(t.backend->now_unix_secs(), 1'700'000'000u);
  EXPECT_TRUE(t.backend->needs_reviewed_plan(BackendCommand{BackendCommand::RefreshInstalled{}}));
  EXPECT_TRUE(t.backend->needs_reviewed_plan(BackendCommand{BackendCommand::InstallOrUpdateApp{"lumivar"}}));
  // This reads the real clock, so only a lower bound can be checked.
  EXPECT_GT(system_unix_secs(), 1'600'000'000u);
}

}  // namespace
}  // namespace orvane::backend

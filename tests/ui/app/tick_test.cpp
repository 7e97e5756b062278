/*
 * Drives the app's tick against a fake backend, clock and host, and checks the commands,
 * notifications and quit requests that come out. A test changes settings, queues backend events or
 * moves the backend's time, ticks, then takes the commands, which also empties the list for the
 * next step. The first tick sends start-up commands of its own, so tests about later behaviour
 * tick once and discard them before they count anything.
 */
#include <gtest/gtest.h>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/app_commands.h"

namespace orvane::ui::app {
namespace {

using testing::BackendCommand;
using testing::BackendEvent;
using testing::Harness;
using C = BackendCommand;

// The tests only compare this token: the one put in the prepared review has to come back in the
// discard command.
constexpr std::string_view kTickToken = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Compares only which alternative of the variant a command holds, so its payload does not matter:
// a default UpdateSettings finds one with any settings in it.
std::size_t count_of(const std::vector<BackendCommand>& commands, std::size_t index) {
  return std::count_if(commands.begin(), commands.end(),
                       [&](const BackendCommand& c) { return c.value.index() == index; });
}
const std::size_t kRefresh = BackendCommand{C::RefreshInstalled{}}.value.index();
const std::size_t kCheck = BackendCommand{C::CheckForUpdates{}}.value.index();

// One check is the start-up one; the other is the periodic one, due at once because no check has
// ever been recorded. The backend here reports no result, so the second tick finds the periodic
// check due again but not the start-up one.
TEST(Tick, TheFirstTickSendsTheSettingsAndTwoUnforcedChecks) {
  auto settings = storage::default_settings();
  settings.check_every = storage::CheckEvery::Day;
  Harness h(settings);
  h.tick();
  // The whole list is compared, so the order counts: the backend has its settings before it is
  // asked to check.
  EXPECT_EQ(h.take_commands(),
            (std::vector{C{C::UpdateSettings{}}, C{C::CheckForUpdates{false}}, C{C::CheckForUpdates{false}}}));
  EXPECT_TRUE(h.app.initial_check_sent);
  EXPECT_EQ(h.app.last_refresh, h.backend->now);
  h.tick();
  EXPECT_EQ(count_of(h.take_commands(), kCheck), 1u);  // still no last check: the periodic one
}

// Each advance is added to the time since the last refresh. Regaining focus at 10 + 10 = 20 s is
// too early, while 10 + 30 = 40 s refreshes. Without focus, 299 s does nothing and one more second
// makes 300, after which the count starts again.
TEST(Tick, RefreshesAtFocusRegainAfterThirtySecondsElseEveryFiveMinutes) {
  struct Step {
    std::uint64_t advance;
    bool focused;
    bool refresh;
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"regain at 20 s", {{10, false, false}, {10, true, false}}},
      {"regain at 40 s", {{10, false, false}, {30, true, true}}},
      {"unfocused", {{299, false, false}, {1, false, true}, {299, false, false}, {1, false, true}}},
      {"focused", {{300, true, true}}},
  };
  for (const auto& c : cases) {
    Harness h;
    // Periodic update checks are switched off so that only the refresh timer is at work.
    h.app.settings.check_every = storage::CheckEvery::Never;
    // This tick sets the last refresh time, from which the steps below are counted.
    h.tick();
    h.take_commands();
    int step = 0;
    for (const auto& s : c.steps) {
      h.backend->now += s.advance;
      h.tick(s.focused);
      EXPECT_EQ(count_of(h.take_commands(), kRefresh), s.refresh ? 1u : 0u) << c.name << " step " << step++;
    }
  }
}

// The limits are inclusive: an hourly check is not due after 3599 s and is due after 3600 s. A
// check that is already running holds back one that is due, and Never ignores even a very old last
// check.
TEST(Tick, ChecksFollowTheIntervalAndNeverWhileChecking) {
  const struct {
    storage::CheckEvery every;
    std::int64_t ago;
    bool checking;
    bool check;
  } cases[] = {
      {storage::CheckEvery::Hour, 3599, false, false},       {storage::CheckEvery::Hour, 3600, false, true},
      {storage::CheckEvery::Hour, 3600, true, false},        {storage::CheckEvery::FourHours, 14399, false, false},
      {storage::CheckEvery::FourHours, 14400, false, true},  {storage::CheckEvery::Day, 86400, false, true},
      {storage::CheckEvery::Never, 1'000'000, false, false},
  };
  for (const auto& c : cases) {
    Harness h;
    // Uses up the start-up check, so what is counted below can only be the periodic one.
    h.tick();
    h.take_commands();
    h.app.settings.check_every = c.every;
    h.app.settings.last_check = static_cast<std::int64_t>(h.backend->now) - c.ago;
    h.app.checking = c.checking;
    h.tick();
    EXPECT_EQ(count_of(h.take_commands(), kCheck), c.check ? 1u : 0u) << c.ago;
  }
}

// Starts each test after the first tick, with no commands left over from it.
struct Updates : ::testing::Test {
  Harness h;
  void SetUp() override {
    h.tick();
    h.take_commands();
  }
  // Installs `id` at 1.0.0 and announces release `v`.
  void offer(std::string_view id, std::string_view v) {
    // The events are only queued, and the next tick handles them. The installed version goes
    // first, so it is known when the release arrives to be compared with it.
    h.backend->events.push_back(
        BackendEvent{BackendEvent::InstalledState{std::string(id), testing::installed_at("1.0.0")}});
    h.backend->events.push_back(BackendEvent{
        BackendEvent::AppRelease{backend::ReleaseLookup::found(testing::release_of(id, v)), std::string(id), true}});
  }
};

// The offers arrive with Tonquin first, yet the body names Lumivar first, so the order comes from
// the catalog and not from the events.
TEST_F(Updates, SeveralNewUpdatesMakeOneNotificationInCatalogOrder) {
  offer("tonquin", "2.0.0");
  offer("lumivar", "1.5.0");
  h.tick();
  ASSERT_EQ(h.host.notes.size(), 1u);
  EXPECT_EQ(h.host.notes[0].summary, "2 updates are available");
  EXPECT_EQ(h.host.notes[0].body, "Lumivar 1.5.0, Tonquin 2.0.0");
  EXPECT_EQ(h.app.settings.notified, (std::map<std::string, std::string>{{"lumivar", "1.5.0"}, {"tonquin", "2.0.0"}}));

  offer("tonquin", "2.0.0");  // the same version again: nothing new
  h.tick();
  EXPECT_EQ(h.host.notes.size(), 1u);

  // The recorded version is 2.0.0, so 2.1.0 counts as new. A single update gets the wording that
  // names the app.
  offer("tonquin", "2.1.0");
  h.tick();
  ASSERT_EQ(h.host.notes.size(), 2u);
  EXPECT_EQ(h.host.notes[1].summary, "Tonquin 2.1.0 is available");
  EXPECT_EQ(h.host.notes[1].body, "Open Orvane to update.");
}

// With notifications off, omberlin's version is still recorded, which is why turning them on later
// does not announce it. The hidden app is not recorded at all.
TEST_F(Updates, NotifyOffStillRecordsAndHiddenAppsAreLeftOut) {
  h.app.settings.notify = false;
  h.app.settings.hidden.insert("glimmet");
  offer("glimmet", "3.0.0");
  offer("omberlin", "3.0.0");
  h.tick();
  EXPECT_TRUE(h.host.notes.empty());
  EXPECT_EQ(h.app.settings.notified, (std::map<std::string, std::string>{{"omberlin", "3.0.0"}}));
  h.app.settings.notify = true;
  offer("omberlin", "3.0.0");
  h.tick();
  EXPECT_TRUE(h.host.notes.empty());
}

TEST_F(Updates, AutomaticUpdatesQueueOnlyWithoutReviewedPlans) {
  h.app.settings.auto_update = true;
  offer("cobbren", "2.0.0");
  h.backend->events.push_back(
      BackendEvent{BackendEvent::ReleaseCheckInfo{"cobbren", h.backend->now, true, backend::ReleaseOrigin::Api}});
  h.tick();
  EXPECT_EQ(count_of(h.take_commands(), BackendCommand{C::InstallOrUpdateApp{}}.value.index()), 0u);
  EXPECT_TRUE(h.app.auto_update_queued.empty());

  // Without reviewed plans the install may be queued directly. The second call adds nothing,
  // because the app and version pair is already in auto_update_queued.
  h.backend->reviewed = false;
  queue_auto_updates(h.app);
  queue_auto_updates(h.app);  // queued once per version
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::InstallOrUpdateApp{"cobbren"}}}));
  EXPECT_TRUE(h.app.auto_update_queued.contains({"cobbren", "2.0.0"}));

  // A check asked for by hand is sent as forced, followed by a refresh of the installed apps. The
  // hidden app then gets no further install.
  h.app.settings.hidden.insert("cobbren");
  check_for_updates_now(h.app);
  EXPECT_EQ(h.take_commands(), (std::vector{C{C::CheckForUpdates{true}}, C{C::RefreshInstalled{}}}));
  queue_auto_updates(h.app);
  EXPECT_TRUE(h.take_commands().empty());
}

// The discard has to come first in the list, ahead of the settings with the new root. Other
// commands may follow these two, hence the lower bound on the size. The next tick sends no
// settings, since nothing changed in between.
TEST(Tick, AChangedInstallRootDiscardsThePreparedReviewBeforeTheSettings) {
  Harness h;
  h.tick();
  h.take_commands();
  h.app.prepared_review = PreparedReview{std::string(kTickToken), {}};
  h.app.settings.install_locations.root = "D:\\Apps";
  h.tick();
  catalog::BackendSettings sent;
  sent.install_locations.root = "D:\\Apps";
  const auto commands = h.take_commands();
  ASSERT_GE(commands.size(), 2u);
  EXPECT_EQ(commands[0], (C{C::DiscardReview{std::string(kTickToken)}}));
  EXPECT_EQ(commands[1], (C{C::UpdateSettings{sent}}));
  h.tick();
  EXPECT_EQ(count_of(h.take_commands(), BackendCommand{C::UpdateSettings{}}.value.index()), 0u);
}

// The event is used up by the first tick, so the second has nothing to forward.
TEST(Tick, AQuitRequestIsForwardedOnce) {
  Harness h;
  h.backend->events.push_back(BackendEvent{BackendEvent::QuitRequested{}});
  h.tick();
  h.tick();
  EXPECT_EQ(h.host.quit_requests, 1);
}

}  // namespace
}  // namespace orvane::ui::app

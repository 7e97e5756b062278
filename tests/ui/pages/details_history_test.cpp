// The release-history section over frames: one request per opening, stale answers, the
// request checks, the rate-limit countdown and the pre-release filter.
#include <gtest/gtest.h>

#include <limits>

#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/app/app_events.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/details_history.h"

namespace orvane::ui::pages {
namespace {

using backend::BackendCommand;
using backend::BackendEvent;
using release::VersionHistoryError;

constexpr std::string_view kApp = "lumivar";
constexpr std::int64_t kNow = 1'000'000;

// The notes are built from the stored tag, because the parameter has been moved from by then. The
// id is what the selection is compared with in the filter test.
release::HistoryRelease version_entry(std::uint64_t id, std::string tag, bool pre = false) {
  release::HistoryRelease r;
  r.id = id;
  r.release.tag = std::move(tag);
  r.release.prerelease = pre;
  r.release.notes = "- notes of " + r.release.tag;
  return r;
}

// Request and page are free arguments so that a test can build an answer that doesn't match the
// load in flight. The fetch time lies 30 seconds before kNow.
BackendEvent page_answer(std::uint64_t request, std::uint32_t page, std::vector<release::HistoryRelease> releases,
                         std::optional<std::uint32_t> next) {
  release::FetchedHistoryPage f;
  f.history.releases = std::move(releases);
  f.history.page = page;
  f.history.next_page = next;
  f.fetched_at = kNow - 30;
  f.direct = true;
  return BackendEvent{BackendEvent::HistoryPageLoaded{std::string(kApp), request, page, f}};
}

// Draws the section with a clock the test owns and plays the backend by hand: commands are taken
// from the page, and answers are applied straight to the app state, to be seen in the next frame.
class HistorySection : public ::testing::Test {
 protected:
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  testing::Page page;
  std::int64_t now = kNow;

  std::function<void(gui::Ui&)> body() {
    return [this](gui::Ui& ui) { release_history(ui, page.app, kApp, now); };
  }
  // The first frame draws the collapsed header, which the click then opens.
  void open() {
    page.frame(body());
    page.click("Release history", body());
  }
  // Taking the commands empties the queue, so each call shows what was sent since the last one.
  // Commands of other kinds are dropped along the way.
  std::vector<BackendCommand> history_commands() {
    std::vector<BackendCommand> out;
    for (auto& c : page.take_commands())
      if (std::holds_alternative<BackendCommand::LoadHistoryPage>(c.value)) out.push_back(c);
    return out;
  }
  void answer(BackendEvent e) { app::apply_backend_event(page.app, *page.ctx, std::move(e)); }
  // A missing widget is recorded as a failure as well as returning false; otherwise a check that a
  // button is disabled would also pass when the button isn't there.
  bool enabled(std::string_view label) {
    const auto* w = page.find(label);
    EXPECT_TRUE(w) << label;
    return w && w->enabled;
  }
  // Creates an empty history for the app when there is none yet, so tests can fill it before the
  // section is first drawn.
  HistoryState& state() { return page.app.histories[std::string(kApp)]; }
  // True when there is exactly one combo box, it shows this text while closed, and the link to the
  // release notes is there too.
  bool combo(std::string_view closed) {
    const auto boxes = page.all(gui::Role::ComboBox);
    return boxes.size() == 1 && boxes[0]->label == closed && page.find("Browse release notes");
  }
};

TEST_F(HistorySection, OpeningSendsOneReloadAndStaleAnswersKeepItLoading) {
  page.frame(body());
  EXPECT_TRUE(history_commands().empty());  // collapsed: nothing is loaded
  EXPECT_FALSE(page.find("Reload versions"));

  open();
  auto sent = history_commands();
  ASSERT_EQ(sent.size(), 1u);
  // The numbers are the request id and the page. Ids start at 1 because the app's counter starts
  // at 0 and is raised before sending.
  EXPECT_EQ(std::get<BackendCommand::LoadHistoryPage>(sent[0].value),
            (BackendCommand::LoadHistoryPage{std::string(kApp), 1, 1}));
  // Drawing again while the load is pending must not send it again; the section is drawn each
  // frame, so a missing check would send a request per frame.
  page.frame(body());
  page.frame(body());
  EXPECT_TRUE(history_commands().empty());
  EXPECT_TRUE(page.find("Loading versions\u2026"));
  EXPECT_FALSE(enabled("Reload versions"));

  // An answer counts only if both its request id and its page match the pending load. Each of
  // these two has one of them wrong, and neither may end the loading state or put its versions in
  // the list.
  answer(page_answer(7, 1, {version_entry(1, "v2.0.0")}, 2));  // another request id
  answer(page_answer(1, 2, {version_entry(1, "v2.0.0")}, 3));  // another page
  page.frame(body());
  EXPECT_TRUE(page.find("Loading versions\u2026"));
  EXPECT_TRUE(history_commands().empty());

  // Both numbers match now, so loading ends. The next page given here, 2, is what makes "Load more
  // versions" available and is the page it asks for.
  answer(page_answer(1, 1, {version_entry(1, "v2.0.0"), version_entry(2, "v1.0.0")}, 2));
  page.frame(body());
  EXPECT_FALSE(page.find("Loading versions\u2026"));
  EXPECT_TRUE(enabled("Reload versions"));
  EXPECT_TRUE(page.find("Checked " + local_time::format_relative_age(kNow - 30, kNow)));
  EXPECT_TRUE(enabled("Load more versions"));
  page.click("Load more versions", body());
  sent = history_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<BackendCommand::LoadHistoryPage>(sent[0].value),
            (BackendCommand::LoadHistoryPage{std::string(kApp), 2, 2}));
  EXPECT_EQ(page.app.last_history_request_id, 2u);

  // An error answer keeps the versions and offers Retry of that same page.
  answer(BackendEvent{BackendEvent::HistoryPageLoaded{std::string(kApp), 2, 2,
                                                      tl::make_unexpected(VersionHistoryError::of(
                                                          VersionHistoryError::Kind::Busy))}});
  page.frame(body());
  EXPECT_TRUE(page.find("Another version-history request is still running. Try again shortly."));
  EXPECT_TRUE(combo("v2.0.0"));
  // The failed load was for the next page, so Retry asks for page 2 again and doesn't start over
  // at page 1.
  page.click("Retry", body());
  sent = history_commands();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<BackendCommand::LoadHistoryPage>(sent[0].value).page, 2u);
}

// A request is a page and a reload flag. A reload must ask for page 1, and any other request must
// ask for exactly the stored next page. The new id is the counter plus one and must be above the
// last id sent for this app: with a counter of 5 and a last id of 6 the new id would be 6 again,
// so it is refused. At the largest counter value there is no next id, which has its own message.
TEST(HistoryRequests, ChecksBeforeSending) {
  struct Case {
    const char* name;
    HistoryRequest request;
    std::optional<std::uint32_t> next_page;
    std::uint64_t counter, last_sent;
    bool in_flight;
    const char* error;  // nullptr: sent
  };
  const Case cases[] = {
      {"reload", {1, true}, 4, 5, 5, false, nullptr},
      {"next page", {4, false}, 4, 5, 5, false, nullptr},
      {"page 0", {0, true}, 4, 5, 5, false, "Reload the version list before trying this page."},
      {"reload of page 2", {2, true}, 4, 5, 5, false, "Reload the version list before trying this page."},
      {"not the next page", {3, false}, 4, 5, 5, false, "Reload the version list before trying this page."},
      {"complete history", {4, false}, std::nullopt, 5, 5, false, "Reload the version list before trying this page."},
      {"id already used", {1, true}, 4, 5, 6, false, "Reload the version list before trying this page."},
      {"ids exhausted", {1, true}, 4, std::numeric_limits<std::uint64_t>::max(), 5, false,
       "Restart Orvane to begin another history request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness per case keeps the counter, the history and the queued commands of one case
    // out of the next.
    testing::Harness h;
    h.app.last_history_request_id = c.counter;
    HistoryState& s = h.app.histories["lumivar"];
    s.history.next_page = c.next_page;
    s.last_request_id = c.last_sent;
    // Set beforehand so that both outcomes show: a sent request clears it, a refused one leaves
    // it.
    s.failed_load = app::HistoryLoad::NextPage;
    handle_history_request(h.app, "lumivar", c.request);
    const auto sent = h.take_commands();
    if (!c.error) {
      ASSERT_EQ(sent.size(), 1u);
      EXPECT_EQ(std::get<BackendCommand::LoadHistoryPage>(sent[0].value),
                (BackendCommand::LoadHistoryPage{"lumivar", c.counter + 1, c.request.page}));
      EXPECT_EQ(h.app.last_history_request_id, c.counter + 1);
      EXPECT_EQ(s.last_request_id, c.counter + 1);
      EXPECT_TRUE(s.pending);
      EXPECT_FALSE(s.failed_load);
    } else {
      EXPECT_TRUE(sent.empty());
      // A refused request uses up no id.
      EXPECT_EQ(h.app.last_history_request_id, c.counter);
      ASSERT_TRUE(s.error);
      EXPECT_EQ(s.error->message(), std::string("Invalid version-history request: ") + c.error);
      EXPECT_TRUE(s.failed_load);  // Retry stays
    }
  }
  // While a request is in flight another is ignored without an error; unknown apps are ignored.
  testing::Harness h;
  HistoryState& s = h.app.histories["lumivar"];
  // The request below would be valid by itself; the pending load is the one reason it is dropped.
  s.pending = app::PendingHistoryLoad{app::HistoryLoad::Reload, 1, 1};
  handle_history_request(h.app, "lumivar", HistoryRequest{1, true});
  handle_history_request(h.app, "nosuchapp", HistoryRequest{1, true});
  EXPECT_TRUE(h.take_commands().empty());
  EXPECT_FALSE(s.error);
}

// The state is filled before opening. As it already has a check time and versions, opening sends
// no reload, and the recorded failure of page 2 is what Retry belongs to.
TEST_F(HistorySection, RateLimitCountsDownAndHoldsTheButtons) {
  state().checked_at = kNow - 10;
  state().history.next_page = 2;
  state().history.releases = {version_entry(1, "v1.0.0")};
  state().failed_load = app::HistoryLoad::NextPage;
  state().answered_page = 2;
  open();
  struct Case {
    std::int64_t ahead;
    const char* notice;  // nullptr: none, buttons enabled
  };
  // Minutes are rounded up: 61 seconds gives 2, while 60 and 1 both give 1. At 0 the wait is over,
  // so the buttons work again even though the error text is still shown.
  for (const Case c : {Case{61, "GitHub's hourly limit was reached; full details return in 2 min"},
                       Case{60, "GitHub's hourly limit was reached; full details return in 1 min"},
                       Case{1, "GitHub's hourly limit was reached; full details return in 1 min"},
                       Case{0, nullptr}, Case{-5, nullptr}}) {
    SCOPED_TRACE(c.ahead);
    state().error = VersionHistoryError::rate_limited(kNow + c.ahead);
    page.frame(body());
    EXPECT_TRUE(page.find("GitHub is rate-limiting version checks. Try again later."));
    if (c.notice) {
      EXPECT_TRUE(page.find(c.notice));
    }
    for (const char* button : {"Reload versions", "Retry", "Load more versions"}) {
      EXPECT_EQ(enabled(button), c.notice == nullptr) << button;
    }
  }
  EXPECT_TRUE(history_commands().empty());
  // Far-away resets saturate instead of wrapping.
  HistoryState far;
  far.error = VersionHistoryError::rate_limited(std::numeric_limits<std::int64_t>::max());
  // The gap between the two times is exactly the largest unsigned 64-bit number. Adding 59 to it
  // to round up would wrap to 58 and give 0 minutes; the expected value is that largest number
  // divided by 60, rounded down.
  EXPECT_EQ(history_minutes_left(far, std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::uint64_t>::max() / 60);
}

// The filter decides which versions are listed; whether a pre-release may be used is a separate
// setting. That is why the beta can be listed and selected here while its button stays disabled.
TEST_F(HistorySection, PrereleaseFilterMovesTheSelection) {
  state().checked_at = kNow - 10;
  state().history.next_page.reset();
  state().history.releases = {version_entry(1, "v3.0.0-beta.1", true), version_entry(2, "v2.0.0"),
                              version_entry(3, "v1.0.0")};
  state().include_prereleases = true;
  open();
  // Nothing was selected before, so opening picks the first version the filter lets through.
  EXPECT_EQ(state().selected_release, 1u);
  EXPECT_TRUE(combo("v3.0.0-beta.1"));
  EXPECT_FALSE(enabled("Use this version"));  // a pre-release while the setting is off
  EXPECT_TRUE(page.find("notes of v3.0.0-beta.1"));

  // Turning the filter off hides the selected beta, and the selection moves to the first version
  // still listed, id 2.
  page.click("Include pre-releases", body());
  EXPECT_FALSE(state().include_prereleases);
  EXPECT_EQ(state().selected_release, 2u);
  EXPECT_TRUE(enabled("Use this version"));
  EXPECT_TRUE(combo("v2.0.0"));
  // The first click opens the list by its closed text, the second picks an entry in it.
  page.click("v2.0.0", body());
  page.click("v1.0.0", body());
  EXPECT_TRUE(combo("v1.0.0"));
  EXPECT_EQ(state().selected_release, 3u);
  page.click("Use this version", body());
  // The tag is stored under the app's id, and the app itself becomes selected along with it.
  EXPECT_EQ(page.app.chosen_versions.at("lumivar"), "v1.0.0");
  EXPECT_TRUE(page.app.selection.count("lumivar"));

  // The filter is still off, so the one version left is hidden. The old selection, id 3, is gone
  // from the list and must be cleared rather than kept.
  state().history.releases = {version_entry(1, "v3.0.0-beta.1", true)};
  page.frame(body());
  EXPECT_FALSE(state().selected_release);
  EXPECT_TRUE(page.find("No versions match this filter"));
  EXPECT_FALSE(page.find("Browse release notes"));
}

}  // namespace
}  // namespace orvane::ui::pages

/*
 * Checks the footer's texts as plain functions of the app state and a given time, then draws the
 * footer without a window to check its layout. The status text is derived from the app entries,
 * the rate limit notice from rate_limited_until, and the links from a list in which only the
 * community link is set here. Because the time is passed in, ages and remaining minutes can be
 * compared exactly. The last test joins these parts and checks which form of the notice fits at
 * two widths.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/local_time/local_time.h"
#include "ui/app/footer.h"

namespace orvane::ui::app {
namespace {

using widgets::SocialLink;

using backend::ReleaseOrigin;

// A fixed time in seconds. It only has to be large enough for the ages subtracted from it below.
constexpr std::uint64_t kNow = 2'000'000'000;

// check_info stays empty only when there is neither a time nor a fresh result. A fresh entry
// without a time is possible and gives the cached text without an age.
AppEntry entry(std::optional<std::uint64_t> checked_at, bool fresh, ReleaseOrigin origin, ReleaseState release,
               std::optional<bool> from_github) {
  AppEntry e;
  if (checked_at || fresh) e.check_info = CheckInfo{checked_at, fresh, origin};
  e.release = std::move(release);
  e.release_origin = from_github;
  return e;
}

const ReleaseState kLoaded{release::Release{}};
const ReleaseState kNone{ReleaseState::NoRelease{}};
const ReleaseState kFailed{ReleaseState::Failed{"offline"}};
// Not looked up yet. This differs from kNone, where the lookup succeeded and found no release;
// kNone still counts as a good check in the case with both sources.
const ReleaseState kUnknown{};

TEST(FooterStatus, TheEightRulesInOrder) {
  // The expected ages come from the formatter itself, so these tests do not depend on how it words
  // them.
  const std::string five = local_time::format_relative_age(kNow - 300, kNow);
  const std::string six = local_time::format_relative_age(kNow - 360, kNow);
  auto well = [](std::uint64_t at, std::optional<bool> gh, ReleaseState r = kLoaded) {
    return entry(at, true, ReleaseOrigin::Api, std::move(r), gh);
  };
  // The oldest check decides the age: with one entry 300 and one 360 seconds old, the text shows
  // the age for 360. A running check comes before everything else. One failed entry beside a good
  // one gives the failure text, but if nothing has loaded at all the text is "Not checked yet".
  struct Case {
    const char* name;
    bool checking;
    std::vector<AppEntry> apps;
    std::string want;
  } cases[] = {
      {"checking", true, {well(kNow - 300, true)}, "Checking for updates\u2026"},
      {"no entries", false, {}, "Not checked yet"},
      {"github", false, std::vector<AppEntry>(13, well(kNow - 300, true)), "Checked " + five + " \u00B7 using GitHub"},
      {"both sources, API first", false, {well(kNow - 300, true), well(kNow - 360, false, kNone)},
       "Checked " + six + " \u00B7 using Belmuth API and GitHub"},
      {"api only", false, {well(kNow - 300, false)}, "Checked " + five + " \u00B7 using Belmuth API"},
      {"no known source", false, {well(kNow - 300, std::nullopt)}, "Checked " + five},
      {"nothing loaded", false, {entry(kNow, true, ReleaseOrigin::Api, kFailed, true), entry(std::nullopt, false, ReleaseOrigin::Api, kUnknown, true)},
       "Not checked yet"},
      {"one failed", false, {well(kNow - 300, true), entry(kNow - 10, true, ReleaseOrigin::Api, kFailed, true)},
       "Some version checks failed"},
      {"from the cache", false, {entry(kNow - 300, true, ReleaseOrigin::Cache, kLoaded, true)},
       "Saved version information \u00B7 verified " + five},
      {"cache, never checked", false, {entry(std::nullopt, true, ReleaseOrigin::Cache, kLoaded, true)},
       "Saved version information"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    App a;
    a.checking = c.checking;
    a.apps = c.apps;
    EXPECT_EQ(footer_status_text(a, kNow), c.want);
  }
}

TEST(FooterNotice, MinutesRoundedDownAtLeastOneAndTheWidthTest) {
  App a;
  EXPECT_FALSE(rate_limit_notice(a, kNow));
  a.rate_limited_until = kNow;
  EXPECT_FALSE(rate_limit_notice(a, kNow)) << "the window has ended";
  // Minutes are rounded down, so 150 seconds give 2. The 30 seconds would round to 0 and are
  // raised to 1, so the notice never promises a return in 0 minutes.
  for (auto [left, min] : {std::pair{30, 1}, {150, 2}, {3600, 60}}) {
    a.rate_limited_until = kNow + left;
    EXPECT_EQ(rate_limit_minutes(a, kNow), static_cast<std::uint64_t>(min));
  }
  a.rate_limited_until = kNow + 150;
  const auto n = rate_limit_notice(a, kNow);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->long_form, "\u00B7 GitHub's hourly limit was reached; full details return in 2 min");
  EXPECT_EQ(n->short_form, "\u00B7 GitHub limit hit; back in 2 min");
  // Long form 300 wide + 8: shown from 0.7 W >= 308 (W = 440), else the short form.
  const ChosenNotice wide = choose_notice(*n, 440, 8, 300, 150);
  EXPECT_EQ(wide.text, n->long_form);
  EXPECT_FALSE(wide.hover);
  // One unit narrower, 0.7 * 439 = 307.3 is below the 308 needed. The short form is used and the
  // long one moves to the hover text.
  const ChosenNotice narrow = choose_notice(*n, 439, 8, 300, 150);
  EXPECT_EQ(narrow.text, n->short_form);
  EXPECT_EQ(narrow.hover, n->long_form);
  // The short form's width of 150 plus the gap of 8.
  EXPECT_FLOAT_EQ(narrow.width, 158);
  EXPECT_FLOAT_EQ(status_max_width(400, 100), 300);
  // The notice would leave 400 - 350 = 50, less than the minimum of 0.3 * 400 = 120, so the
  // minimum is used. A notice width that is not a number must end at the same minimum instead of
  // spreading into the layout.
  EXPECT_FLOAT_EQ(status_max_width(400, 350), 120) << "at least 30 % for the status";
  EXPECT_FLOAT_EQ(status_max_width(400, NAN), 120);
}

TEST(FooterRow, LinksInOrderAtTheRightAndTheShortNoticeWhenNarrow) {
  App a;
  a.community_link = "https://chat.example/invite";
  a.rate_limited_until = kNow + 150;
  a.apps = {entry(kNow - 300, true, ReleaseOrigin::Api, kLoaded, true)};
  const auto links = footer_links(a);
  std::vector<std::string> icons;
  for (const auto& l : links) icons.push_back(l.icon);
  EXPECT_EQ(icons, (std::vector<std::string>{"Website", "GitHub", "Discord", "X", "Instagram", "LinkedIn", "YouTube",
                                             "TikTok"}));
  // The Discord link takes its address from the app state, and its place in the row stays the
  // same.
  EXPECT_EQ(links[2].url, "https://chat.example/invite");
  EXPECT_EQ(links[3].hover_text, "Belmuth on X");
  // One width with room for the long notice and one without it. The links must keep their number
  // and their right edge in both.
  for (float width : {1400.0f, 560.0f}) {
    SCOPED_TRACE(width);
    gui::testing::Headless h;
    h.input.screen_size = ImVec2(width, 300);
    const auto out = h.frame([&](gui::Context& ctx) {
      // The side margins of 20 explain the expected right edge of width - 20 below.
      gui::bottom_panel(ctx, "footer", 34, gui::Frame::with_margins(gui::Color{}, 20, 20, 0, 0), false,
                        [&](gui::Ui& ui) { footer_status(ui, a, kNow); });
    });
    std::vector<const gui::RecordedWidget*> shown;
    // Widgets are recorded in drawing order. The links are placed from the right, so the last one
    // of the list, TikTok, is the first one recorded.
    for (const auto& w : out.widgets)
      if (w.role == gui::Role::Link) shown.push_back(&w);
    ASSERT_EQ(shown.size(), 8u);
    EXPECT_FLOAT_EQ(shown.front()->rect.max.x, width - 20) << "TikTok, drawn first, at the right edge";
    EXPECT_EQ(shown.front()->label, "TikTok");
    bool long_form = false, short_form = false;
    // Searches all labels for a phrase found in only one of the two forms, so the check does not
    // depend on which widget shows the notice.
    for (const auto& w : out.widgets) {
      long_form |= w.label.find("hourly limit") != std::string::npos;
      short_form |= w.label.find("limit hit") != std::string::npos;
    }
    EXPECT_EQ(long_form, width > 1000);
    EXPECT_EQ(short_form, width < 1000);
  }
}

}  // namespace
}  // namespace orvane::ui::app

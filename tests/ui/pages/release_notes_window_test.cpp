// The notes window: what closes it at once, its header, body and footer, and its sizes.
#include <gtest/gtest.h>

#include "tests/ui/fonts_present.h"
#include "tests/ui/pages/pages_fixture.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/release_notes_window.h"

namespace orvane::ui::pages {
namespace {

class NotesWindow : public ::testing::Test {
 protected:
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  testing::Page page;
  bool close = false;

  std::function<void(gui::Ui&)> body(std::string_view id = "lumivar") {
    return [this, id](gui::Ui& ui) { release_notes_window(ui, page.app, id, close); };
  }
  release::Release& give_release(std::string notes, std::optional<std::int64_t> published = 1'700'000'000) {
    release::Release r = app::testing::release_of("lumivar", "2.4.0", 0);
    r.published_at = published;
    r.notes = std::move(notes);
    r.html_url = "https://github.com/quorvale/lumivar/releases/tag/v2.4.0";
    page.entry("lumivar").release = app::ReleaseState{r};
    return std::get<release::Release>(page.entry("lumivar").release.value);
  }
};

TEST_F(NotesWindow, ClosesAtOnceWithoutAnEntryOrALoadedRelease) {
  page.frame(body("nosuchapp"));
  EXPECT_TRUE(close);
  for (auto state : {app::ReleaseState{}, app::ReleaseState{app::ReleaseState::NoRelease{}},
                     app::ReleaseState{app::ReleaseState::Failed{"offline"}}}) {
    page.entry("lumivar").release = state;
    close = false;
    page.frame(body());
    EXPECT_TRUE(close);
    EXPECT_FALSE(page.find("Close"));
  }
}

TEST_F(NotesWindow, HeaderNotesAndFooter) {
  give_release("## Changes\n- Faster brushes\n");
  page.frame(body());
  page.frame(body());
  EXPECT_FALSE(close);
  EXPECT_TRUE(page.find("Lumivar 2.4.0"));
  EXPECT_TRUE(page.find("Released " + local_time::format_local_date(1'700'000'000)));
  EXPECT_TRUE(page.find("Faster brushes"));
  const auto* link = page.find("Open on GitHub \u2197");
  const auto* button = page.find("Close");
  ASSERT_TRUE(link && button);
  EXPECT_EQ(link->id, "https://github.com/quorvale/lumivar/releases/tag/v2.4.0");
  // The content is min(1000 - 64, 880) wide from the panel's left edge: Close at its right end.
  EXPECT_LT(link->rect.max.x, button->rect.min.x);
  EXPECT_NEAR(button->rect.max.x, 880 - 24, 1);
  EXPECT_EQ(button->rect.width(), 90);

  page.click("Close", body());
  EXPECT_FALSE(close);  // the last frame drew without a click
}

TEST_F(NotesWindow, CloseClickEmptyNotesUnsafeLinkAndTinyWindow) {
  release::Release& r = give_release("", std::nullopt);
  r.html_url = "http://example.org/";
  page.frame(body());
  EXPECT_TRUE(page.find("These notes weren't fetched (GitHub's request limit was reached). They're on the release page."));
  EXPECT_TRUE(page.find("Lumivar 2.4.0"));
  EXPECT_FALSE(page.find("Open on GitHub \u2197"));

  // Press and release over Close: the frame of the release reports it.
  page.input.pointer = page.find("Close")->rect.center();
  page.frame(body());
  page.input.primary_down = true;
  page.frame(body());
  page.input.primary_down = false;
  page.frame(body());
  EXPECT_TRUE(close);

  // A window smaller than header and footer: the body's height is 0, not negative.
  page.input.pointer.reset();
  page.input.screen_size = ImVec2(120, 90);
  give_release(std::string(400, 'x'));
  page.frame(body());
  page.frame(body());
  for (const auto& w : page.last.widgets) EXPECT_GE(w.rect.height(), 0) << w.label;
}

}  // namespace
}  // namespace orvane::ui::pages

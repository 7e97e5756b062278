// The whole window as the program draws it (the list page, the details page and the dialogs
// in the frame's seams, the tick before every frame), left alone: once it has settled, frames
// without input ask for nothing sooner than the tick's heartbeat, so the window sleeps.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/app/app_fixture.h"
#include "tests/ui/fonts_present.h"
#include "ui/app/app_tick.h"
#include "ui/app/frame.h"
#include "ui/dialogs/modal.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/details_page.h"
#include "ui/theme/fonts.h"

namespace orvane::ui::dialogs {
namespace {

// The heartbeat, less what the fake clock's sums round away.
constexpr double kHeartbeat = app::kTickHeartbeatSecs - 1e-6;

struct IdleWindow {
  app::testing::Harness h;
  gui::FrameInput input;

  IdleWindow() {
    theme::install_fonts(*h.ctx, std::nullopt);
    pages::install_list_page(h.app.seams);
    pages::install_details_page(h.app.seams);
    install_dialogs(h.app.seams);
    input.screen_size = ImVec2(1120, 760);
    // As an offline start leaves it: every installation known, every check failed.
    for (auto& e : h.app.apps) {
      e.installed_known = true;
      e.release = {app::ReleaseState::Failed{"couldn't reach github.com"}};
    }
  }
  gui::FrameOutput frame(double dt) {
    *h.clock += dt;
    h.ctx->begin_frame(input);
    app::app_tick(h.app, *h.ctx, h.host);
    app::app_frame(h.app, *h.ctx, h.host);
    return h.ctx->end_frame();
  }
  // The delay the frame asks for; the heartbeat is always among the requests.
  double asked(double dt) {
    const auto out = frame(dt);
    EXPECT_TRUE(out.repaint_after.has_value());
    return out.repaint_after.value_or(0);
  }
  // Frames a second apart until one asks for nothing sooner than the heartbeat.
  int frames_to_settle() {
    for (int i = 1; i <= 20; ++i)
      if (asked(i == 1 ? 0.016 : 1.0) >= kHeartbeat) return i;
    return -1;
  }
  std::optional<gui::Rect> card() {
    const auto out = frame(0.016);
    for (const auto& w : out.widgets)
      if (w.id == "card-open") return w.rect;
    return std::nullopt;
  }
};

TEST(IdleWindow, FramesWithoutInputAskForNothingSoonerThanTheHeartbeat) {
  ORVANE_SKIP_WITHOUT_FONTS();
  IdleWindow w;
  ASSERT_GT(w.frames_to_settle(), 0);
  for (int i = 0; i < 5; ++i) EXPECT_GE(w.asked(i == 0 ? 0.016 : 30.0), kHeartbeat) << i;
}

TEST(IdleWindow, ACardsHoverAnimatesThenLetsTheWindowSleep) {
  ORVANE_SKIP_WITHOUT_FONTS();
  IdleWindow w;
  ASSERT_GT(w.frames_to_settle(), 0);
  const auto card = w.card();
  ASSERT_TRUE(card);
  // On the card, away from its controls; then off the window.
  for (const std::optional<ImVec2> pointer : {std::optional<ImVec2>(ImVec2(card->center().x, card->min.y + 150)),
                                              std::optional<ImVec2>()}) {
    w.input.pointer = pointer;
    (void)w.frame(0.016);  // the hover is known from this frame's rectangles on
    EXPECT_EQ(w.asked(0.016), 0.0) << "the animation moves";
    EXPECT_GE(w.asked(1.0), kHeartbeat) << "the animation is over";
    EXPECT_GE(w.asked(0.016), kHeartbeat);
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs

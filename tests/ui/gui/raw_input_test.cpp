/*
 * Checks the step that edits a frame's raw events before the widgets see them. With its first
 * argument true, rewrite_raw_input replaces a wheel move by a run of small point moves in the same
 * place of the event list; with false it changes nothing. The last test checks that a hook set on
 * the context can still add input to the frame about to start.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/gui/raw_input.h"

namespace orvane::ui::gui {
namespace {

WheelEvent wheel(WheelUnit unit, float x, float y, TouchPhase phase = TouchPhase::Move) {
  return WheelEvent{unit, ImVec2(x, y), phase, Modifiers{false, true, false, false}};
}

TEST(RewriteRawInput, CutsWheelMovesIntoStepsOfAtMostFourPoints) {
  // The pieces add up to the whole move: 3 lines are 30 x 4 = 120 points, and a page is the
  // screen's 900 points in 225 steps.
  struct Case {
    WheelEvent in;
    std::size_t n;  // 0: left unchanged
    ImVec2 piece;
  } cases[] = {
      {wheel(WheelUnit::Line, 0, -3), 30, ImVec2(0, -4)},
      {wheel(WheelUnit::Point, 1.5f, 0), 1, ImVec2(1.5f, 0)},
      {wheel(WheelUnit::Page, 0, 1), 225, ImVec2(0, 4)},
      {wheel(WheelUnit::Point, 6, 2), 2, ImVec2(3, 1)},
      {wheel(WheelUnit::Point, 0, 0), 0, {}},
      {wheel(WheelUnit::Point, 0, 20000), 0, {}},
      {wheel(WheelUnit::Point, 0, NAN), 0, {}},
      {wheel(WheelUnit::Line, 0, 3, TouchPhase::Start), 0, {}},
      {wheel(WheelUnit::Line, 0, 3, TouchPhase::End), 0, {}},
  };
  testing::Headless h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in.delta.y);
    FrameInput raw;
    raw.screen_rect = Rect{ImVec2(0, 0), ImVec2(1200, 900)};
    // The events on either side show that the pieces stay between their neighbours.
    raw.events = {KeyPress{Key::Escape}, c.in, TextEvent{"a"}};
    rewrite_raw_input(true, *h.ctx, raw);
    if (c.n == 0) {
      ASSERT_EQ(raw.events.size(), 3u);
      const auto& kept = std::get<WheelEvent>(raw.events[1]);
      // The event is compared by unit and phase, not as a whole, because a NaN delta is not equal
      // even to itself.
      EXPECT_EQ(kept.unit, c.in.unit);
      EXPECT_EQ(kept.phase, c.in.phase);
      continue;
    }
    ASSERT_EQ(raw.events.size(), c.n + 2);
    EXPECT_EQ(raw.events.front(), RawEvent(KeyPress{Key::Escape}));
    EXPECT_EQ(raw.events.back(), RawEvent(TextEvent{"a"}));
    for (std::size_t i = 1; i <= c.n; ++i)
      EXPECT_EQ(raw.events[i], RawEvent(WheelEvent{WheelUnit::Point, c.piece, TouchPhase::Move, c.in.modifiers}));
  }
}

TEST(RewriteRawInput, UntouchedWithoutReducedMotionAndPreviousScreenWithoutARectangle) {
  testing::Headless h;
  FrameInput raw;
  raw.events = {wheel(WheelUnit::Line, 0, -3)};
  const auto before = raw.events;
  rewrite_raw_input(false, *h.ctx, raw);
  EXPECT_EQ(raw.events, before);

  // No rectangle in the input: the last frame's height (here the 600-point screen).
  h.frame([](Context&) {});
  raw.events = {wheel(WheelUnit::Page, 0, 1)};
  rewrite_raw_input(true, *h.ctx, raw);
  // 600 / 4 = 150.
  EXPECT_EQ(raw.events.size(), 150u);
}

TEST(RawInputHook, RunsBeforeTheFrameReadsTheInput) {
  testing::Headless h;
  int calls = 0;
  h.ctx->set_raw_input_hook([&](FrameInput& in) {
    ++calls;
    in.keys.push_back(KeyPress{Key::Enter});
  });
  bool seen = false;
  h.frame([&](Context& ctx) { seen = ctx.key_pressed(Key::Enter); });
  // The hook runs once per begin_frame, and a body that draws nothing needs only one pass of the
  // fixture.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace orvane::ui::gui

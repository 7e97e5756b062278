/*
 * Checks the sizes, colours, tooltips, cursors and clicks of the shared widgets on a headless
 * context. The draw helper runs one frame and find picks a recorded widget from its output by
 * label, while pure functions such as button_colors and indeterminate_segments are called
 * directly. A Headless keeps its input and context from one draw to the next, so hover and click
 * tests run in steps: draw to learn the place, move the pointer, draw again, then press and
 * release in separate frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/ui/gui/gui_fixture.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::widgets {
namespace {

using gui::testing::Headless;
using theme::DARK_PALETTE;
using theme::LIGHT_PALETTE;

// Runs the body once in a central panel without margins, so positions count from the window's
// edge. One call is one frame; a test that needs hover to take effect must call it again.
template <typename F>
gui::FrameOutput draw(Headless& h, F&& body) {
  return h.frame([&](gui::Context& ctx) {
    gui::central_panel(ctx, gui::Frame{}, [&](Ui& ui) { body(ui); });
  });
}

// Returns the first widget whose label matches exactly, or null. The pointer leads into `out` and
// is lost once that output is assigned anew or destroyed.
const gui::RecordedWidget* find(const gui::FrameOutput& out, std::string_view label) {
  for (const auto& w : out.widgets)
    if (w.label == label) return &w;
  return nullptr;
}

TEST(PrimaryButton, WidthIsTheMinimumOrLabelPlus32AndHeight34) {
  Headless h;
  const auto out = draw(h, [](Ui& ui) {
    primary_button(ui, "OK", ButtonStyle::Primary, 90);
    primary_button(ui, "A MUCH LONGER LABEL THAN NINETY", ButtonStyle::Secondary, 90);
    primary_button(ui, "FIT", ButtonStyle::Danger, 0);
  });
  // Measured in the format the button's label is expected to use; a change of the button's font,
  // size or 1.32 spacing has to be made here too.
  const float long_label = gui::text_width(*h.ctx, "A MUCH LONGER LABEL THAN NINETY",
                                           gui::TextFormat{{"mono-bold", 11}, Color::white(), 1.32f});
  const float fit = gui::text_width(*h.ctx, "FIT", gui::TextFormat{{"mono-bold", 11}, Color::white(), 1.32f});
  ASSERT_TRUE(find(out, "OK") && find(out, "FIT"));
  EXPECT_FLOAT_EQ(find(out, "OK")->rect.width(), 90);
  EXPECT_FLOAT_EQ(find(out, "A MUCH LONGER LABEL THAN NINETY")->rect.width(), long_label + 32);
  EXPECT_FLOAT_EQ(find(out, "FIT")->rect.width(), fit + 32);
  for (const auto* l : {"OK", "FIT"}) EXPECT_FLOAT_EQ(find(out, l)->rect.height(), 34);
  EXPECT_EQ(find(out, "OK")->role, gui::Role::Button);
  // A text width that is not a number must yield the minimum instead of spreading into the layout.
  EXPECT_FLOAT_EQ(button_width(NAN, 80), 80);
  // Despite its name this returns a width: the label plus 32, as the minimum of 10 is smaller.
  EXPECT_FLOAT_EQ(mono_bold_text(*h.ctx, "FIT", 10), fit + 32);
}

TEST(PrimaryButton, LooksPerStyleAndState) {
  const auto& d = DARK_PALETTE;
  // The wanted colours are the fill, the border (none where nullopt) and the label.
  struct Case {
    ButtonStyle style;
    bool hovered, enabled;
    ButtonColors want;
  } cases[] = {
      {ButtonStyle::Primary, false, true, {d.inverse_fill, std::nullopt, d.inverse_text}},
      {ButtonStyle::Primary, true, true, {d.inverse_fill.scaled(0.8f), std::nullopt, d.inverse_text}},
      {ButtonStyle::Secondary, false, true, {d.background, d.border_strong, d.text}},
      {ButtonStyle::Secondary, true, true, {d.inverse_fill, std::nullopt, d.inverse_text}},
      {ButtonStyle::Danger, true, true, {d.error.scaled(0.8f), std::nullopt, Color::white()}},
      // Disabled: hover is ignored, fills halved, the label keeps half its colour at alpha 128.
      {ButtonStyle::Danger, true, false, {d.error.scaled(0.5f), std::nullopt, Color{127, 127, 127, 128}}},
      {ButtonStyle::Secondary, true, false, {d.background.scaled(0.5f), d.border_strong.scaled(0.5f), Color{121, 120, 119, 128}}},
      {ButtonStyle::Primary, false, false, {d.inverse_fill.scaled(0.5f), std::nullopt, Color{5, 5, 6, 128}}},
  };
  for (const auto& c : cases) {
    // The last digit tells the state: 0 is plain disabled, 1 enabled, 2 hovered but disabled, 3
    // hovered and enabled; the digits before it are the style.
    SCOPED_TRACE(static_cast<int>(c.style) * 10 + c.hovered * 2 + c.enabled);
    EXPECT_EQ(button_colors(d, c.style, c.hovered, c.enabled), c.want);
  }
  // 0.8 of a channel rounds to nearest: 255 -> 204.
  EXPECT_EQ(button_colors(LIGHT_PALETTE, ButtonStyle::Primary, true, true).fill, LIGHT_PALETTE.inverse_fill.scaled(0.8f));
  // Alpha is scaled along with the colour channels.
  EXPECT_EQ(Color::white().scaled(0.8f), (Color{204, 204, 204, 204}));
}

TEST(PrimaryButton, PointingHandOnlyWhenEnabledAndHovered) {
  for (bool enabled : {true, false}) {
    Headless h;
    gui::Rect at;
    auto body = [&](Ui& ui) {
      // Must come before the button, which is drawn in the state the Ui has at that moment.
      ui.set_enabled(enabled);
      at = primary_button(ui, "GO", ButtonStyle::Primary, 90).rect;
    };
    draw(h, body);
    // The first frame only tells where the button is; the cursor is read from the second frame
    // drawn with the pointer on it.
    h.input.pointer = at.center();
    draw(h, body);
    EXPECT_EQ(draw(h, body).cursor, enabled ? gui::CursorIcon::PointingHand : gui::CursorIcon::Default) << enabled;
  }
}

TEST(MonoText, CutsToOneRowWithTooltipOnlyWhenCut) {
  Headless h;
  const std::string long_text = "A CAPTION FAR TOO LONG FOR A NARROW COLUMN OF SIXTY POINTS";
  gui::Rect cut_rect, fit_rect;
  auto body = [&](Ui& ui) {
    fit_rect = mono_text(ui, "OK", DARK_PALETTE.text, 1e6f).rect;
    cut_rect = mono_text(ui, long_text, DARK_PALETTE.text, 60).rect;
  };
  auto out = draw(h, body);
  EXPECT_LE(cut_rect.width(), 60);
  ASSERT_EQ(out.widgets.size(), 3u);
  // Together with the limit of 60 above, this keeps the cut text between 40 and 60 points, so a
  // cut that drops far too much fails as well.
  EXPECT_GT(cut_rect.width(), 40) << "as much as fits with the \u2026";
  EXPECT_FLOAT_EQ(cut_rect.height(), fit_rect.height()) << "one row";
  // A maximum wider than the room is cut to the room.
  EXPECT_LE(fit_rect.width(), 800);
  h.input.pointer = cut_rect.center();
  draw(h, body);
  out = draw(h, body);
  EXPECT_TRUE(find(out, long_text) != nullptr) << "the whole text as tooltip";
  h.input.pointer = fit_rect.center();
  draw(h, body);
  out = draw(h, body);
  // Counted by role and not by label, so a tooltip with any text would fail.
  EXPECT_EQ(std::count_if(out.widgets.begin(), out.widgets.end(),
                          [](const auto& w) { return w.role == gui::Role::Tooltip; }),
            0);
}

TEST(ProgressBar, IndeterminateSegmentWrapsAndFractionClamps) {
  // Phase = frac(t * 0.8); segment 0.3 * width from left + phase * width.
  auto near = [](const std::vector<Segment>& got, const std::vector<Segment>& want) {
    // Leaves the lambda on a mismatch, before want could be read past its end.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i].x0, want[i].x0, 1e-3);
      EXPECT_NEAR(got[i].x1, want[i].x1, 1e-3);
    }
  };
  near(indeterminate_segments(0, 0, 100), {{0, 30}});
  // Phase 0.8 starts the segment at 10 + 80 = 90 and its 30 points would end at 120. The bar ends
  // at 110, so the 10 left over reappear from 10 to 20.
  near(indeterminate_segments(1.0, 10, 100), {{90, 110}, {10, 20}});  // wraps to the left edge
  near(indeterminate_segments(1.25, 0, 100), {{0, 30}});              // once every 1.25 s
  Headless h;
  auto out = draw(h, [](Ui& ui) {
    progress_bar(ui, -0.5f, "LOW", DARK_PALETTE.accent, 200);
    progress_bar(ui, 1.7f, "HIGH", DARK_PALETTE.accent, 200);
  });
  ASSERT_TRUE(find(out, "LOW"));
  EXPECT_EQ(find(out, "LOW")->role, gui::Role::ProgressIndicator);
  // A fraction of 1.7 must not stretch the widget: its rect stays at the 200 points given.
  EXPECT_FLOAT_EQ(find(out, "HIGH")->rect.width(), 200);
  EXPECT_FLOAT_EQ(find(out, "HIGH")->rect.height(), 34);
  out = draw(h, [](Ui& ui) { progress_bar(ui, std::nullopt, "WAIT", DARK_PALETTE.accent, 200); });
  ASSERT_TRUE(out.repaint_after.has_value());
  // A delay of 0 asks for the next frame at once, which keeps the segment moving without any
  // input.
  EXPECT_EQ(*out.repaint_after, 0);
}

TEST(Captions, LinkPillHeadingAndIconButton) {
  Headless h;
  gui::Rect link, close;
  auto body = [&](Ui& ui) {
    link = link_button(ui, "GitHub", "https://example.org/belmuth").rect;
    status_pill(ui, "NEW", DARK_PALETTE.text);
    numbered_heading(ui, "02", "Latest release");
    close = icon_button(ui, IconGlyph::Close, "Close (Esc)").rect;
  };
  auto out = draw(h, body);
  // The button adds the arrow to its caption, so the recorded label has to be looked up with it.
  ASSERT_TRUE(find(out, "GitHub \u2197"));
  EXPECT_EQ(find(out, "GitHub \u2197")->role, gui::Role::Link);
  const float pill_text = gui::text_width(*h.ctx, "NEW", gui::TextFormat{{"mono", 10}, Color::white(), 1.0f});
  EXPECT_FLOAT_EQ(find(out, "NEW")->rect.width(), pill_text + 12);
  EXPECT_FLOAT_EQ(find(out, "NEW")->rect.height(), 20);
  // The heading is recorded as three widgets, which must touch: the gaps around the slash come
  // from the spaces in its own text, not from item spacing.
  const auto* n = find(out, "02");
  const auto* s = find(out, " / ");
  const auto* t = find(out, "Latest release");
  ASSERT_TRUE(n && s && t);
  EXPECT_FLOAT_EQ(s->rect.min.x, n->rect.max.x);
  EXPECT_FLOAT_EQ(t->rect.min.x, s->rect.max.x);
  EXPECT_FLOAT_EQ(close.width(), 34);
  EXPECT_EQ(find(out, "Close (Esc)")->role, gui::Role::Button);

  h.input.pointer = link.center();
  draw(h, body);
  out = draw(h, body);
  EXPECT_EQ(out.cursor, gui::CursorIcon::PointingHand);
  EXPECT_TRUE(find(out, "https://example.org/belmuth")) << "the URL as tooltip";
  // The press and the release need a frame each; the address is expected from the frame of the
  // release.
  h.input.primary_down = true;
  draw(h, body);
  h.input.primary_down = false;
  out = draw(h, body);
  EXPECT_EQ(out.open_urls, (std::vector<std::string>{"https://example.org/belmuth"}));
}

TEST(SettingRow, ControlMovesBelowALabelThatDoesNotFitAndBack) {
  Headless h;
  const std::string label = "Install new apps as a rather long translated label";
  // At 300 points the control's 210 leave at most 90 for the label, too little for it; at 800 both
  // fit. The narrow width comes first on the same Headless, so the second pass also shows that the
  // control returns to the label's line.
  for (float width : {300.0f, 800.0f}) {
    h.input.screen_size = ImVec2(width, 400);
    gui::Rect control;
    auto out = draw(h, [&](Ui& ui) {
      setting_row(ui, label, 210, [&](Ui& c) { control = c.allocate_space(ImVec2(210, 34)); });
    });
    const auto* l = find(out, label);
    ASSERT_TRUE(l);
    // 500 merely separates the two widths tried; it is not the point where the row breaks.
    if (width < 500) {
      EXPECT_GE(control.min.y, l->rect.max.y) << "two lines";
    } else {
      EXPECT_LT(control.min.y, l->rect.max.y) << "one line";
      EXPECT_FLOAT_EQ(control.max.x, width) << "the control sits at the right edge";
    }
  }
  // True gives the light tone and false the dark one; both are partly transparent.
  EXPECT_EQ(setting_hint_color(true), (Color{145, 145, 143, 153}));
  EXPECT_EQ(setting_hint_color(false), (Color{10, 10, 12, 158}));
}

TEST(ClickableArea, ClickCountsOnlyWhenEnabled) {
  for (bool enabled : {true, false}) {
    Headless h;
    bool clicked = false;
    gui::Rect at;
    auto body = [&](Ui& ui) {
      // The area is called first on purpose: with `clicked ||` in front, the short circuit would
      // stop drawing it after a click. The `or` keeps a click seen in an earlier frame.
      clicked = clickable_area(ui, "Retry", enabled) || clicked;
    };
    auto out = draw(h, body);
    // A disabled area must be recorded too, since its place is read here in both cases.
    at = find(out, "Retry")->rect;
    h.input.pointer = at.center();
    draw(h, body);
    h.input.primary_down = true;
    draw(h, body);
    h.input.primary_down = false;
    draw(h, body);
    EXPECT_EQ(clicked, enabled);
  }
}

}  // namespace
}  // namespace orvane::ui::widgets

/*
 * Drives the GUI layer without a window: tests set the pointer, button and events in the fixture's
 * input, run frames, and read back responses, recorded widgets, draw data or the repaint delay.
 * Hovering is judged against the rectangles of the frame before, so a test first runs a frame to
 * lay widgets out and only then points at them. Time passes only when a test advances the fake
 * clock, which makes double clicks, animations and deadlines exact. The last tests check plain
 * functions for window hit zones, event loop waits and display scale through tables of cases.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <thread>

#include "gui_fixture.h"
#include "ui/gui/window.h"

namespace orvane::ui::gui {
namespace {

using testing::Headless;

// A small panel: a caption, a button and a disabled button in a row, as a later page would
// draw them with the layer's primitives.
void small_panel(Context& ctx, Response* button_out = nullptr) {
  // The panel is 48 points high with side margins of 10. Both buttons are recorded by hand right
  // after they are allocated, since the recorder tests compare labels and enabled states in that
  // order.
  top_panel(ctx, "header", 48, Frame::with_margins(Color::hex(0x121316FF), 10, 10, 0, 0), false, [&](Ui& ui) {
    ui.horizontal([&](Ui& row) {
      const TextFormat fmt{{"mono", 11}, Color::white(), 1.65f};
      row.label(layout_text(ctx, "CAPTION", fmt));
      Response b = row.allocate(ImVec2(90, 34), Sense::Click, row.make_id("ok"));
      ctx.record(Role::Button, "OK", b.rect, b.enabled, "ok");
      if (button_out) *button_out = b;
      // Disabling the row affects what is allocated after it, so OK stays enabled and Later does
      // not. Moving this line up would disable both.
      row.set_enabled(false);
      Response d = row.allocate(ImVec2(80, 34), Sense::Click, row.make_id("later"));
      ctx.record(Role::Button, "Later", d.rect, d.enabled, "later");
    });
  });
}

TEST(Recorder, ReportsRoleLabelRectangleAndEnabledStatePerFrame) {
  Headless h;
  FrameOutput out = h.frame([](Context& ctx) { small_panel(ctx); });
  std::vector<std::string> seen;
  for (const auto& w : out.widgets)
    seen.push_back(std::string(role_name(w.role)) + " " + w.label + (w.enabled ? "" : " (disabled)"));
  // The panel records itself ahead of its content, so the caption is at index 1 and the buttons at
  // 2 and 3 below.
  EXPECT_EQ(seen, (std::vector<std::string>{"panel header", "label CAPTION", "button OK", "button Later (disabled)"}));
  const auto& caption = out.widgets[1].rect;
  const auto& ok = out.widgets[2].rect;
  const auto& later = out.widgets[3].rect;
  // Row: 10-point margin, items 8 points apart, centred in the 34-point row.
  EXPECT_FLOAT_EQ(caption.min.x, 10);
  EXPECT_FLOAT_EQ(ok.min.x, caption.max.x + 8);
  EXPECT_FLOAT_EQ(later.min.x, ok.max.x + 8);
  EXPECT_FLOAT_EQ(ok.min.y, 0);
  EXPECT_FLOAT_EQ(ok.height(), 34);
  // The caption is lower than the buttons, so its centre is compared instead of its top: 34 / 2 =
  // 17.
  EXPECT_NEAR(caption.center().y, 17, 0.01);
  // The next frame reports afresh, not on top of the last one.
  EXPECT_EQ(h.frame([](Context& ctx) { small_panel(ctx); }).widgets.size(), 4u);
}

TEST(Interaction, HoverPressClickDoubleClickAndDrag) {
  Headless h;
  Response b;
  // One step is exactly one frame. A second pass with the same input would no longer see the
  // button change, and its response would overwrite the one that reports the press or click.
  auto step = [&](std::optional<ImVec2> pointer, bool down, double dt = 0.05) {
    h.clock.advance(dt);
    h.input.pointer = pointer;
    h.input.primary_down = down;
    h.frame([&](Context& ctx) { small_panel(ctx, &b); }, 1);
    return b;
  };
  // This frame has no pointer; it lays the button out so that its centre can be aimed at and its
  // rectangle is known to the next frame.
  step(std::nullopt, false);
  const ImVec2 on = b.rect.center();
  EXPECT_TRUE(step(on, false).hovered);
  Response pressed = step(on, true);
  EXPECT_TRUE(pressed.pressed);
  EXPECT_FALSE(pressed.clicked);
  Response released = step(on, false);
  EXPECT_TRUE(released.clicked);
  EXPECT_FALSE(released.double_clicked);
  // This press comes 0.05 s after the first release and its own release 0.05 s later, so the two
  // clicks are 0.1 s apart and count as a double click.
  step(on, true);
  Response second = step(on, false);
  EXPECT_TRUE(second.clicked);
  EXPECT_TRUE(second.double_clicked);
  // Slow second click: no double click.
  step(on, true, 0.5);
  // From here to the last release 0.5 + 0.05 = 0.55 s pass, too long for a double click.
  step(on, false, 0.05);
  step(on, true, 0.5);
  EXPECT_FALSE(step(on, false).double_clicked);
  // Press, move past the threshold: a drag, and no click on release (the button senses
  // clicks only, so it reports neither).
  step(on, true, 1);
  // The button is 90 points wide, so 20 points off its centre is still inside it. The click is
  // lost because of the movement, not because the pointer left.
  Response moved = step(ImVec2(on.x + 20, on.y), true);
  EXPECT_FALSE(moved.drag_started);
  EXPECT_FALSE(step(ImVec2(on.x + 20, on.y), false).clicked);
  // Releasing outside the widget is no click.
  step(on, true, 1);
  EXPECT_FALSE(step(ImVec2(700, 400), false).clicked);
}

// On a slow machine a frame may see the pointer already away from where the button moved:
// the press and the release are judged where they happened.
TEST(Interaction, AClickIsJudgedWhereTheButtonMovedNotWhereThePointerIsAFrameLater) {
  // One context serves all the cases, so each of them has to end with the button up and the
  // pointer away from the widget.
  Headless h;
  Response b;
  h.frame([&](Context& ctx) { small_panel(ctx, &b); }, 1);
  const ImVec2 on = b.rect.center();
  const ImVec2 away(700, 500);
  struct Case {
    const char* name;
    // Each frame: its events, then where the pointer is and whether the button is down.
    std::vector<std::pair<std::vector<RawEvent>, std::pair<ImVec2, bool>>> frames;
    // Whether a click is expected in either of the case's frames.
    bool clicked;
  };
  // These events carry their own position, which may differ from the pointer position given for
  // the frame's end.
  const ButtonEvent press_on{PointerButton::Primary, true, on}, release_on{PointerButton::Primary, false, on};
  const std::vector<Case> cases = {
      {"released on it, moved away in the same frame", {{{press_on}, {on, true}}, {{release_on}, {away, false}}}, true},
      {"pressed and released in one frame, then away",
       {{{press_on, release_on}, {away, true}}, {{}, {away, false}}},
       true},
      {"released away from it",
       {{{press_on}, {on, true}}, {{ButtonEvent{PointerButton::Primary, false, away}}, {on, false}}},
       false},
      {"pressed away from it, released on it",
       {{{ButtonEvent{PointerButton::Primary, true, away}}, {on, true}}, {{release_on}, {on, false}}},
       false},
      {"the other button", {{{ButtonEvent{PointerButton::Secondary, true, on}}, {on, false}}, {{}, {on, false}}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool clicked = false;
    // A click may be reported in the frame of the release or in the one after it, so the result is
    // gathered over both.
    for (const auto& [events, state] : c.frames) {
      h.clock.advance(1);  // no double clicks between cases
      h.input.events = events;
      h.input.pointer = state.first;
      h.input.primary_down = state.second;
      const FrameOutput out = h.frame([&](Context& ctx) { small_panel(ctx, &b); }, 1);
      clicked = clicked || b.clicked;
      // A release already seen while the button counts as held is judged next frame, at once.
      const bool released_within = std::any_of(events.begin(), events.end(), [](const RawEvent& e) {
        const auto* button = std::get_if<ButtonEvent>(&e);
        return button && button->button == PointerButton::Primary && !button->down;
      });
      // Only the case with press and release in one frame gets here: its state still says held, so
      // the click is left to the next frame. A delay of 0 makes that frame come at once; otherwise
      // the click would wait for other input.
      if (released_within && state.second) {
        EXPECT_EQ(out.repaint_after, 0.0);
      }
    }
    EXPECT_EQ(clicked, c.clicked);
    // Lets go and moves away in a frame of its own, so that no held button or hover leaks into the
    // next case.
    h.input.events.clear();
    h.input.pointer = away;
    h.input.primary_down = false;
    h.frame([&](Context& ctx) { small_panel(ctx, &b); }, 1);
  }
}

TEST(Interaction, LaterWidgetsTakeThePointerAndDragsReportTheirDelta) {
  Headless h;
  Response under, over;
  auto frame = [&](ImVec2 p, bool down) {
    h.clock.advance(0.05);
    h.input.pointer = p;
    h.input.primary_down = down;
    h.frame(
        [&](Context& ctx) {
          area(ctx, "cards", AreaOptions{Context::Layer::Middle, Anchor::TopLeft, ImVec2(0, 0), ImVec2(400, 400)},
               [&](Ui& ui) {
                 // The small link lies inside the large card and is registered after it. Where the
                 // two overlap, the later one gets the hover; the card still reports that it
                 // contains the pointer.
                 under = ui.interact(Rect{ImVec2(0, 0), ImVec2(300, 300)}, ui.make_id("card-open"), Sense::ClickAndDrag);
                 over = ui.interact(Rect{ImVec2(100, 100), ImVec2(150, 150)}, ui.make_id("link"), Sense::Click);
               });
        },
        1);
  };
  frame(ImVec2(120, 120), false);
  // The first of these frames registers both rectangles; the second is the one whose pointer is
  // judged against them.
  frame(ImVec2(120, 120), false);
  EXPECT_TRUE(over.hovered);
  EXPECT_FALSE(under.hovered);
  EXPECT_TRUE(under.contains_pointer);
  frame(ImVec2(20, 20), false);
  frame(ImVec2(20, 20), true);
  // From the press at (20, 20) the pointer moves 20 points right and 10 down, enough to start a
  // drag.
  frame(ImVec2(40, 30), true);
  EXPECT_TRUE(under.drag_started);
  EXPECT_TRUE(under.dragged);
  EXPECT_FLOAT_EQ(under.drag_delta.x, 20);
  frame(ImVec2(45, 30), true);
  EXPECT_FALSE(under.drag_started);
  // The delta is counted from the press, not from the last frame: 45 - 20 = 25, where a per-frame
  // delta would be 5.
  EXPECT_FLOAT_EQ(under.drag_delta.x, 25);
  frame(ImVec2(45, 30), false);
  EXPECT_TRUE(under.drag_stopped);
  // The release is still inside the card, but a press that became a drag does not end as a click.
  EXPECT_FALSE(under.clicked);
}

TEST(Interaction, AHigherLayerCoversTheOnesBelow) {
  Headless h;
  Response below;
  auto frame = [&] {
    h.input.pointer = ImVec2(50, 50);
    h.frame(
        [&](Context& ctx) {
          area(ctx, "page", AreaOptions{Context::Layer::Background, Anchor::TopLeft, ImVec2(0, 0), ImVec2(400, 400)},
               [&](Ui& ui) { below = ui.interact(Rect{ImVec2(0, 0), ImVec2(200, 200)}, ui.make_id("b"), Sense::Click); });
          // The scrim draws nothing and senses nothing; its area alone, on a higher layer, is
          // enough to keep the pointer from the page.
          area(ctx, "scrim", AreaOptions{Context::Layer::Foreground, Anchor::TopLeft, ImVec2(0, 0), ImVec2(400, 400)},
               [&](Ui&) {});
        },
        1);
  };
  // The first frame only makes the areas known. The second has the scrim's rectangle to judge the
  // pointer by.
  frame();
  frame();
  EXPECT_FALSE(below.contains_pointer);
  EXPECT_FALSE(below.hovered);
}

bool shows_hover_text(const FrameOutput& out, std::string_view text) {
  return std::any_of(out.widgets.begin(), out.widgets.end(),
                     [&](const RecordedWidget& w) { return w.role == Role::Tooltip && w.label == text; });
}

// A hover text belongs to the widget under the pointer: an area shown later in the frame above
// the widget's own (the lightbox or the dialog its click opened) takes it away in that frame.
TEST(Interaction, AHoverTextGoesWithAnAreaShownOverThePointer) {
  using L = Context::Layer;
  // The widget's area is on layer own. The cover, if there is one, is shown after it at
  // cover_rect, and shown tells whether the hover text survives.
  struct Case {
    const char* what;
    L own;
    std::optional<L> cover;
    Rect cover_rect;
    bool shown;
  };
  const Rect whole{ImVec2(0, 0), ImVec2(800, 600)};
  const Rect away{ImVec2(500, 400), ImVec2(700, 500)};
  const Case cases[] = {
      {"nothing shown over it", L::Foreground, std::nullopt, whole, true},
      {"a lightbox over the pointer", L::Foreground, L::Tooltip, whole, false},
      {"a dialog's backdrop shown after it on its layer", L::Foreground, L::Foreground, whole, false},
      {"an area on a higher layer away from the pointer", L::Background, L::Tooltip, away, true},
      {"an area on a lower layer shown after it", L::Foreground, L::Background, whole, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh context per case keeps the areas and rectangles of one case from covering the
    // pointer in the next.
    Headless h;
    h.input.pointer = ImVec2(50, 50);
    bool opened = false;
    const auto body = [&](Context& ctx) {
      area(ctx, "page", AreaOptions{c.own, Anchor::TopLeft, ImVec2(0, 0), ImVec2(400, 400)}, [&](Ui& ui) {
        if (ui.interact(Rect{ImVec2(0, 0), ImVec2(200, 200)}, ui.make_id("picture"), Sense::Click).hovered)
          ctx.show_tooltip("Click to enlarge");
      });
      // The cover comes after the page has already asked for its hover text, so the text can't be
      // settled at the moment of asking: what is shown later in the frame still counts.
      if (opened && c.cover)
        area(ctx, "cover", AreaOptions{*c.cover, Anchor::TopLeft, c.cover_rect.min, c.cover_rect.size()}, [](Ui&) {});
    };
    h.frame(body, 1);
    // A precondition: without a hover text before the cover opens, the cases that expect none
    // afterwards would prove nothing.
    ASSERT_TRUE(shows_hover_text(h.frame(body, 1), "Click to enlarge"));
    opened = true;  // the frame of the click: the widget was hovered by last frame's rectangles
    EXPECT_EQ(shows_hover_text(h.frame(body, 1), "Click to enlarge"), c.shown);
    // The frame after must agree with the frame of the opening, so the text neither flashes back
    // nor goes missing once the cover's rectangle is known.
    EXPECT_EQ(shows_hover_text(h.frame(body, 1), "Click to enlarge"), c.shown);
  }
}

// An area placed by the size of its content is in place from its first frame: what it drew
// (a scroll area inside included), its recorded widgets and the rectangles that take the next
// frame's pointer.
TEST(Interaction, APlacedAreaIsInPlaceFromItsFirstFrame) {
  Headless h;
  Response button;
  const auto body = [&](Context& ctx) {
    AreaOptions o;
    // Centres the content on the middle of the 800 x 600 screen. The size is known only after the
    // content has run, so what was laid out by then has to end up at the final place too.
    o.place = [](ImVec2 s) { return ImVec2(400 - s.x / 2, 300 - s.y / 2); };
    area(ctx, "dialog", o, [&](Ui& ui) {
      button = ui.allocate(ImVec2(200, 40), Sense::Click, ui.make_id("ok"));
      paint_rect(ui.painter(), button.rect, Color::white());
      ctx.record(Role::Button, "OK", button.rect, true, "ok");
      scroll_area(ui, ui.make_id("list"), ImVec2(200, 60), ctx.style().scroll, ctx.style().visuals, [&](Ui& list) {
        const Rect row = list.allocate_space(ImVec2(150, 50));
        paint_rect(list.painter(), row, Color::white());
        ctx.record(Role::Label, "row", row, true);
      });
    });
  };
  const FrameOutput first = h.frame(body, 1);
  // The corner follows from place: 400 - 200 / 2 = 300 and 300 - 106 / 2 = 247.
  const Rect placed{ImVec2(300, 247), ImVec2(500, 353)};  // 200 x (40 + 6 + 60)
  const auto recorded = [&](std::string_view label) {
    for (const auto& w : first.widgets)
      if (w.label == label) return w.rect;
    ADD_FAILURE() << "no " << label;
    return Rect{};
  };
  EXPECT_EQ(recorded("dialog"), placed);
  // The button takes the top 40 points, 247 to 287. After the gap of 6 the list begins at 293,
  // which is where its row must start.
  EXPECT_EQ(recorded("OK"), (Rect{ImVec2(300, 247), ImVec2(500, 287)}));
  EXPECT_FLOAT_EQ(recorded("row").min.x, 300);
  EXPECT_FLOAT_EQ(recorded("row").min.y, 293);
  // Every vertex drawn lies in the placed rectangle, and so does every clip that is not the
  // whole screen's (the scroll area's).
  ASSERT_TRUE(first.draw_data);
  int vertices = 0, clips = 0;
  for (int l = 0; l < first.draw_data->CmdListsCount; ++l) {
    const ImDrawList* list = first.draw_data->CmdLists[l];
    for (const ImDrawVert& v : list->VtxBuffer) {
      ++vertices;
      EXPECT_TRUE(placed.expand(0.5f).contains(v.pos)) << v.pos.x << "," << v.pos.y;
    }
    for (const ImDrawCmd& c : list->CmdBuffer) {
      // ClipRect holds the left, top, right and bottom edges, not a size. Empty commands and clips
      // as large as the screen say nothing about placement and are passed over.
      if (c.ElemCount == 0 || (c.ClipRect.x <= 0 && c.ClipRect.y <= 0 && c.ClipRect.z >= 800 && c.ClipRect.w >= 600))
        continue;
      ++clips;
      EXPECT_TRUE(placed.expand(0.5f).contains(ImVec2(c.ClipRect.x, c.ClipRect.y)) &&
                  placed.expand(0.5f).contains(ImVec2(c.ClipRect.z, c.ClipRect.w)))
          << c.ClipRect.x << "," << c.ClipRect.y << " " << c.ClipRect.z << "," << c.ClipRect.w;
    }
  }
  // If nothing had been drawn, or no clip had been narrower than the screen, the loops above would
  // pass without checking anything.
  EXPECT_GT(vertices, 0);
  EXPECT_GT(clips, 0);
  // The next frame's pointer finds the button where it was drawn.
  h.input.pointer = ImVec2(400, 260);
  // The pointer at (400, 260) is inside the placed button, 247 to 287 high. The press and the
  // release then need a frame each to make a click.
  h.frame(body, 1);
  EXPECT_TRUE(button.hovered);
  h.input.primary_down = true;
  h.frame(body, 1);
  h.input.primary_down = false;
  h.frame(body, 1);
  EXPECT_TRUE(button.clicked);
}

TEST(Animation, EasedBoolFollowsTheInjectedClock) {
  Headless h;
  const ImGuiID id = make_id(0, "details-slide");
  // Starts outside the range 0 to 1, so a frame that failed to set it could not pass for a result.
  float t = -1;
  std::optional<double> repaint;
  auto at = [&](bool open, double dt, float duration = 0.22f) {
    h.clock.advance(dt);
    FrameOutput out = h.frame([&](Context& ctx) { t = ctx.animate_bool(id, open, duration, ease_out_cubic); }, 1);
    repaint = out.repaint_after;
    return t;
  };
  EXPECT_FLOAT_EQ(at(false, 0), 0.0f);  // a new value starts at its target
  EXPECT_FALSE(repaint);
  EXPECT_NEAR(at(true, 0.11), 0.875f, 1e-4);  // halfway in time: (0.5 - 1)^3 + 1
  EXPECT_TRUE(repaint);                       // still moving
  // Together 0.165 s of 0.22 s have passed, three quarters of the way: (0.75 - 1)^3 + 1 =
  // 0.984375.
  EXPECT_NEAR(at(true, 0.055), 1 - 0.25f * 0.25f * 0.25f, 1e-4);
  // The time now runs past the duration, and the value stops at 1 instead of overshooting.
  EXPECT_FLOAT_EQ(at(true, 0.2), 1.0f);
  // The easing applies to the position between closed and open, which runs back from 1 to 0.
  // Halfway it is 0.5 again and gives 0.875, not 1 - 0.875.
  EXPECT_NEAR(at(false, 0.11), 0.875f, 1e-4);  // back the same way
  EXPECT_FLOAT_EQ(at(false, 0.0, 0.0f), 0.0f);  // no duration: at once
  EXPECT_FLOAT_EQ(at(true, 0.0, 0.0f), 1.0f);

  for (float x : {0.0f, 0.25f, 0.5f, 1.0f}) EXPECT_NEAR(ease_out_cubic(x), (x - 1) * (x - 1) * (x - 1) + 1, 1e-6);
  EXPECT_GT(ease_out_cubic(0.1f), 0.1f);  // ease-out: fast start
}

TEST(Layout, RightToLeftRowsAndWrappingRows) {
  Headless h;
  std::vector<Rect> rtl, wrapped;
  h.frame([&](Context& ctx) {
    area(ctx, "a", AreaOptions{Context::Layer::Background, Anchor::TopLeft, ImVec2(0, 0), ImVec2(300, 400)}, [&](Ui& ui) {
      ui.child(Layout::right_to_left(), [&](Ui& row) {
        EXPECT_TRUE(row.layout().prefers_right_to_left());
        // The first item takes the right edge, 270 to 300; the second ends 8 points before it, at
        // 262.
        for (float w : {30.0f, 40.0f}) rtl.push_back(row.allocate_space(ImVec2(w, 20)));
      });
      ui.child(Layout::left_to_right(Align::Min).with_wrap(), [&](Ui& row) {
        for (int i = 0; i < 5; ++i) wrapped.push_back(row.allocate_space(ImVec2(100, 20)));
      });
    });
  });
  ASSERT_EQ(rtl.size(), 2u);
  EXPECT_FLOAT_EQ(rtl[0].max.x, 300);
  EXPECT_FLOAT_EQ(rtl[1].max.x, 300 - 30 - 8);
  EXPECT_FLOAT_EQ(rtl[0].min.y, 7);  // centred in the 34-point row
  ASSERT_EQ(wrapped.size(), 5u);
  // Two items and a gap take 208 of the 300 points, so each row holds two and the fifth item opens
  // a third row.
  EXPECT_FLOAT_EQ(wrapped[1].min.x, 108);
  EXPECT_FLOAT_EQ(wrapped[2].min.x, 0);  // 216 + 100 > 300: next row
  // Rows are 34 points high although the items are only 20, so each starts 34 + 6 = 40 below the
  // one before.
  EXPECT_FLOAT_EQ(wrapped[2].min.y, wrapped[0].min.y + 34 + 6);
  EXPECT_FLOAT_EQ(wrapped[4].min.y, wrapped[2].min.y + 34 + 6);
}

TEST(WindowHitTest, ResizeZonesThenTheTitleBar) {
  ChromeRegions regions;
  regions.resize_zones = true;
  regions.drag = {Rect{ImVec2(5, 5), ImVec2(995, 48)}};
  // This part is cut out of the drag region: (950, 20) is inside both rectangles and comes out as
  // Normal.
  regions.drag_excluded = {Rect{ImVec2(900, 5), ImVec2(995, 48)}};
  const ImVec2 size(1000, 700);
  struct Case {
    ImVec2 p;
    HitResult want;
  };
  // Corners reach further along an edge than the edge zones are deep: (3, 10) and (10, 3) are both
  // north-west, while (500, 20) is already the bar. A point outside the window, such as (-1, 300),
  // hits nothing.
  const Case cases[] = {
      {{3, 10}, HitResult::ResizeNorthWest},  {{10, 3}, HitResult::ResizeNorthWest},
      {{990, 2}, HitResult::ResizeNorthEast}, {{3, 690}, HitResult::ResizeSouthWest},
      {{500, 697}, HitResult::ResizeSouth},   {{990, 697}, HitResult::ResizeSouthEast},
      {{997, 300}, HitResult::ResizeEast},    {{997, 690}, HitResult::ResizeSouthEast},
      {{500, 2}, HitResult::ResizeNorth},     {{2, 300}, HitResult::ResizeWest},
      {{500, 20}, HitResult::Draggable},      {{950, 20}, HitResult::Normal},
      {{500, 300}, HitResult::Normal},        {{-1, 300}, HitResult::Normal},
  };
  for (const auto& c : cases)
    EXPECT_EQ(window_hit_test(c.p, size, regions, false), c.want) << c.p.x << "," << c.p.y;
  // Maximized: no resize zones, the bar still moves the window.
  EXPECT_EQ(window_hit_test(ImVec2(3, 10), size, regions, true), HitResult::Normal);
  // The last argument says the window is maximized. The bar's rectangle begins at x = 5, so (3,
  // 10) above falls to neither zone.
  EXPECT_EQ(window_hit_test(ImVec2(500, 20), size, regions, true), HitResult::Draggable);
}

TEST(Repaint, RequestsFromOtherThreadsKeepTheEarliestDeadline) {
  Headless h;
  std::vector<double> heard;
  std::mutex m;
  h.ctx->repaint_signal()->set_callback([&](double d) {
    // The callback runs on the thread that made the request, so the two threads may append at the
    // same moment.
    std::lock_guard lock(m);
    heard.push_back(d);
  });
  std::thread a([&] { h.ctx->request_repaint(0.5); });
  std::thread b([&] { h.ctx->request_repaint(2.0); });
  // Both threads must be done before the results are read; after that, heard needs no lock.
  a.join();
  b.join();
  // Whichever thread came first, 0.5 wins over 2.0.
  EXPECT_NEAR(*h.ctx->repaint_signal()->pending(), 0.5, 1e-9);
  h.clock.advance(0.2);
  // The deadline is a fixed point in time and pending gives what is left of it: 0.5 - 0.2 = 0.3.
  EXPECT_NEAR(*h.ctx->repaint_signal()->pending(), 0.3, 1e-9);
  // Both requests are announced, also one that leaves the earliest deadline as it was.
  EXPECT_EQ(heard.size(), 2u);
  // A frame hands the request over and starts afresh.
  FrameOutput out = h.frame([](Context&) {}, 1);
  ASSERT_TRUE(out.repaint_after);
  EXPECT_NEAR(*out.repaint_after, 0.3, 1e-9);
  EXPECT_FALSE(h.ctx->repaint_signal()->pending());
}

TEST(EventLoop, WaitsForTheEarliestOfTheDeadlineAndTheRequestsSince) {
  struct Case {
    const char* name;
    // The two times differ in kind: due is a point on the same clock as now, requested_after a
    // number of seconds from now.
    std::optional<double> due, requested_after;
    int want_ms;
  };
  const double now = 100;
  const Case cases[] = {
      {"nothing asked: only input wakes it", std::nullopt, std::nullopt, -1},
      {"the heartbeat a minute on", now + 60, std::nullopt, 60000},
      {"a deadline already past", now - 1, std::nullopt, 0},
      {"a deadline due now", now, std::nullopt, 0},
      {"progress sooner than the heartbeat", now + 60, 0.05, 50},
      {"the heartbeat sooner than a request", now + 0.25, 60.0, 250},
      {"a request alone", std::nullopt, 0.25, 250},
      {"a request due now", now + 60, 0.0, 0},
      {"part of a millisecond waits a whole one", now + 0.0004, std::nullopt, 1},
      {"no frame before its time", now + 1.0001, std::nullopt, 1001},
      {"a far deadline stays within an int", now + 1e12, std::nullopt, 1'000'000'000},
  };
  // Waits are rounded up to whole milliseconds: 0.4 ms becomes 1 and 1000.1 ms becomes 1001, since
  // rounding down would wake the loop before the frame is due. -1 means no time limit, and a huge
  // wait is capped to fit an int.
  for (const auto& c : cases) EXPECT_EQ(frame_wait_ms(c.due, c.requested_after, now), c.want_ms) << c.name;
}

TEST(WindowScale, TheSystemsAnswerElseTheWindowsPixelsOverItsPoints) {
  struct Case {
    const char* name;
    std::optional<float> system;
    ImVec2 points, pixels;
    float last, want;
  };
  // Every comparison with this value except != is false, so it needs a case of its own beside the
  // system answer of 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"Windows at 150 %: its DPI over 96, whatever SDL's rounded sizes say", 1.5f, {667, 500}, {1001, 750}, 1, 1.5f},
      {"Windows on a monitor of another scale", 2.0f, {1120, 760}, {1680, 1140}, 1.5f, 2.0f},
      {"X11: pixels are points", std::nullopt, {1120, 760}, {1120, 760}, 1, 1.0f},
      {"a Wayland output at 2", std::nullopt, {1120, 760}, {2240, 1520}, 1, 2.0f},
      {"minimised: the last scale stays", std::nullopt, {0, 0}, {0, 0}, 1.5f, 1.5f},
      {"no size in pixels yet", std::nullopt, {1120, 760}, {0, 0}, 1.25f, 1.25f},
      {"a system answer of 0 is none", 0.0f, {1120, 760}, {1400, 950}, 1, 1.25f},
      {"nor is one that is not a number", nan, {1120, 760}, {1120, 760}, 2, 1.0f},
  };
  // A usable system answer wins, even over sizes that say otherwise: 1001 / 667 is slightly more
  // than 1.5. Without one the scale is pixels over points, as in 1400 / 1120 = 1.25, and if either
  // size is zero the last scale is kept.
  for (const auto& c : cases) EXPECT_FLOAT_EQ(window_pixels_per_point(c.system, c.points, c.pixels, c.last), c.want) << c.name;
}

TEST(WindowScale, PointsToWindowPixelsAndBack) {
  EXPECT_FLOAT_EQ(to_window_pixels(1120, 1.5f), 1680);
  EXPECT_FLOAT_EQ(to_window_pixels(ImVec2(1120, 760), 1.5f).y, 1140);
  EXPECT_FLOAT_EQ(to_window_pixels(ImVec2(10, 20), 1).x, 10);
  // Whole pixels: at 150 % a whole point may fall between two.
  EXPECT_FLOAT_EQ(snap_to_pixel(33, 1.5f), 33.333333f);
  EXPECT_FLOAT_EQ(snap_to_pixel(10.2f, 1), 10);
  EXPECT_FLOAT_EQ(snap_to_pixel(10.5f, 2), 10.5f);
  // The point is scaled, rounded and scaled back: 10.3 x 1.25 = 12.875, rounded to 13, and 13 /
  // 1.25 = 10.4.
  EXPECT_FLOAT_EQ(snap_to_pixel(10.3f, 1.25f), 10.4f);
}

}  // namespace
}  // namespace orvane::ui::gui

/*
 * Drives the controls without a window, by feeding in pointer, text and key input frame by frame,
 * and checks both the values they edit and the widgets the frame recorded. Form owns those values
 * and draws the same panel each time, so a rectangle read from one frame can be clicked in a later
 * one. Driver joins it to a headless context: a step is one frame with its own complete input, and
 * a click is three steps. The clock moves only when a test advances it, which makes the scroll
 * timing repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <fmt/format.h>

#include "gui_fixture.h"
#include "ui/gui/controls.h"

namespace orvane::ui::gui {
namespace {

using testing::Headless;

// Returns the first match in drawing order, and an empty label matches any. The pointer leads into
// `out`, so it is good only while that output lives unchanged; callers that pass a temporary copy
// the rectangle within the same expression.
const RecordedWidget* find(const FrameOutput& out, Role role, std::string_view label = {}) {
  for (const auto& w : out.widgets)
    if (w.role == role && (label.empty() || w.label == label)) return &w;
  return nullptr;
}

// A panel with one of each control, drawn the same way every frame.
struct Form {
  bool check = false;
  std::size_t choice = 0;
  std::string text;
  // Overwritten by each draw, like combo_changed, so a test has to read it before taking the next
  // step.
  TextFieldResult field;
  bool combo_changed = false;
  std::vector<std::string> items{"Installer (.msi)", "Portable (.zip)"};

  void draw(Context& ctx) {
    top_panel(ctx, "form", 600, Frame::with_margins(Color::hex(0x121316FF), 10, 10, 10, 0), false, [&](Ui& ui) {
      checkbox(ui, "Notify me", check, "notify");
      combo_changed = combo(ui, "kind", 210, items, choice);
      // The last option is the limit on the text, counted in bytes.
      field = text_field(ui, "search", text, TextFieldOptions{200, "Search", 8});
      spinner(ui, 16, Color::white());
    });
  }
};

struct Driver {
  Headless h;
  Form form;
  // Replaces the whole input: a button stays down only as long as each step says so, and events
  // are never delivered twice. The clock advances 0.05 s before the frame.
  FrameOutput step(std::optional<ImVec2> pointer, bool down, std::vector<RawEvent> events = {},
                   std::vector<KeyPress> keys = {}) {
    h.clock.advance(0.05);
    h.input.pointer = pointer;
    h.input.primary_down = down;
    h.input.events = std::move(events);
    h.input.keys = std::move(keys);
    return h.frame([&](Context& ctx) { form.draw(ctx); }, 1);
  }
  // The pointer arrives a frame before the press, so the control is already under it when the
  // button goes down. The result is the output of the release frame, where the click takes effect.
  FrameOutput click(ImVec2 at) {
    step(at, false);
    step(at, true);
    return step(at, false);
  }
};

TEST(Controls, TheRecorderSeesRolesLabelsAndCheckedState) {
  Driver d;
  d.form.check = true;
  FrameOutput out = d.step(std::nullopt, false);
  std::vector<std::string> seen;
  for (const auto& w : out.widgets) {
    std::string line = std::string(role_name(w.role)) + " " + w.label;
    // Only widgets that have a checked state get a mark, so an unchecked box reads differently
    // from a widget that cannot be checked.
    if (w.checked) line += *w.checked ? " [x]" : " [ ]";
    seen.push_back(line);
  }
  // The order is that of drawing. The empty text field and the spinner have no label, which leaves
  // the space at the end of their lines.
  EXPECT_EQ(seen, (std::vector<std::string>{"panel form", "checkbox Notify me [x]", "combo Installer (.msi)",
                                             "text-field ", "spinner "}));
  // The spinner keeps frames coming.
  EXPECT_EQ(out.repaint_after, 0.0);
}

TEST(Controls, CheckboxFlipsOnAClick) {
  Driver d;
  const Rect box = find(d.step(std::nullopt, false), Role::Checkbox)->rect;
  FrameOutput out = d.click(box.center());
  EXPECT_TRUE(d.form.check);
  // The release frame already records the new state; no further frame is needed.
  EXPECT_EQ(find(out, Role::Checkbox)->checked, true);
  d.click(box.center());
  EXPECT_FALSE(d.form.check);
}

TEST(Controls, ComboOpensItsListAndAPickClosesIt) {
  Driver d;
  const Rect combo = find(d.step(std::nullopt, false), Role::ComboBox)->rect;
  FrameOutput out = d.click(combo.center());
  ASSERT_NE(find(out, Role::Menu), nullptr);
  const RecordedWidget* msi = find(out, Role::MenuItem, "Installer (.msi)");
  const RecordedWidget* zip = find(out, Role::MenuItem, "Portable (.zip)");
  ASSERT_TRUE(msi && zip);
  EXPECT_EQ(msi->checked, true);
  EXPECT_EQ(zip->checked, false);
  EXPECT_GE(msi->rect.min.y, combo.max.y);  // the list opens below the box
  // Copied, because `out` is assigned again below and the pointers into it would no longer hold.
  const Rect pick = zip->rect;
  d.step(pick.center(), false);  // the list's rows take the pointer from the next frame on
  d.step(pick.center(), true);
  out = d.step(pick.center(), false);
  EXPECT_TRUE(d.form.combo_changed);
  EXPECT_EQ(d.form.choice, 1u);
  // The change flag was read above, since this extra frame overwrites it. The frame shows the list
  // gone and the box carrying the new choice.
  out = d.step(std::nullopt, false);
  EXPECT_EQ(find(out, Role::Menu), nullptr);
  EXPECT_EQ(find(out, Role::ComboBox)->label, "Portable (.zip)");
}

TEST(Controls, AnOpenListClosesOnEscapeOrAPressOutside) {
  Driver d;
  const Rect combo = find(d.step(std::nullopt, false), Role::ComboBox)->rect;
  d.click(combo.center());
  FrameOutput out = d.step(std::nullopt, false, {}, {KeyPress{Key::Escape}});
  EXPECT_EQ(find(out, Role::Menu), nullptr);
  d.click(combo.center());
  d.step(ImVec2(700, 500), false);
  // The press alone closes the list, with no release needed.
  out = d.step(ImVec2(700, 500), true);
  EXPECT_EQ(find(out, Role::Menu), nullptr);
  // Neither way of closing counts as a pick.
  EXPECT_EQ(d.form.choice, 0u);
}

TEST(Controls, AMenuThatFitsNeitherBelowNorAboveItsAnchorStaysOnTheScreen) {
  Headless h;
  // With the anchor from 180 to 210 on a screen 400 high, there are 180 points above it and 190
  // below.
  h.input.screen_size = ImVec2(400, 400);
  const ImGuiID id = make_id(0, "tall-menu");
  // Opened directly by its id, with no button to click; popup_menu has to be given the same id.
  h.ctx->open_popup(id);
  const auto draw = [&](Context& ctx) {
    top_panel(ctx, "bar", 400, Frame::with_margins(Color::hex(0x121316FF), 0, 0, 0, 0), false, [&](Ui& ui) {
      popup_menu(ui, id, Rect{ImVec2(20, 180), ImVec2(60, 210)}, 120, [](Ui& menu) {
        for (int i = 0; i < 7; ++i) menu_item(menu, fmt::format("Item {}", i), false, true);
      });
    });
  };
  h.frame(draw);
  const FrameOutput out = h.frame(draw);  // placed by the height the first frame measured
  const RecordedWidget* menu = find(out, Role::Menu);
  ASSERT_NE(menu, nullptr);
  // Taller than the room on either side of the anchor, not than the screen.
  ASSERT_GT(menu->rect.height(), 190);
  ASSERT_LT(menu->rect.height(), 400);
  EXPECT_GE(menu->rect.min.y, 0);
  EXPECT_LE(menu->rect.max.y, 400);
  const RecordedWidget* last = find(out, Role::MenuItem, "Item 6");
  ASSERT_NE(last, nullptr);
  EXPECT_LE(last->rect.max.y, 400);
}

TEST(Controls, TextFieldTakesTextWhileFocused) {
  Driver d;
  const Rect field = find(d.step(std::nullopt, false), Role::TextField)->rect;
  // Typing before the field has the focus goes nowhere.
  d.step(std::nullopt, false, {TextEvent{"x"}});
  EXPECT_EQ(d.form.text, "");
  d.click(field.center());
  EXPECT_TRUE(d.form.field.focused);
  // Two events in one frame: the text is taken, the tab character is dropped.
  FrameOutput out = d.step(field.center(), false, {TextEvent{"gr\xC3\xBC"}, TextEvent{"\t"}});
  EXPECT_EQ(d.form.text, "gr\xC3\xBC");
  EXPECT_TRUE(d.form.field.changed);
  EXPECT_EQ(find(out, Role::TextField)->label, "gr\xC3\xBC");
  // Backspace removes the whole last character.
  d.step(field.center(), false, {}, {KeyPress{Key::Backspace}});
  EXPECT_EQ(d.form.text, "gr");
  // The limit (8 bytes) keeps whole characters: "gr" + "abc" + "é" fits, the next "é" not.
  d.step(field.center(), false, {TextEvent{"abc\xC3\xA9\xC3\xA9"}});
  // 2 + 3 + 2 bytes make 7; another two-byte character would make 9, and half of it is not taken
  // either.
  EXPECT_EQ(d.form.text, "grabc\xC3\xA9");
  d.step(field.center(), false, {}, {KeyPress{Key::Enter}});
  EXPECT_TRUE(d.form.field.submitted);
  // A press elsewhere ends the editing.
  d.step(ImVec2(700, 500), false);
  d.step(ImVec2(700, 500), true);
  // This text arrives after the press outside, so it must not reach the field.
  d.step(ImVec2(700, 500), false, {TextEvent{"z"}});
  EXPECT_FALSE(d.form.field.focused);
  EXPECT_EQ(d.form.text, "grabc\xC3\xA9");
  EXPECT_EQ(d.h.ctx->focused(), 0u);
}

TEST(Controls, FocusAndAPopupEndWhenTheirWidgetIsNoLongerDrawn) {
  Driver d;
  FrameOutput out = d.step(std::nullopt, false);
  const Rect field = find(out, Role::TextField)->rect;
  d.click(field.center());
  ASSERT_NE(d.h.ctx->focused(), 0u);
  // A single frame without the field is enough to drop its focus.
  d.h.frame([](Context&) {}, 1);  // the page changed: the field is gone
  EXPECT_EQ(d.h.ctx->focused(), 0u);
  // The rectangle is from the first frame, but still right: the click draws the form again in the
  // same place.
  d.click(find(out, Role::ComboBox)->rect.center());
  ASSERT_TRUE(d.h.ctx->any_popup_open());
  d.h.frame([](Context&) {}, 1);
  EXPECT_FALSE(d.h.ctx->any_popup_open());
}

TEST(ScrollAnimation, DurationFollowsTheDistanceWithinItsBounds) {
  const ScrollAnimation a;
  // 10 points at 1000 a second would take 0.01 s, which is raised to the minimum.
  EXPECT_FLOAT_EQ(a.duration(10), 0.1f);    // short moves take the minimum
  EXPECT_FLOAT_EQ(a.duration(-200), 0.2f);  // 200 points at 1000 a second
  // 5 s by speed alone, cut to the maximum.
  EXPECT_FLOAT_EQ(a.duration(5000), 0.3f);  // long moves the maximum
  EXPECT_FLOAT_EQ(ScrollAnimation::none().duration(5000), 0.0f);
}

TEST(ScrollAnimation, AScrollAreaEasesToTheWheelTargetOrJumpsWithoutAnimation) {
  for (bool reduced : {false, true}) {
    Headless h;
    if (reduced) {
      // Both styles are changed, so the test does not depend on which one is active.
      for (bool dark : {true, false}) {
        Style s = h.ctx->style_of(dark);
        s.scroll_animation = ScrollAnimation::none();
        h.ctx->set_style(dark, s);
      }
    }
    Rect first;
    auto draw = [&](Context& ctx) {
      central_panel(ctx, Frame{}, [&](Ui& ui) {
        scroll_area(ui, ui.make_id("list"), ImVec2(300, 200), ctx.style().scroll, ctx.style().visuals, [&](Ui& body) {
          for (int i = 0; i < 40; ++i) {
            const Rect r = body.allocate_space(ImVec2(100, 20));
            if (i == 0) first = r;
          }
        });
      });
    };
    // Inside the 300 x 200 area, so that the wheel event goes to it.
    h.input.pointer = ImVec2(50, 50);
    for (int i = 0; i < 3; ++i) h.frame(draw, 1);
    // The top of the first row is the measure of scrolling: it moves up, to smaller values, as the
    // list scrolls down.
    const float top = first.min.y;
    h.input.events = {WheelEvent{WheelUnit::Line, ImVec2(0, -3)}};
    h.clock.advance(0.01);
    h.frame(draw, 1);
    // Left in place, the same wheel event would be applied again in each later frame.
    h.input.events.clear();
    h.clock.advance(0.02);
    h.frame(draw, 1);
    // Taken 0.02 s after the wheel's frame, well within the shortest animation of 0.1 s, so an
    // eased scroll is still on its way.
    const float moved_early = top - first.min.y;
    // A whole second is past the longest animation of 0.3 s, so the next frames show the end
    // position.
    h.clock.advance(1.0);
    h.frame(draw, 1);
    h.frame(draw, 1);
    const float moved = top - first.min.y;
    EXPECT_GT(moved, 0) << reduced;
    // Without animation the full distance is already there at the early reading.
    if (reduced) EXPECT_FLOAT_EQ(moved_early, moved);
    else EXPECT_LT(moved_early, moved);
  }
}

}  // namespace
}  // namespace orvane::ui::gui

/*
 * Runs whole interface frames against scripted input and checks what each frame draws, which
 * window commands it sends and what it leaves in the app's state. A test changes the input or the
 * app, calls frame(), settle() or click() on its Window, and reads the widgets, commands and
 * chrome in the returned output. Time comes from a clock that the tests move by hand, so
 * animation, toast expiry and polling can be checked at chosen moments. Layout, zoom and list
 * helpers are also called directly, mostly with tables of cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/ui/app/app_fixture.h"
#include "ui/app/chrome.h"
#include "ui/app/drawer.h"
#include "ui/app/frame.h"
#include "ui/app/settings_body.h"

namespace orvane::ui::app {
namespace {

using gui::Key;
using gui::KeyPress;
using gui::Rect;
using gui::Role;
using gui::WindowCommand;

// The callbacks set in the constructor capture this, so a Window has to stay where it was built. A
// copy would go on counting into the first object.
struct Window : testing::Harness {
  // Lasts from frame to frame: the pointer, the button and the window state stay as a test leaves
  // them until the test changes them again.
  gui::FrameInput input;
  int central_calls = 0, modal_calls = 0, details_calls = 0;
  std::string last_app;
  bool last_wide = false;

  Window() {
    // Many expected rectangles below are worked out from this size, so changing it breaks them:
    // the footer ends at 760, for example, and Close ends at 1120.
    input.screen_size = ImVec2(1120, 760);
    app.seams.central_panel = [this](gui::Ui&, App&, const theme::Palette&, HostServices&, std::uint64_t) {
      ++central_calls;
    };
    app.seams.show_modal = [this](App&, gui::Context&, HostServices&) { ++modal_calls; };
    app.seams.details_page = [this](gui::Ui&, App&, const DetailsPageView& v, std::uint64_t) {
      ++details_calls;
      // The id is copied into a string so that a test can compare it after the frame has ended.
      last_app = std::string(v.entry->app->id);
      last_wide = v.wide;
    };
  }
  // The clock moves before the frame begins, so dt is the time this frame sees as passed since the
  // last one. frame(0) draws again at the same instant.
  gui::FrameOutput frame(double dt = 0.05) {
    *clock += dt;
    ctx->begin_frame(input);
    app_frame(app, *ctx, host);
    auto out = ctx->end_frame();
    // Without this reset a key press would act again in every later frame. The zoom delta is a
    // factor, so its neutral value is 1, not 0.
    input.keys.clear();
    input.events.clear();
    input.zoom_delta = 1;
    return out;
  }
  // Past the empty first frame, with every glyph the window shows in the atlas.
  gui::FrameOutput settle() {
    // Four frames of 0.05 s also move the clock by 0.2 s, which matters to tests that count time
    // from the first frame.
    gui::FrameOutput out;
    for (int i = 0; i < 4; ++i) out = frame();
    return out;
  }
  // Takes three frames, 0.15 s in all: the pointer arrives, the button goes down, the button comes
  // up. Only the output of the release frame is returned, so a command sent on the press has to be
  // tested with separate frames, as the resize test does.
  gui::FrameOutput click(ImVec2 at) {
    input.pointer = at;
    frame();
    input.primary_down = true;
    frame();
    input.primary_down = false;
    return frame();
  }
};

// Returns the first match in recorded order, or null. The pointer leads into out.widgets, so it is
// dead once that output is assigned again or destroyed.
const gui::RecordedWidget* find(const gui::FrameOutput& out, Role role, std::string_view label) {
  for (const auto& w : out.widgets)
    if (w.role == role && w.label == label) return &w;
  return nullptr;
}

bool has_command(const gui::FrameOutput& out, WindowCommand c) {
  return std::find(out.commands.begin(), out.commands.end(), c) != out.commands.end();
}

TEST(AppFrame, TheFirstFrameIsEmptyAndTheNextDrawsThePanels) {
  Window w;
  auto first = w.frame();
  EXPECT_TRUE(first.widgets.empty());
  // A delay of zero asks for the next frame at once, so the empty first frame is replaced without
  // waiting for input.
  EXPECT_EQ(first.repaint_after, 0.0);
  EXPECT_EQ(w.central_calls, 0);
  auto second = w.frame();
  const auto* header = find(second, Role::Panel, "header");
  const auto* footer = find(second, Role::Panel, "footer");
  ASSERT_TRUE(header && footer && find(second, Role::Panel, "central"));
  // The header takes the top 48 points and the footer the bottom 34, from 726 to 760.
  EXPECT_EQ(header->rect, (Rect{ImVec2(0, 0), ImVec2(1120, 48)}));
  EXPECT_EQ(footer->rect, (Rect{ImVec2(0, 726), ImVec2(1120, 760)}));
  // Two frames have run but each counter stands at one, because the empty first frame does not
  // count.
  EXPECT_EQ(w.central_calls, 1);
  EXPECT_EQ(w.modal_calls, 1);
  EXPECT_EQ(w.app.applied_theme, w.app.settings.theme);
  EXPECT_EQ(w.app.community_link, w.host.link);
}

TEST(AppFrame, EmptySeamsDrawNothing) {
  Window w;
  // Drops the counters that the constructor installed. The frame must cope with callbacks that are
  // not set and still lay out its panels.
  w.app.seams = FrameSeams{};
  auto out = w.settle();
  EXPECT_NE(find(out, Role::Panel, "central"), nullptr);
}

TEST(AppFrame, ZoomGoesToTheNotesWhileTheirModalIsOpenElseToTheWindow) {
  // The columns follow the argument order of next_notes_zoom. A result is held between 0.5 and
  // 3.0: from 2.95 a step up would pass 3.0, so 3.0 is expected. Reset wins over both the gesture
  // and Plus, and a delta that is not a number or is negative leaves 1.0 as it was.
  struct Case {
    float zoom, delta;
    bool zero, plus, equals, minus;
    float want;
  } cases[] = {
      {1.0f, 1, false, true, false, false, 1.1f},   // Ctrl+Plus
      {1.0f, 1, false, false, true, false, 1.1f},   // Ctrl+Equals
      {1.0f, 1, false, false, false, true, 0.9f},   // Ctrl+Minus
      {1.0f, 1, false, true, false, true, 1.0f},    // Plus with Minus: no step
      {2.95f, 1, false, true, false, false, 3.0f},  // clamped
      {0.55f, 1, false, false, false, true, 0.5f},
      {2.0f, 1.5f, true, true, false, false, 1.0f},  // Ctrl+0 resets
      {1.0f, 2.0f, false, false, false, false, 2.0f},
      {1.0f, std::numeric_limits<float>::quiet_NaN(), false, false, false, false, 1.0f},
      {1.0f, -2.0f, false, false, false, false, 1.0f},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(next_notes_zoom(c.zoom, c.delta, c.zero, c.plus, c.equals, c.minus), c.want, 1e-5)
        << c.zoom << " " << c.delta;
  // The window has wider limits than the notes: 4.0 times 2.0 is cut from 8.0 to 5.0, and 0.3
  // times 0.5 is raised from 0.15 to 0.2. An infinite delta changes nothing.
  EXPECT_FLOAT_EQ(next_window_zoom(4.0f, 2.0f), 5.0f);
  EXPECT_FLOAT_EQ(next_window_zoom(0.3f, 0.5f), 0.2f);
  EXPECT_FLOAT_EQ(next_window_zoom(1.0f, std::numeric_limits<float>::infinity()), 1.0f);

  Window w;
  w.settle();
  w.app.modal = ModalKind{ModalKind::Notes{}};
  // Both keys arrive in one frame and still count as one step, so the result is 1.1 and not 1.2.
  w.input.keys = {KeyPress{Key::Plus, true}, KeyPress{Key::Equals, true}};
  w.input.zoom_delta = 1.0f;
  w.frame();
  EXPECT_NEAR(w.app.notes_zoom, 1.1f, 1e-5);
  // The gesture multiplies the zoom already reached: 1.1 times 2.0 gives 2.2, while the window's
  // own factor stays at 1.
  w.input.zoom_delta = 2.0f;
  w.frame();
  EXPECT_NEAR(w.app.notes_zoom, 2.2f, 1e-5);
  EXPECT_FLOAT_EQ(w.ctx->zoom_factor(), 1.0f);
  // With the modal gone the same gesture goes to the window, and the notes keep their 2.2 for the
  // next time.
  w.app.modal.reset();
  w.input.zoom_delta = 2.0f;
  w.frame();
  EXPECT_FLOAT_EQ(w.ctx->zoom_factor(), 2.0f);
  EXPECT_NEAR(w.app.notes_zoom, 2.2f, 1e-5);
}

TEST(AppFrame, CommandMMinimisesOnlyUnderTheMacArrangement) {
  // Mode 1 draws its own window buttons and mode 2 keeps room at the left instead. The same key
  // press must send the command only in mode 2.
  for (std::uint8_t mode : {1, 2}) {
    Window w;
    w.host.title_bar = mode;
    w.settle();
    w.input.keys = {KeyPress{Key::M, false, false, false, true}};
    auto out = w.frame();
    EXPECT_EQ(has_command(out, WindowCommand{WindowCommand::Kind::Minimize}), mode == 2);
  }
}

TEST(AppFrame, RepaintsWhileBusyAndWhileToastsShow) {
  Window w;
  w.settle();
  const auto idle = w.frame().repaint_after;
  // An idle window asks for no further frame at all. The value is read only for the failure
  // message, which is built only when there is one.
  EXPECT_FALSE(idle.has_value()) << *idle;
  w.app.apps[0].activity.value = backend::AppActivity::Verifying{};
  EXPECT_NEAR(*w.frame().repaint_after, 0.05, 1e-6);
  // The activity is cleared first, so that the slower rate of 0.25 s can come from the toast alone
  // and is not hidden by the busy rate of 0.05 s.
  w.app.apps[0].activity = {};
  w.app.toasts.push_back(Toast{"Install cancelled", *w.clock + 4.5, false});
  w.frame();  // the toast area takes its size
  EXPECT_NEAR(*w.frame().repaint_after, 0.25, 1e-6);
}

TEST(AppFrame, MotionIsPolledOnceASecondAndAppliedToBothStyles) {
  Window w;
  w.settle();
  EXPECT_FALSE(w.app.reduce_motion);
  EXPECT_GT(w.ctx->style_of(true).animation_time, 0);
  w.host.animations_disabled = true;
  // The clock now stands 0.3 s past its start, within a second of the first poll, so the host's
  // new answer has not been read yet. The next frame brings it to 1.3 s and the poll is due.
  w.frame(0.1);
  EXPECT_FALSE(w.app.reduce_motion);  // asked less than a second ago
  w.frame(1.0);
  EXPECT_TRUE(w.app.reduce_motion);
  // The dark and the light style are stored apart. If only the current one were changed, switching
  // the theme would bring the animations back.
  for (bool dark : {true, false}) {
    EXPECT_EQ(w.ctx->style_of(dark).animation_time, 0);
    EXPECT_EQ(w.ctx->style_of(dark).scroll_animation, gui::ScrollAnimation::none());
  }
}

TEST(Toasts, ExpireOnTimeAndAClickRemovesOneAtOnce) {
  Window w;
  w.settle();
  const double now = *w.clock;
  // Both ends are counted from the settled clock, and the two frames with a step of 0 below leave
  // that clock where it is.
  w.app.toasts = {Toast{"first", now + 1, false}, Toast{"second", now + 8, true}};
  w.frame(0);  // an area sized by its content takes its place from the frame before
  auto out = w.frame(0);
  const auto* area = find(out, Role::Area, "toasts");
  ASSERT_NE(area, nullptr);
  // The area sits 20 points from the right edge and 12 above the footer, whose top is at 726.
  EXPECT_FLOAT_EQ(area->rect.max.x, 1100);
  EXPECT_FLOAT_EQ(area->rect.max.y, 714);
  EXPECT_FLOAT_EQ(area->rect.width(), 380);
  const auto* second = find(out, Role::Label, "second");
  ASSERT_NE(second, nullptr);
  // The clock now equals the first toast's end exactly, so a toast is gone at its end time and not
  // only after it.
  w.frame(1.0);
  ASSERT_EQ(w.app.toasts.size(), 1u);
  EXPECT_EQ(w.app.toasts[0].text, "second");
  // Draws once more so that the remaining toast is found where it now lies. Assigning out also
  // ends the life of the pointers area and second, hence the new lookup. The click takes 0.15 s,
  // far less than the toast has left, so only the click can remove it.
  out = w.frame();
  w.click(find(out, Role::Label, "second")->rect.center());
  EXPECT_TRUE(w.app.toasts.empty());
}

TEST(WindowBorder, ZonesTakeTheFirstMatchingRule) {
  // Corners reach further along an edge than the edges are thick, and they are tested first. The
  // point (3, 10) also lies in the left strip but counts as NorthWest, while (3, 20) is past the
  // corner and gives West. At 6 points from the top there is no zone any more.
  const Rect c{ImVec2(0, 0), ImVec2(1000, 800)};
  using D = gui::ResizeDirection;
  struct Case {
    ImVec2 p;
    std::optional<D> want;
  } cases[] = {
      {{3, 10}, D::NorthWest},   {{10, 3}, D::NorthWest},  {{3, 20}, D::West},
      {{990, 3}, D::NorthEast},  {{997, 12}, D::NorthEast}, {{12, 797}, D::SouthWest},
      {{3, 790}, D::SouthWest},  {{980, 797}, D::South},    {{990, 797}, D::SouthEast},
      {{997, 790}, D::SouthEast}, {{997, 400}, D::East},    {{500, 2}, D::North},
      {{500, 400}, std::nullopt}, {{500, 6}, std::nullopt},
  };
  for (const auto& k : cases) EXPECT_EQ(border_zone(c, k.p), k.want) << k.p.x << "," << k.p.y;
}

TEST(WindowBorder, APressInAZoneStartsAResizeUnlessMaximized) {
  for (bool maximized : {false, true}) {
    Window w;
    w.input.window.maximized = maximized;
    w.settle();
    // Three points above the bottom edge of 760 and far from both corners, so the zone is South.
    w.input.pointer = ImVec2(560, 757);
    w.frame();
    w.input.primary_down = true;
    // This is the press frame: the resize has to start while the button is down, so click() would
    // return the wrong output.
    auto out = w.frame();
    EXPECT_EQ(out.chrome.resize_zones, !maximized);
    EXPECT_EQ(out.cursor == gui::CursorIcon::ResizeSouth, !maximized);
    EXPECT_EQ(has_command(out, WindowCommand{WindowCommand::Kind::BeginResize, false, gui::ResizeDirection::South}),
              !maximized);
  }
}

TEST(TopBar, SlotsFromTheRightAtTwoWidths) {
  // The slots are measured from the right edge, so they are the same at both widths. Only the
  // suite label is dropped at 480, where the room runs out.
  struct Case {
    float width;
    bool suite;
  } cases[] = {{1120, true}, {480, false}};
  for (const auto& c : cases) {
    Window w;
    w.input.screen_size = ImVec2(c.width, 700);
    auto out = w.settle();
    const float r = c.width;
    EXPECT_EQ(find(out, Role::Button, "Close")->rect, (Rect{ImVec2(r - 46, 0), ImVec2(r, 48)}));
    EXPECT_EQ(find(out, Role::Button, "Maximize")->rect, (Rect{ImVec2(r - 92, 0), ImVec2(r - 46, 48)}));
    EXPECT_EQ(find(out, Role::Button, "Minimize")->rect, (Rect{ImVec2(r - 138, 0), ImVec2(r - 92, 48)}));
    // Settings is 48 wide against 46 for the window buttons, with a gap of one point before
    // Minimize.
    EXPECT_EQ(find(out, Role::Button, "Settings")->rect, (Rect{ImVec2(r - 187, 0), ImVec2(r - 139, 48)}));
    EXPECT_EQ(find(out, Role::Image, "Orvane")->rect, (Rect{ImVec2(14, 10), ImVec2(42, 38)}));
    EXPECT_EQ(find(out, Role::Label, "Wrenn App Suite") != nullptr, c.suite) << c.width;
    // Buttons are no part of the move handle.
    EXPECT_EQ(out.chrome.drag.size(), 1u);
    // The handle starts 5 points inside the window, which leaves the outer strip free for
    // resizing.
    EXPECT_EQ(out.chrome.drag[0], (Rect{ImVec2(5, 5), ImVec2(r - 5, 48)}));
    EXPECT_EQ(out.chrome.drag_excluded.size(), 4u);
  }
}

TEST(TopBar, ButtonsActAndTheDeadStripsDoNot) {
  Window w;
  auto out = w.settle();
  const Rect close = find(out, Role::Button, "Close")->rect;
  // The top strip and Close's right strip are dead.
  EXPECT_FALSE(has_command(w.click(ImVec2(close.center().x, 2)), WindowCommand{WindowCommand::Kind::Close}));
  // Two points from the right edge of 1120: inside Close's rectangle, yet the click must not close
  // the window.
  EXPECT_FALSE(has_command(w.click(ImVec2(1118, 24)), WindowCommand{WindowCommand::Kind::Close}));
  EXPECT_TRUE(has_command(w.click(close.center()), WindowCommand{WindowCommand::Kind::Close}));
  // The fixture only records commands and never changes its window state, so the positions found
  // in the first output hold for each click here.
  EXPECT_TRUE(has_command(w.click(find(out, Role::Button, "Maximize")->rect.center()),
                          (WindowCommand{WindowCommand::Kind::SetMaximized, true})));
  EXPECT_TRUE(has_command(w.click(find(out, Role::Button, "Minimize")->rect.center()),
                          WindowCommand{WindowCommand::Kind::Minimize}));
  // Pressing Settings replaces the modal that is already open instead of being ignored.
  w.app.modal = ModalKind{ModalKind::Notes{}};
  w.click(find(out, Role::Button, "Settings")->rect.center());
  ASSERT_TRUE(w.app.modal);
  EXPECT_TRUE(w.app.modal->is<ModalKind::Settings>());
}

TEST(TopBar, TheBarMovesAndADoubleClickTogglesMaximized) {
  for (bool maximized : {false, true}) {
    Window w;
    w.input.window.maximized = maximized;
    auto out = w.settle();
    EXPECT_NE(find(out, Role::Button, maximized ? "Restore" : "Maximize"), nullptr);
    w.click(ImVec2(500, 24));
    *w.clock += 0.1;
    // The second release comes 0.25 s after the first: 0.1 s of added time and three frames of
    // 0.05 s.
    out = w.click(ImVec2(500, 24));
    EXPECT_TRUE(has_command(out, (WindowCommand{WindowCommand::Kind::SetMaximized, !maximized})));
    // A drag from the bar starts a system move.
    *w.clock += 1;
    // The second added above keeps this press from being taken as part of the double click. The
    // command is then looked for in the frame where the held pointer moves by 40 points.
    w.input.pointer = ImVec2(500, 24);
    w.frame();
    w.input.primary_down = true;
    w.frame();
    w.input.pointer = ImVec2(540, 30);
    out = w.frame();
    w.input.primary_down = false;
    w.frame();
    EXPECT_TRUE(has_command(out, WindowCommand{WindowCommand::Kind::StartMove}));
  }
}

TEST(TopBar, AStaticBarNeitherMovesNorDrawsWindowButtonsAndTheInsetKeepsRoom) {
  Window w;
  w.host.title_bar = 0;
  auto out = w.settle();
  EXPECT_EQ(find(out, Role::Button, "Close"), nullptr);
  EXPECT_TRUE(out.chrome.drag.empty());
  EXPECT_FALSE(out.chrome.resize_zones);
  // Changing the mode needs no restart: the next frame already leaves 72 points at the left before
  // the usual 14, and Settings moves to the right edge because no window buttons follow it.
  w.host.title_bar = 2;
  out = w.frame();
  EXPECT_EQ(find(out, Role::Button, "Close"), nullptr);
  EXPECT_FLOAT_EQ(find(out, Role::Image, "Orvane")->rect.min.x, 72 + 14);
  EXPECT_EQ(find(out, Role::Button, "Settings")->rect.max.x, 1120);
}

TEST(Drawer, SizesAndThePictureRectangle) {
  // A middling window loses 64 points of width and 40 of height: 700 by 500 gives 636 by 460. A
  // small one loses only 16 and 8, and a large one stops at 1280 by 1000.
  struct Case {
    ImVec2 window, drawer;
  } sizes[] = {{{700, 500}, {636, 460}}, {{400, 300}, {384, 292}}, {{2000, 1200}, {1280, 1000}}};
  for (const auto& c : sizes) {
    const ImVec2 d = drawer_size(c.window);
    EXPECT_FLOAT_EQ(d.x, c.drawer.x);
    EXPECT_FLOAT_EQ(d.y, c.drawer.y);
  }
  // The picture keeps the ratio 16 to 10, so 1400 wide means 875 high. The width stops at 1400,
  // and in a tiny window it stays at 1, so the rectangle never turns inside out.
  struct Pic {
    ImVec2 window, size;
  } pictures[] = {{{1920, 1080}, {1400, 875}}, {{1000, 700}, {776, 485}}, {{100, 100}, {1, 0.625f}}};
  for (const auto& c : pictures) {
    const Rect r = lightbox_picture_rect(Rect{ImVec2(0, 0), c.window});
    EXPECT_FLOAT_EQ(r.width(), c.size.x);
    EXPECT_FLOAT_EQ(r.height(), c.size.y);
    EXPECT_FLOAT_EQ(r.center().x, c.window.x / 2);
  }
  // At progress 0 the drawer lies 24 points below its resting top, which is (500 - 460) / 2 = 20.
  const Rect closed = drawer_rect(Rect{ImVec2(0, 0), ImVec2(700, 500)}, 0);
  EXPECT_FLOAT_EQ(closed.min.y, 20 + 24);
}

TEST(Drawer, NeighboursWrapAndFallBackToCatalogOrder) {
  EXPECT_EQ(drawer_neighbours("vantrel", {"lumivar", "vantrel", "cobbren"}),
            (Neighbours{"lumivar", "cobbren"}));
  EXPECT_EQ(drawer_neighbours("cobbren", {"lumivar", "vantrel", "cobbren"}), (Neighbours{"vantrel", "lumivar"}));
  // An app is not its own neighbour: with one app shown both sides stay empty.
  EXPECT_EQ(drawer_neighbours("vantrel", {"vantrel"}), Neighbours{});  // the only one shown
  // Hidden from the list: catalog order (first and last catalog apps around the first).
  EXPECT_EQ(drawer_neighbours("lumivar", {"vantrel"}), (Neighbours{"cobbren", "strakel"}));
}

TEST(Drawer, OpeningAsksForMissingAndFailedPicturesOnce) {
  Window w;
  w.settle();
  w.app.details_app = "vantrel";
  w.frame();
  auto sent = w.take_commands();
  // One command covers all three missing pictures of the app. The second frame must not send it
  // again while they are on their way.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], backend::BackendCommand{backend::BackendCommand::LoadScreenshots{"vantrel"}});
  EXPECT_EQ(w.app.screenshot_images.size(), 3u);
  w.frame();
  EXPECT_TRUE(w.take_commands().empty());
  EXPECT_EQ(w.details_calls, 2);
  EXPECT_EQ(w.last_app, "vantrel");
  EXPECT_TRUE(w.last_wide);  // 1120 - 64 = 1056 points
  // Closed, all arrived but one failed: reopening asks again.
  for (auto& [key, image] : w.app.screenshot_images) {
    image.state = ScreenshotImage::State::Ready;
    image.bytes = std::make_shared<const std::vector<std::uint8_t>>();
  }
  // One failed picture is enough to ask again on the next opening, even though the others are
  // ready.
  w.app.screenshot_images.begin()->second = ScreenshotImage{ScreenshotImage::State::Failed, nullptr, "offline"};
  w.app.details_app.reset();
  // Set directly and not through the host. The whole test takes twelve frames, 0.6 s, so it ends
  // before the next poll could replace the value. Closing then needs no slide.
  w.app.reduce_motion = true;
  w.frame();
  w.frame();
  EXPECT_FALSE(w.app.drawer_app);
  w.app.details_app = "vantrel";
  w.frame();
  EXPECT_EQ(w.take_commands().size(), 1u);
  w.app.details_app.reset();
  w.frame();
  w.frame();
  // With no picture missing or failed, opening the drawer again sends nothing.
  w.app.screenshot_images.begin()->second.state = ScreenshotImage::State::Ready;
  w.app.details_app = "vantrel";
  w.frame();
  EXPECT_TRUE(w.take_commands().empty());
}

TEST(Drawer, SlidesOverAFifthOfASecondOrAtOnceUnderReducedMotion) {
  for (bool reduced : {false, true}) {
    Window w;
    // Set before settle(), so that the first poll already finds it and the drawer opens without a
    // slide.
    w.host.animations_disabled = reduced;
    w.settle();
    w.app.details_app = "vantrel";
    w.frame();
    auto out = w.frame(0.05);
    const auto* drawer = find(out, Role::Area, "details-drawer");
    ASSERT_NE(drawer, nullptr);
    // The drawer is 720 high in a window of 760, which leaves 20 points above it.
    const float settled_top = (760 - 720) / 2.0f;
    if (reduced) EXPECT_FLOAT_EQ(drawer->rect.min.y, settled_top);
    else EXPECT_GT(drawer->rect.min.y, settled_top);
    out = w.frame(0.25);
    EXPECT_FLOAT_EQ(find(out, Role::Area, "details-drawer")->rect.min.y, settled_top);
    w.app.details_app.reset();
    w.frame(0.05);
    // details_app is the wish and drawer_app is what is still drawn. After closing, drawer_app has
    // to outlive details_app until the slide is over, or there would be nothing to draw on the way
    // out.
    EXPECT_EQ(w.app.drawer_app.has_value(), !reduced);
    w.frame(0.25);
    w.frame(0.05);
    EXPECT_FALSE(w.app.drawer_app);
  }
}

TEST(Drawer, EscapeClosesTheLightboxFirstAndArrowsWrap) {
  Window w;
  w.settle();
  w.app.details_app = "vantrel";
  w.frame();
  w.app.lightbox_open = true;
  // The app has three pictures, so 2 is the last index. Right wraps to 0 and Left wraps back to 2.
  w.app.screenshot_index = 2;
  w.input.keys = {KeyPress{Key::Right}};
  auto out = w.frame();
  EXPECT_EQ(w.app.screenshot_index, 0u);
  w.input.keys = {KeyPress{Key::Left}};
  w.frame();
  EXPECT_EQ(w.app.screenshot_index, 2u);
  w.app.screenshot_index = 7;  // beyond the pictures: the last one shows, Right goes to the first
  out = w.frame();
  EXPECT_NE(find(out, Role::Area, "details-lightbox"), nullptr);
  w.input.keys = {KeyPress{Key::Right}};
  w.frame();
  EXPECT_EQ(w.app.screenshot_index, 0u);
  // While a modal is open, Escape does not reach the lightbox. The modal callback here only
  // counts, so the test has to remove the modal itself.
  w.app.modal = ModalKind{ModalKind::Settings{}};
  w.input.keys = {KeyPress{Key::Escape}};
  w.frame();
  EXPECT_TRUE(w.app.lightbox_open);
  w.app.modal.reset();
  w.input.keys = {KeyPress{Key::Escape}};
  w.frame();
  EXPECT_FALSE(w.app.lightbox_open);
  EXPECT_TRUE(w.app.details_app);
  // Each press closes one layer: the one before took the lightbox and left the drawer, and this
  // one takes the drawer.
  w.input.keys = {KeyPress{Key::Escape}};
  w.frame();
  EXPECT_FALSE(w.app.details_app);
}

TEST(Drawer, LightboxButtonsStepAndTheBackdropCloses) {
  Window w;
  w.settle();
  w.app.details_app = "vantrel";
  w.frame();
  w.app.lightbox_open = true;
  auto out = w.frame();
  const auto* next = find(out, Role::Button, "Next picture (\u2192)");
  const auto* prev = find(out, Role::Button, "Previous picture (\u2190)");
  const auto* close = find(out, Role::Button, "Close (Esc)");
  ASSERT_TRUE(next && prev && close);
  const Rect pic = lightbox_picture_rect(Rect{ImVec2(0, 0), ImVec2(1120, 760)});
  EXPECT_FLOAT_EQ(next->rect.min.x, pic.max.x + 16);
  EXPECT_FLOAT_EQ(prev->rect.max.x, pic.min.x - 16);
  EXPECT_EQ(close->rect, (Rect{ImVec2(1120 - 50, 16), ImVec2(1120 - 16, 50)}));
  // The caption counts from one while screenshot_index counts from zero.
  EXPECT_NE(find(out, Role::Label, "The Color workspace, with scopes \u00B7 1/3"), nullptr);
  w.click(next->rect.center());
  EXPECT_EQ(w.app.screenshot_index, 1u);
  // From index 1 the first click leads to 0 and the second wraps to 2.
  w.click(prev->rect.center());
  w.click(prev->rect.center());
  EXPECT_EQ(w.app.screenshot_index, 2u);
  EXPECT_TRUE(w.app.lightbox_open);
  // This point lies over the drawer, which spans 32 to 1088. The backdrop must take the click
  // alone, so the lightbox closes and the drawer stays.
  w.click(ImVec2(40, 400));
  EXPECT_FALSE(w.app.lightbox_open);
  EXPECT_TRUE(w.app.details_app);
}

TEST(Drawer, AClickOnTheScrimClosesTheDrawer) {
  Window w;
  w.settle();
  w.app.details_app = "vantrel";
  w.frame();
  // Lets the slide finish, so that x = 10 is surely beside the resting drawer, whose left edge is
  // at 32.
  w.frame(0.3);
  w.click(ImVec2(10, 400));
  EXPECT_FALSE(w.app.details_app);
}

TEST(SettingsBody, WindowsKindChoiceAndTheListWrittenBack) {
  using K = PackageKind;
  // Portable is shown only when it leads the list. In the last case another kind comes first, so
  // the choice falls back to 0 although portable follows.
  struct Case {
    std::vector<K> list;
    std::uint8_t shown;
  } cases[] = {{{}, 0}, {{K::PortableZip, K::Msi}, 1}, {{K::Msi}, 0}, {{K::AppImage, K::PortableZip}, 0}};
  for (const auto& c : cases) EXPECT_EQ(windows_kind_choice(c.list), c.shown);
  EXPECT_EQ(windows_kind_list(kNoKindPreference), std::vector<K>{});
  EXPECT_EQ(windows_kind_list(1), std::vector<K>{K::PortableZip});
  // Two columns share the width with a gap of 32: (701 - 32) / 2 is 334.5, rounded down to 334.
  EXPECT_FLOAT_EQ(settings_column_width(701), 334);
}

TEST(SettingsBody, TheSectionRewritesThePreferenceAndTheColumnsPlaceTheGroups) {
  Window w;
  w.settle();
  std::vector<Rect> general, install;
  w.app.seams.general_settings_sections = [&](gui::Ui& ui, App&) { general.push_back(ui.max_rect()); };
  w.app.seams.install_settings_sections = [&](gui::Ui& ui, App&, HostServices&) { install.push_back(ui.max_rect()); };
  std::vector<PackageKind> kinds{PackageKind::Deb, PackageKind::PortableZip};
  for (bool wide : {true, false}) {
    // The callback holds wide by reference, so the frame that uses it must run inside the same
    // pass of the loop.
    w.app.seams.show_modal = [&](App& app, gui::Context& ctx, HostServices& host) {
      gui::AreaOptions o;
      o.position = ImVec2(100, 100);
      o.size = ImVec2(800, 500);
      gui::area(ctx, "settings-test", o, [&](gui::Ui& ui) {
        settings_columns(ui, app, host, wide);
        windows_kind_section(ui, "INSTALLING ON WINDOWS", gui::Color::white(), kinds);
      });
    };
    w.frame();
  }
  ASSERT_EQ(general.size(), 2u);
  // In the wide layout (800 - 32) / 2 gives 384 for each column. In the narrow one a group gets
  // all 800.
  EXPECT_FLOAT_EQ(general[0].width(), 384);
  EXPECT_FLOAT_EQ(install[0].min.x, general[0].max.x + 32);
  EXPECT_FLOAT_EQ(general[1].width(), 800);
  // Nothing was clicked: drawing the section is enough to rewrite the list. Deb came first, so the
  // choice shown was 0, and that is stored as Msi alone.
  EXPECT_EQ(kinds, std::vector<PackageKind>{PackageKind::Msi});
}

TEST(Banners, ShowAtMostThreeNotDismissed) {
  Window w;
  for (int i = 0; i < 5; ++i) {
    feed::FeedNotice n;
    n.id = "n" + std::to_string(i);
    n.title = "Title " + std::to_string(i);
    w.app.feed_announcements.push_back(n);
  }
  w.app.settings.dismissed_notices = {"n1"};
  std::vector<std::string> ids;
  for (const auto* n : shown_notices(w.app)) ids.push_back(n->id);
  // Dismissed notices are taken out before the limit of three is applied, so n3 moves up into the
  // place of n1.
  EXPECT_EQ(ids, (std::vector<std::string>{"n0", "n2", "n3"}));
  // A dismissal from the banner's button.
  w.app.seams.central_panel = [&](gui::Ui& ui, App& app, const theme::Palette&, HostServices&, std::uint64_t) {
    notice_banners(ui, app);
  };
  auto out = w.settle();
  // Banners are drawn in feed order, so the first Dismiss button belongs to n0. Its click has to
  // reach the settings, after which n4 moves up.
  const gui::RecordedWidget* dismiss = nullptr;
  for (const auto& r : out.widgets)
    if (r.role == Role::Button && r.label == "Dismiss") {
      dismiss = &r;
      break;
    }
  ASSERT_NE(dismiss, nullptr);
  EXPECT_EQ(find(out, Role::Link, "Learn more"), nullptr);
  w.click(dismiss->rect.center());
  EXPECT_TRUE(w.app.settings.dismissed_notices.contains("n0"));
  ids.clear();
  for (const auto* n : shown_notices(w.app)) ids.push_back(n->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"n2", "n3", "n4"}));
}

}  // namespace
}  // namespace orvane::ui::app

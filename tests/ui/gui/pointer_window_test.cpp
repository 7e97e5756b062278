// Under a private X server (run_under_xvfb.sh): the real pointer (XTest) on a real window.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ui/gui/window.h"
#include "ui/theme/fonts.h"

// Last: Xlib's macros (None, Bool, Status) would rename what the headers above declare.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace orvane::ui::gui {
namespace {

// The test's own connection, as another program's pointer would come.
struct Pointer {
  Display* display = XOpenDisplay(nullptr);
  ~Pointer() {
    if (display) XCloseDisplay(display);
  }
  void move(int x, int y) const { XTestFakeMotionEvent(display, -1, x, y, CurrentTime); }
  void button(bool down) const { XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime); }
  void sync() const { XSync(display, False); }
};

// A frame that is slow to take a click: the press, the release and the pointer's leaving are
// all made before the loop reads any of them. The next click, made while the loop reads on,
// comes where it was made.
TEST(WindowPointer, AClickTakenLateLeavesTheNextOneWhereItIsMade) {
  Pointer pointer;
  ASSERT_NE(pointer.display, nullptr) << "no X display";
  int base = 0, error = 0, major = 0, minor = 0;
  ASSERT_TRUE(XTestQueryExtension(pointer.display, &base, &error, &major, &minor)) << "no XTest on this X server";
  Context ctx;
  theme::install_fonts(ctx, std::nullopt);
  WindowOptions options;
  options.width = 400, options.height = 300, options.min_width = 200, options.min_height = 150;
  options.position = ImVec2(0, 0);
  auto window = Window::create(options, ctx);
  ASSERT_TRUE(window) << window.error();

  const int corner_x = DisplayWidth(pointer.display, 0) - 1, corner_y = DisplayHeight(pointer.display, 0) - 1;
  pointer.move(corner_x, corner_y);
  pointer.sync();
  enum class Step { Settle, SlowClick, Between, Watch } step = Step::Settle;
  int frames = 0;
  std::optional<ImVec2> first, second;
  ImVec2 aimed;
  (*window)->run(
      [&](Context& c) {
        ++frames;
        c.request_repaint(0);
        for (const RawEvent& e : c.input().events) {
          const auto* b = std::get_if<ButtonEvent>(&e);
          if (!b || !b->down || b->button != PointerButton::Primary) continue;
          (step == Step::Watch ? second : first) = b->pos;
        }
        const WindowGeometry at = (*window)->geometry();
        const auto click = [&](int x, int y) {
          pointer.move(at.x + x, at.y + y);
          pointer.button(true);
          pointer.button(false);
          pointer.move(corner_x, corner_y);
          pointer.sync();
        };
        switch (step) {
          case Step::Settle:
            if (frames >= 10) {
              click(100, 100);  // made within this frame: the loop reads it after
              step = Step::SlowClick;
            }
            break;
          case Step::SlowClick:
            if (first) step = Step::Between, frames = 0;
            break;
          case Step::Between:
            if (frames >= 10) {
              aimed = ImVec2(250, 180);
              click(static_cast<int>(aimed.x), static_cast<int>(aimed.y));
              step = Step::Watch;
            }
            break;
          case Step::Watch:
            if (second || frames > 10000) c.send(WindowCommand{WindowCommand::Kind::Close});
            break;
        }
      },
      nullptr);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->x, 100);
  EXPECT_EQ(first->y, 100);
  ASSERT_TRUE(second) << "the second press never came";
  EXPECT_EQ(second->x, aimed.x);
  EXPECT_EQ(second->y, aimed.y);
}

}  // namespace
}  // namespace orvane::ui::gui

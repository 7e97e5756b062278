#pragma once
// The window shell: one SDL2 window with an OpenGL 3 context drawing a gui::Context through
// Dear ImGui's SDL2 and OpenGL 3 backends. The window has no system decorations; the hit
// test makes our own title bar move the window and our border zones resize it, so the window
// system does the move and the resize itself (on Windows a double-click on such a bar
// maximizes, as on any title bar).
//
// Also: an offscreen renderer for screenshots in tests (a hidden window and a framebuffer).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/core/expected.h"

#include "ui/gui/context.h"

namespace orvane::ui::gui {

struct WindowOptions {
  std::string title = "Orvane";
  int width = 1120, height = 760;
  int min_width = 720, min_height = 500;
  bool visible = true;
  bool decorated = false;
};

enum class HitResult { Normal, Draggable, ResizeNorthWest, ResizeNorth, ResizeNorthEast, ResizeEast,
                       ResizeSouthEast, ResizeSouth, ResizeSouthWest, ResizeWest };

// Resize zones: 5 points along each edge, 15 along it at the corners; then the drag rects.
HitResult window_hit_test(ImVec2 point, ImVec2 window_size, const ChromeRegions& regions, bool maximized);

class Window {
 public:
  static tl::expected<std::unique_ptr<Window>, std::string> create(const WindowOptions& options, Context& ctx);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs the event loop until the window is closed: `frame` draws each frame between
  // begin_frame and end_frame. Frames come on input, on repaint requests (also from other
  // threads) and at their deadlines.
  void run(const std::function<void(Context&)>& frame, const std::function<Color()>& clear_color);
  bool maximized() const;

 private:
  struct Impl;
  explicit Window(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Renders frames of a Context into an offscreen framebuffer (needs a display: a hidden
// window holds the OpenGL context).
class OffscreenRenderer {
 public:
  static tl::expected<std::unique_ptr<OffscreenRenderer>, std::string> create(Context& ctx, int width, int height);
  ~OffscreenRenderer();
  OffscreenRenderer(const OffscreenRenderer&) = delete;
  OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

  // Draws the frame's draw data over the clear colour and reads the pixels back.
  void render(const FrameOutput& frame, Color clear);
  int width() const;
  int height() const;
  const std::vector<std::uint8_t>& pixels() const;  // RGBA rows, top row first
  // The rendered pixels as PNG file bytes (the caller stores them through platform/).
  tl::expected<std::vector<std::uint8_t>, std::string> png_bytes() const;

 private:
  struct Impl;
  explicit OffscreenRenderer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvane::ui::gui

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
#include <optional>
#include <string>
#include <vector>

#include "native/core/expected.h"

#include "ui/gui/context.h"
#include "ui/gui/image.h"

namespace orvane::ui::gui {

struct WindowOptions {
  std::string title = "Orvane";
  int width = 1120, height = 760;
  int min_width = 720, min_height = 500;
  bool visible = true;
  bool decorated = false;
  std::string app_id;                  // the window class the desktop groups the window by
  std::optional<ImVec2> position;      // none: centred
  std::optional<DecodedImage> icon;    // RGBA; none: the system's default icon
  // The window system's theme (true: dark; none: it reports none), asked as the window opens,
  // when the system says it changed and, where it says nothing, on the system's cadence
  // (platform/app_theme.h). Unset: the window reports no theme.
  std::function<std::optional<bool>()> system_dark;
  // Tests: the window shows this many frames and then keeps its last picture, while the loop
  // goes on, so a picture taken from outside is that frame's.
  std::optional<int> shown_frames;
};

// Where the window is and how big, in points (SDL's coordinates; on Windows a point is the
// window's scale times a pixel).
struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowGeometry&) const = default;
};

// The graphics adapter the window's OpenGL context runs on, as the driver names it.
struct GraphicsAdapterInfo {
  std::string renderer;
  std::string vendor;
  bool software = false;  // a software rasterizer (llvmpipe, softpipe, SwiftShader)
};

// Starts the window system on the calling thread and keeps it for the life of the process
// (windows come and go; the system stays). The program calls it on its main thread before
// any other thread starts: starting it may fork (the session bus's autolaunch, where no bus
// is set), and a child forked while other threads hold locks can hang before it execs, with
// the start waiting on it. `app_id` is the window class of every window, which the system
// reads as it starts. Later calls, and windows made without it, get the first start's
// result; a failed start is reported by each window that is asked for.
tl::expected<void, std::string> start_window_system(const std::string& app_id);

enum class HitResult { Normal, Draggable, ResizeNorthWest, ResizeNorth, ResizeNorthEast, ResizeEast,
                       ResizeSouthEast, ResizeSouth, ResizeSouthWest, ResizeWest };

// Resize zones: 5 points along each edge, 15 along it at the corners; then the drag rects.
HitResult window_hit_test(ImVec2 point, ImVec2 window_size, const ChromeRegions& regions, bool maximized);

// A rectangle of the frame's points in the window's pixels, rounded outwards: what SDL is told
// (the input method's caret rectangle).
Rect window_pixels(const Rect& points, float pixels_per_point);

// How long the event loop waits for input before it draws again, in whole milliseconds rounded
// up (so no frame comes early): until `due`, the last frame's deadline on the context's clock,
// or until `requested_after` seconds from `now`, the earliest request made since, whichever
// comes first; -1 when neither is set (only input or a wake ends the wait).
int frame_wait_ms(std::optional<double> due, std::optional<double> requested_after, double now);

// The window's pixels per point: the system's answer when it gives one (Windows: the window's
// DPI over 96), else the window's size in pixels over its size in points, as SDL has them
// (1 on X11; a Wayland output's scale); `last` while the window has no size (minimised).
float window_pixels_per_point(std::optional<float> system, ImVec2 points, ImVec2 pixels, float last);

class Window {
 public:
  static tl::expected<std::unique_ptr<Window>, std::string> create(const WindowOptions& options, Context& ctx);
  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Runs the event loop until the window is closed, on the thread that made the window:
  // `frame` draws each frame between begin_frame and end_frame. Frames come on input (and once
  // more after a frame that read input, so hover and press states settle), on a request from
  // another thread, when the earliest requested delay is over and when the system's theme
  // changed; in between the loop sleeps. Until one frame has been shown, a frame that asks to
  // be drawn again at once (text the font atlas lacked, a frame left empty for a change of
  // fonts) is drawn again instead of being shown, so the first picture has the window's own
  // faces and glyphs.
  void run(const std::function<void(Context&)>& frame, const std::function<Color()>& clear_color);
  bool maximized() const;
  WindowGeometry geometry() const;
  GraphicsAdapterInfo graphics_adapter() const;
  // True when the window lives on a Wayland display (such a window can't be hidden and shown).
  bool on_wayland() const;
  // The window system's handle of the window, which the system's dialogs can take as their
  // owner: the HWND on Windows; null elsewhere.
  void* native_window() const;
  // Links the frames ask for go to `opener` first; those it answers false for are opened by
  // the system's handler.
  void set_url_opener(std::function<bool(const std::string&)> opener);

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
  // Makes its OpenGL context the thread's, so the context's font atlas, rebuilt in a later
  // frame, is uploaded to it (several renderers may share a thread).
  void make_current();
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

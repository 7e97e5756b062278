#include "ui/gui/window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>
#include <utility>

#include <SDL2/SDL.h>
#include <SDL2/SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui.h>
#include <stb_image_write.h>

#include <array>
#include <cstring>

#include "native/core/log.h"
#include "platform/app_theme.h"
#include "platform/display.h"
#include "ui/gui/native_window.h"

namespace orvane::ui::gui {

namespace {
constexpr const char* kLog = "belmuth_launcher_ui::gui";
}

HitResult window_hit_test(ImVec2 p, ImVec2 size, const ChromeRegions& regions, bool maximized) {
  if (p.x < 0 || p.y < 0 || p.x >= size.x || p.y >= size.y) return HitResult::Normal;
  if (regions.resize_zones && !maximized) {
    const float left = p.x, top = p.y, right = size.x - p.x, bottom = size.y - p.y;
    if ((left < 15 && top < 5) || (left < 5 && top < 15)) return HitResult::ResizeNorthWest;
    if ((right < 15 && top < 5) || (right < 5 && top < 15)) return HitResult::ResizeNorthEast;
    if ((bottom < 5 && left < 15) || (bottom < 15 && left < 5)) return HitResult::ResizeSouthWest;
    if (bottom < 5) return right < 15 ? HitResult::ResizeSouthEast : top < 5 ? HitResult::ResizeNorth : HitResult::ResizeSouth;
    if (right < 5) return bottom < 15 ? HitResult::ResizeSouthEast : left < 5 ? HitResult::ResizeWest : HitResult::ResizeEast;
    if (top < 5) return HitResult::ResizeNorth;
    if (left < 5) return HitResult::ResizeWest;
  }
  for (const auto& ex : regions.drag_excluded)
    if (ex.contains(p)) return HitResult::Normal;
  for (const auto& d : regions.drag)
    if (d.contains(p)) return HitResult::Draggable;
  return HitResult::Normal;
}

namespace {

std::once_flag sdl_once;
bool sdl_ok = false;
std::string sdl_failure;  // SDL's own words at the failed start; its error text changes later
Uint32 wake_event = 0;

tl::expected<void, std::string> init_sdl(const std::string& app_id) {
  std::call_once(sdl_once, [&] {
    // The window class is read as the video subsystem starts.
    if (!app_id.empty()) {
      SDL_setenv("SDL_VIDEO_X11_WMCLASS", app_id.c_str(), 1);
      SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", app_id.c_str(), 1);
    }
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // SDL keeps the screen awake while video runs; a manager idling in the tray must not.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // On Windows SDL's coordinates become points (a window of 1120 x 760 points is 1680 x 1140
    // pixels at 150 %), and SDL moves a window that reaches a monitor of another scale to the
    // rectangle WM_DPICHANGED suggests; the frame then draws at the new scale.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_SCALING, "1");
    // Compositions longer than SDL's 32-byte event come whole (SDL_TEXTEDITING_EXT).
    SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
    sdl_ok = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
    if (sdl_ok) {
      wake_event = SDL_RegisterEvents(1);
      watch_app_theme_notices(wake_event);
    } else {
      sdl_failure = SDL_GetError();
    }
  });
  if (!sdl_ok) return tl::unexpected("couldn't start the window system: " + sdl_failure);
  return {};
}

}  // namespace

// Named, not file-local: the Impl structs below hold these.
namespace detail {

struct GlWindow {
  SDL_Window* window = nullptr;
  SDL_GLContext gl = nullptr;
  // Asked of the driver, not imported: Windows' build delay-loads opengl32, and the first call
  // through its stub would lose the float arguments (docs/windows.md, "DLLs").
  void(APIENTRY* clear_color)(GLclampf, GLclampf, GLclampf, GLclampf) = nullptr;
  ~GlWindow() {
    if (gl) SDL_GL_DeleteContext(gl);
    if (window) SDL_DestroyWindow(window);
  }
};

}  // namespace detail

namespace {

tl::expected<std::unique_ptr<detail::GlWindow>, std::string> open_gl_window(const char* title, int w, int h,
                                                                            Uint32 flags,
                                                                            int x = SDL_WINDOWPOS_CENTERED,
                                                                            int y = SDL_WINDOWPOS_CENTERED) {
  if (auto ok = init_sdl({}); !ok) return tl::unexpected(ok.error());
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
  auto out = std::make_unique<detail::GlWindow>();
  out->window = SDL_CreateWindow(title, x, y, w, h,
                                 flags | SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!out->window) return tl::unexpected(std::string("couldn't create the window: ") + SDL_GetError());
  out->gl = SDL_GL_CreateContext(out->window);
  if (!out->gl) return tl::unexpected(std::string("couldn't create the OpenGL context: ") + SDL_GetError());
  SDL_GL_MakeCurrent(out->window, out->gl);
  out->clear_color = reinterpret_cast<decltype(out->clear_color)>(SDL_GL_GetProcAddress("glClearColor"));
  if (!out->clear_color) return tl::unexpected(std::string("the OpenGL driver has no glClearColor"));
  return out;
}

void clear_frame(const detail::GlWindow& gl, Color c) {
  gl.clear_color(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// Dear ImGui's backends keep their data in the current ImGui context.
struct CurrentContext {
  explicit CurrentContext(Context& ctx) : previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(ctx.imgui()); }
  ~CurrentContext() {
    if (previous) ImGui::SetCurrentContext(previous);
  }
  ImGuiContext* previous;
};

ImTextureID upload_image(const DecodedImage& img) {
  GLuint tex = 0;
  glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, img.rgba.data());
  return reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(tex));
}

void upload_fonts() {
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
}

SDL_HitTestResult to_sdl(HitResult r) {
  switch (r) {
    case HitResult::Normal: return SDL_HITTEST_NORMAL;
    case HitResult::Draggable: return SDL_HITTEST_DRAGGABLE;
    case HitResult::ResizeNorthWest: return SDL_HITTEST_RESIZE_TOPLEFT;
    case HitResult::ResizeNorth: return SDL_HITTEST_RESIZE_TOP;
    case HitResult::ResizeNorthEast: return SDL_HITTEST_RESIZE_TOPRIGHT;
    case HitResult::ResizeEast: return SDL_HITTEST_RESIZE_RIGHT;
    case HitResult::ResizeSouthEast: return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    case HitResult::ResizeSouth: return SDL_HITTEST_RESIZE_BOTTOM;
    case HitResult::ResizeSouthWest: return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    case HitResult::ResizeWest: return SDL_HITTEST_RESIZE_LEFT;
  }
  return SDL_HITTEST_NORMAL;
}

Key to_key(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE: return Key::Escape;
    case SDLK_RETURN: return Key::Enter;
    case SDLK_SPACE: return Key::Space;
    case SDLK_LEFT: return Key::Left;
    case SDLK_RIGHT: return Key::Right;
    case SDLK_UP: return Key::Up;
    case SDLK_DOWN: return Key::Down;
    case SDLK_TAB: return Key::Tab;
    case SDLK_PLUS: case SDLK_KP_PLUS: return Key::Plus;
    case SDLK_EQUALS: return Key::Equals;
    case SDLK_MINUS: case SDLK_KP_MINUS: return Key::Minus;
    case SDLK_0: case SDLK_KP_0: return Key::Num0;
    case SDLK_m: return Key::M;
    case SDLK_BACKSPACE: return Key::Backspace;
    case SDLK_DELETE: return Key::Delete;
    case SDLK_HOME: return Key::Home;
    case SDLK_END: return Key::End;
    case SDLK_a: return Key::A;
    case SDLK_c: return Key::C;
    case SDLK_v: return Key::V;
    case SDLK_x: return Key::X;
    case SDLK_y: return Key::Y;
    case SDLK_z: return Key::Z;
    default: return Key::Other;
  }
}

}  // namespace

tl::expected<void, std::string> start_window_system(const std::string& app_id) { return init_sdl(app_id); }

float window_pixels_per_point(std::optional<float> system, ImVec2 points, ImVec2 pixels, float last) {
  if (system && std::isfinite(*system) && *system > 0) return *system;
  if (!(points.x > 0) || !(pixels.x > 0)) return last;  // minimised: nothing to measure
  return pixels.x / points.x;
}

Rect window_pixels(const Rect& points, float pixels_per_point) {
  const ImVec2 min = to_window_pixels(points.min, pixels_per_point), max = to_window_pixels(points.max, pixels_per_point);
  return Rect{ImVec2(std::floor(min.x), std::floor(min.y)), ImVec2(std::ceil(max.x), std::ceil(max.y))};
}

int frame_wait_ms(std::optional<double> due, std::optional<double> requested_after, double now) {
  std::optional<double> wait;
  if (due) wait = *due - now;
  if (requested_after && (!wait || *requested_after < *wait)) wait = requested_after;
  if (!wait) return -1;
  // About eleven days: further than any request, and within SDL's int.
  constexpr double kLongest = 1e9;
  return static_cast<int>(std::min(kLongest, std::ceil(std::max(0.0, *wait) * 1000.0)));
}

struct Window::Impl {
  Context* ctx = nullptr;
  std::unique_ptr<detail::GlWindow> gl;
  std::uintptr_t native = 0;  // the system's handle, for its scale
  float pixels_per_point = 1;
  ChromeRegions chrome;
  bool open = true;
  std::uint64_t uploaded_generation = 0;
  std::function<bool(const std::string&)> url_opener;
  bool close_pending = false;  // a Close command: the next frame sees a close request
  std::optional<Rect> text_input_rect;  // the last caret told to the input method, in pixels
  // The pointer's buttons as their events tell it. SDL's own button state can run a frame
  // ahead of the events this loop has taken, and a press or release must come with the
  // position it carries.
  bool primary_held = false, secondary_held = false;
  // Where the pointer is as the events tell it (none: outside the window), for the same reason:
  // the window system's live position may already be past the events still to be taken.
  std::optional<ImVec2> pointer;
  // The system's theme as last read, and when to read it again.
  std::function<std::optional<bool>()> read_system_dark;
  std::optional<bool> system_dark;
  std::uint64_t theme_notices_seen = 0;
  std::optional<double> theme_interval;  // none: read on notices alone
  double next_theme_read = 0;
  std::optional<int> shown_frames;
  int frames_shown = 0;

  // Reads the theme again after a notice or when its time has come; true when it changed.
  bool refresh_system_theme(double now);
  // The wait of `ms` (-1: none set) cut short at the theme's next read.
  int theme_wait_ms(int ms, double now) const;
  // The system's cursors for the toolkit's, and the one shown (none yet).
  std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
  std::optional<ImGuiMouseCursor> cursor_shown;

  void show_cursor();

  // The phases of one frame of run(), in their order.
  bool take_events(FrameInput& input, bool (&pressed_now)[2]);
  void measure_frame(FrameInput& input, const bool (&pressed_now)[2]);
  void place_candidate_window(const FrameOutput& out, const FrameInput& input);
  void apply_commands(const FrameOutput& out);
  void open_urls(const FrameOutput& out);
  void present(const FrameOutput& out, const std::function<Color()>& clear_color);
  void close_unless_cancelled(const FrameInput& input, const FrameOutput& out);
};

tl::expected<std::unique_ptr<Window>, std::string> Window::create(const WindowOptions& o, Context& ctx) {
  Uint32 flags = SDL_WINDOW_RESIZABLE | (o.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
  if (!o.decorated) flags |= SDL_WINDOW_BORDERLESS;
  // SDL falls back to drivers that draw nowhere; a window nobody can see is no window.
  if (auto ok = init_sdl(o.app_id); !ok) return tl::unexpected(ok.error());
  if (const char* driver = SDL_GetCurrentVideoDriver();
      driver == nullptr || std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) {
    return tl::unexpected(std::string("no display to open the window on"));
  }
  auto gl = o.position ? open_gl_window(o.title.c_str(), o.width, o.height, flags, static_cast<int>(o.position->x),
                                        static_cast<int>(o.position->y))
                       : open_gl_window(o.title.c_str(), o.width, o.height, flags);
  if (!gl) return tl::unexpected(gl.error());
  auto impl = std::make_unique<Impl>();
  impl->ctx = &ctx;
  impl->gl = std::move(*gl);
  impl->native = native_window_handle(impl->gl->window);
  impl->shown_frames = o.shown_frames;
  if (o.system_dark) {
    impl->read_system_dark = o.system_dark;
    impl->theme_interval = platform::app_theme_read_interval();
    impl->theme_notices_seen = app_theme_notices();
    impl->system_dark = o.system_dark();
    impl->next_theme_read = ctx.clock()() + impl->theme_interval.value_or(0);
  }
  SDL_SetWindowMinimumSize(impl->gl->window, o.min_width, o.min_height);
  if (o.icon && o.icon->width > 0 && o.icon->height > 0 &&
      o.icon->rgba.size() == static_cast<std::size_t>(o.icon->width) * static_cast<std::size_t>(o.icon->height) * 4) {
    if (SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(o.icon->rgba.data()),
                                                               o.icon->width, o.icon->height, 32, o.icon->width * 4,
                                                               SDL_PIXELFORMAT_RGBA32)) {
      SDL_SetWindowIcon(impl->gl->window, icon);
      SDL_FreeSurface(icon);
    }
  }
  SDL_GL_SetSwapInterval(1);
  CurrentContext current(ctx);
  ImGui_ImplSDL2_InitForOpenGL(impl->gl->window, impl->gl->gl);
  static constexpr SDL_SystemCursor kCursors[ImGuiMouseCursor_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,  SDL_SYSTEM_CURSOR_IBEAM,    SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZENS, SDL_SYSTEM_CURSOR_SIZEWE,   SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_NO};
  for (int i = 0; i < ImGuiMouseCursor_COUNT; ++i) impl->cursors[static_cast<std::size_t>(i)] = SDL_CreateSystemCursor(kCursors[i]);
  ImGui_ImplOpenGL3_Init("#version 150");
  ctx.set_atlas_uploader(upload_fonts);
  ctx.images().set_uploader(upload_image);
  ctx.set_clipboard(
      [] {
        char* text = SDL_GetClipboardText();
        std::string out = text ? text : "";
        SDL_free(text);
        return out;
      },
      [](const std::string& text) { SDL_SetClipboardText(text.c_str()); });
  Impl* raw = impl.get();
  SDL_SetWindowHitTest(
      raw->gl->window,
      [](SDL_Window* w, const SDL_Point* p, void* data) -> SDL_HitTestResult {
        auto* self = static_cast<Impl*>(data);
        int ww = 0, wh = 0;
        SDL_GetWindowSize(w, &ww, &wh);
        const bool max = (SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) != 0;
        return to_sdl(window_hit_test(ImVec2(static_cast<float>(p->x), static_cast<float>(p->y)),
                                      ImVec2(static_cast<float>(ww), static_cast<float>(wh)), self->chrome, max));
      },
      raw);
  // The loop reads its own thread's delayed requests when it decides how long to wait; a
  // request due now, or one from another thread, ends the wait at once. Waking for every
  // delayed request started a frame per frame, as each frame asks for the next heartbeat.
  ctx.repaint_signal()->set_callback([loop = std::this_thread::get_id()](double after) {
    if (after > 0 && std::this_thread::get_id() == loop) return;
    SDL_Event e{};
    e.type = wake_event;
    SDL_PushEvent(&e);
  });
  return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Window::~Window() {
  impl_->ctx->repaint_signal()->set_callback(nullptr);
  impl_->ctx->set_atlas_uploader(nullptr);
  impl_->ctx->images().set_uploader(nullptr);
  impl_->ctx->set_clipboard(nullptr, nullptr);
  CurrentContext current(*impl_->ctx);
  SDL_GL_MakeCurrent(impl_->gl->window, impl_->gl->gl);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  for (SDL_Cursor* c : impl_->cursors)
    if (c) SDL_FreeCursor(c);
}

bool Window::maximized() const { return (SDL_GetWindowFlags(impl_->gl->window) & SDL_WINDOW_MAXIMIZED) != 0; }

WindowGeometry Window::geometry() const {
  WindowGeometry g;
  SDL_GetWindowPosition(impl_->gl->window, &g.x, &g.y);
  SDL_GetWindowSize(impl_->gl->window, &g.width, &g.height);
  return g;
}

GraphicsAdapterInfo Window::graphics_adapter() const {
  SDL_GL_MakeCurrent(impl_->gl->window, impl_->gl->gl);
  const auto text = [](GLenum name) {
    const auto* s = reinterpret_cast<const char*>(glGetString(name));
    return std::string(s ? s : "");
  };
  GraphicsAdapterInfo info{text(GL_RENDERER), text(GL_VENDOR), false};
  for (const char* soft : {"llvmpipe", "softpipe", "SwiftShader", "Software Rasterizer"}) {
    if (info.renderer.find(soft) != std::string::npos) info.software = true;
  }
  return info;
}

void* Window::native_window() const { return detail::native_window_of(impl_->gl->window); }

bool Window::on_wayland() const {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && std::strcmp(driver, "wayland") == 0;
}

void Window::set_url_opener(std::function<bool(const std::string&)> opener) { impl_->url_opener = std::move(opener); }

// The events waiting, into the frame's input; true when any was not a wake-up.
bool Window::Impl::take_events(FrameInput& input, bool (&pressed_now)[2]) {
  SDL_Event e;
  bool read_input = false;
  while (SDL_PollEvent(&e)) {
    if (e.type != wake_event) read_input = true;
    ImGui_ImplSDL2_ProcessEvent(&e);
    if (e.type == SDL_QUIT) input.window.close_requested = true;
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE) input.window.close_requested = true;
    // A button released while another window had the pointer sends this one no event.
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
      const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
      primary_held = primary_held && (buttons & SDL_BUTTON_LMASK) != 0;
      secondary_held = secondary_held && (buttons & SDL_BUTTON_RMASK) != 0;
    }
    if (e.type == SDL_KEYDOWN) {
      const auto mod = e.key.keysym.mod;
      const KeyPress k{to_key(e.key.keysym.sym), (mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0,
                       (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
      input.keys.push_back(k);
      input.events.emplace_back(k);
    }
    if (e.type == SDL_TEXTINPUT) input.events.emplace_back(TextEvent{e.text.text});
    if (e.type == SDL_TEXTEDITING) {
      input.events.emplace_back(CompositionEvent{e.edit.text, e.edit.start, e.edit.length});
    }
    if (e.type == SDL_TEXTEDITING_EXT) {
      input.events.emplace_back(CompositionEvent{e.editExt.text ? e.editExt.text : "", e.editExt.start,
                                                 e.editExt.length});
      SDL_free(e.editExt.text);
    }
    if (e.type == SDL_MOUSEMOTION) {
      pointer = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      input.events.emplace_back(PointerEvent{*pointer});
    }
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_ENTER && !pointer) {
      int x = 0, y = 0;
      SDL_GetMouseState(&x, &y);
      pointer = ImVec2(static_cast<float>(x), static_cast<float>(y));
    }
    // A held button keeps the pointer (a drag goes on outside the window).
    if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE && !primary_held &&
        !secondary_held) {
      pointer.reset();
    }
    if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
        (e.button.button == SDL_BUTTON_LEFT || e.button.button == SDL_BUTTON_RIGHT)) {
      const bool primary = e.button.button == SDL_BUTTON_LEFT, down = e.type == SDL_MOUSEBUTTONDOWN;
      input.events.emplace_back(ButtonEvent{primary ? PointerButton::Primary : PointerButton::Secondary, down,
                                            ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y))});
      (primary ? primary_held : secondary_held) = down;
      pointer = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
      // A press released in the same frame is still held for this one, so it is seen.
      if (down) (primary ? pressed_now[0] : pressed_now[1]) = true;
    }
    if (e.type == SDL_MOUSEWHEEL) {
      if (SDL_GetModState() & KMOD_CTRL) input.zoom_delta *= e.wheel.y > 0 ? 1.1f : e.wheel.y < 0 ? 1 / 1.1f : 1.0f;
      else {
        const auto mod = SDL_GetModState();
        input.events.emplace_back(WheelEvent{WheelUnit::Line,
                                             ImVec2(static_cast<float>(e.wheel.x), static_cast<float>(e.wheel.y)),
                                             TouchPhase::Move,
                                             {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0,
                                              (mod & KMOD_GUI) != 0}});
      }
    }
  }
  return read_input;
}

// The cursor the last frame asked for (the toolkit's choice stays until the next frame's).
void Window::Impl::show_cursor() {
  if (ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) return;
  const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
  if (wanted == cursor_shown) return;
  cursor_shown = wanted;
  if (wanted == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_FALSE);
    return;
  }
  SDL_Cursor* c = wanted >= 0 && wanted < ImGuiMouseCursor_COUNT ? cursors[static_cast<std::size_t>(wanted)] : nullptr;
  SDL_SetCursor(c ? c : cursors[ImGuiMouseCursor_Arrow]);
  SDL_ShowCursor(SDL_TRUE);
}

// Starts the backends' frame and gives the input the window's size, scale, pointer and state.
void Window::Impl::measure_frame(FrameInput& input, const bool (&pressed_now)[2]) {
  SDL_Window* w = gl->window;
  ImGui_ImplOpenGL3_NewFrame();
  // Not SDL's backend frame: the context gives the toolkit its size, time and pointer, and
  // the backend captures the pointer in a frame that took a press, which on X is a grab: in a
  // slow frame, after the release and the pointer's leaving, the grab's crossing leaves SDL
  // placing the pointer where it left, and the next press is taken there.
  show_cursor();
  ImGuiIO& io = ImGui::GetIO();
  // The scale is asked each frame, so a move to a monitor of another scale redraws the
  // text for it. The points are the pixels over the scale, so that the projection's
  // scale is the scale exactly (SDL's whole points of the size are rounded).
  int ww = 0, wh = 0, pw = 0, ph = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  SDL_GL_GetDrawableSize(w, &pw, &ph);
  pixels_per_point = window_pixels_per_point(
      platform::window_pixels_per_point(native), ImVec2(static_cast<float>(ww), static_cast<float>(wh)),
      ImVec2(static_cast<float>(pw), static_cast<float>(ph)), pixels_per_point);
  const bool minimized = (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0;
  io.DisplaySize = minimized ? ImVec2(0, 0) : ImVec2(static_cast<float>(ww), static_cast<float>(wh));
  if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0 && pw > 0 && ph > 0)
    io.DisplaySize = ImVec2(static_cast<float>(pw) / pixels_per_point,
                            static_cast<float>(ph) / pixels_per_point);
  input.screen_size = io.DisplaySize;
  input.pixels_per_point = pixels_per_point;
  input.pointer = pointer;
  input.primary_down = primary_held || pressed_now[0];
  input.secondary_down = secondary_held || pressed_now[1];
  const Uint32 flags = SDL_GetWindowFlags(w);
  input.window.maximized = (flags & SDL_WINDOW_MAXIMIZED) != 0;
  input.window.fullscreen = (flags & SDL_WINDOW_FULLSCREEN) != 0;
  input.window.focused = (flags & SDL_WINDOW_INPUT_FOCUS) != 0;
  input.system_dark = system_dark;
}

bool Window::Impl::refresh_system_theme(double now) {
  if (!read_system_dark) return false;
  const std::uint64_t notices = app_theme_notices();
  const bool due = theme_interval && now >= next_theme_read;
  if (notices == theme_notices_seen && !due) return false;
  theme_notices_seen = notices;
  if (theme_interval) next_theme_read = now + *theme_interval;
  const std::optional<bool> was = system_dark;
  system_dark = read_system_dark();
  return system_dark != was;
}

int Window::Impl::theme_wait_ms(int ms, double now) const {
  if (!read_system_dark || !theme_interval) return ms;
  const int until_read = static_cast<int>(std::ceil(std::max(0.0, next_theme_read - now) * 1000.0));
  return ms < 0 ? until_read : std::min(ms, until_read);
}

void Window::Impl::place_candidate_window(const FrameOutput& out, const FrameInput& input) {
  if (out.text_input_rect) {
    // The input method's candidate window goes by the caret; told again only when it moves.
    const Rect px = window_pixels(*out.text_input_rect, input.pixels_per_point);
    if (px != text_input_rect) {
      SDL_Rect r{static_cast<int>(px.min.x), static_cast<int>(px.min.y), static_cast<int>(px.width()),
                 static_cast<int>(px.height())};
      SDL_SetTextInputRect(&r);
      text_input_rect = px;
    }
  }
}

void Window::Impl::apply_commands(const FrameOutput& out) {
  SDL_Window* w = gl->window;
  for (const auto& c : out.commands) {
    switch (c.kind) {
      case WindowCommand::Kind::SetMaximized: c.flag ? SDL_MaximizeWindow(w) : SDL_RestoreWindow(w); break;
      case WindowCommand::Kind::Minimize: SDL_MinimizeWindow(w); break;
      case WindowCommand::Kind::Close: close_pending = true; break;
      case WindowCommand::Kind::SetVisible:
        if (!c.flag) {
          SDL_HideWindow(w);
          break;
        }
        // Showing a window also brings it back from the task bar.
        SDL_ShowWindow(w);
        if ((SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) != 0) SDL_RestoreWindow(w);
        break;
      case WindowCommand::Kind::Focus: SDL_RaiseWindow(w); break;
      case WindowCommand::Kind::RequestAttention: SDL_FlashWindow(w, SDL_FLASH_BRIEFLY); break;
      // Moves and resizes are started by the window system through the hit test.
      case WindowCommand::Kind::StartMove:
      case WindowCommand::Kind::BeginResize:
      case WindowCommand::Kind::CancelClose: break;
    }
  }
}

void Window::Impl::open_urls(const FrameOutput& out) {
  for (const auto& url : out.open_urls) {
    if (url_opener && url_opener(url)) continue;
    if (SDL_OpenURL(url.c_str()) != 0) log::warn(kLog, "couldn't open {}: {}", url, SDL_GetError());
  }
}

void Window::Impl::present(const FrameOutput& out, const std::function<Color()>& clear_color) {
  SDL_Window* w = gl->window;
  CurrentContext current(*ctx);
  const Color c = clear_color ? clear_color() : Color::black();
  const ImGuiIO& io = ImGui::GetIO();
  glViewport(0, 0, static_cast<int>(io.DisplaySize.x * io.DisplayFramebufferScale.x),
             static_cast<int>(io.DisplaySize.y * io.DisplayFramebufferScale.y));
  clear_frame(*gl, c);
  ImGui_ImplOpenGL3_RenderDrawData(out.draw_data);
  SDL_GL_SwapWindow(w);
}

void Window::Impl::close_unless_cancelled(const FrameInput& input, const FrameOutput& out) {
  if (input.window.close_requested && open) {
    // The frame saw the request; a frame that wants to stay open sends CancelClose.
    const bool cancelled = std::any_of(out.commands.begin(), out.commands.end(), [](const WindowCommand& c) {
      return c.kind == WindowCommand::Kind::CancelClose;
    });
    if (!cancelled) open = false;
  }
}

void Window::run(const std::function<void(Context&)>& frame, const std::function<Color()>& clear_color) {
  Context& ctx = *impl_->ctx;
  const Clock& clock = ctx.clock();
  std::optional<double> due = clock();  // on the context's clock; none: no frame asked for
  int first_frame_passes = 0;
  bool settle_input = false;  // a pass not shown read input: the first frame shown counts it
  while (impl_->open) {
    FrameInput input;
    bool pressed_now[2] = {false, false};
    // A Close command becomes the next frame's close request, which that frame may cancel.
    if (std::exchange(impl_->close_pending, false)) {
      input.window.close_requested = true;
      due = clock();
    }
    // Requests made since the last frame ended count as well as its own deadline.
    if (const int ms = frame_wait_ms(due, ctx.repaint_signal()->pending(), clock()); ms != 0) {
      // Waits without taking the event, so the events keep their order below.
      const int wait = impl_->theme_wait_ms(ms, clock());
      const bool woken = wait < 0 ? SDL_WaitEvent(nullptr) == 1 : SDL_WaitEventTimeout(nullptr, wait) == 1;
      // Woken early only to read the theme: a frame only when it changed.
      if (!woken && wait != ms && !impl_->refresh_system_theme(clock())) continue;
    }
    impl_->refresh_system_theme(clock());
    bool read_input = false;
    {
      CurrentContext current(ctx);
      read_input = impl_->take_events(input, pressed_now);
      impl_->measure_frame(input, pressed_now);
    }
    ctx.begin_frame(input);
    frame(ctx);
    FrameOutput out = ctx.end_frame();
    const double ended = clock();
    impl_->chrome = out.chrome;
    impl_->place_candidate_window(out, input);
    impl_->apply_commands(out);
    impl_->open_urls(out);
    // Until a frame has been shown, one that is not what the next will be (it met sizes or
    // characters the atlas lacked, or drew nothing and asked for the next at once, as a frame
    // that changed the fonts does) is drawn again over the rebuilt atlas instead of being shown;
    // a few passes at most, as each can only meet what the last one's layout showed.
    constexpr int kFirstFramePasses = 6;
    const bool drew_nothing = out.draw_data == nullptr || out.draw_data->TotalVtxCount == 0;
    const bool unsettled = ctx.fonts().needs_rebuild() || (drew_nothing && out.repaint_after == 0.0);
    if (impl_->frames_shown == 0 && unsettled && ++first_frame_passes < kFirstFramePasses) {
      settle_input = settle_input || read_input;
      due = clock();
      impl_->close_unless_cancelled(input, out);
      continue;
    }
    read_input = read_input || std::exchange(settle_input, false);
    if (!impl_->shown_frames || impl_->frames_shown < *impl_->shown_frames) impl_->present(out, clear_color);
    if (++impl_->frames_shown == impl_->shown_frames) {
      log::info(kLog, "the window keeps the picture of its frame {}", impl_->frames_shown);
    }
    // One more frame after input: hovering and pressing go by the rectangles of the frame before.
    due = read_input ? std::optional<double>(ended)
                     : out.repaint_after ? std::optional<double>(ended + *out.repaint_after) : std::nullopt;
    impl_->close_unless_cancelled(input, out);
  }
}

// ---------------------------------------------------------------------------------------------

namespace detail {

// Framebuffer objects are OpenGL 3.0, which the driver gives at run time (Windows' opengl32
// exports OpenGL 1.1 alone); asked for while the context is current.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC gen = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bind = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DPROC texture_2d = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC check_status = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC remove = nullptr;

  bool load() {
    gen = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glGenFramebuffers"));
    bind = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    texture_2d = reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(SDL_GL_GetProcAddress("glFramebufferTexture2D"));
    check_status = reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(SDL_GL_GetProcAddress("glCheckFramebufferStatus"));
    remove = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(SDL_GL_GetProcAddress("glDeleteFramebuffers"));
    return gen && bind && texture_2d && check_status && remove;
  }
};

}  // namespace detail

struct OffscreenRenderer::Impl {
  Context* ctx = nullptr;
  std::unique_ptr<detail::GlWindow> gl;
  detail::FramebufferCalls fb;
  int width = 0, height = 0;
  GLuint fbo = 0, texture = 0;
  std::vector<std::uint8_t> pixels;
};

tl::expected<std::unique_ptr<OffscreenRenderer>, std::string> OffscreenRenderer::create(Context& ctx, int width, int height) {
  auto gl = open_gl_window("offscreen", width, height, SDL_WINDOW_HIDDEN);
  if (!gl) return tl::unexpected(gl.error());
  auto impl = std::make_unique<Impl>();
  impl->ctx = &ctx;
  impl->gl = std::move(*gl);
  impl->width = width;
  impl->height = height;
  if (!impl->fb.load()) return tl::unexpected(std::string("the OpenGL driver has no framebuffer objects"));
  const detail::FramebufferCalls& fb = impl->fb;
  glGenTextures(1, &impl->texture);
  glBindTexture(GL_TEXTURE_2D, impl->texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  fb.gen(1, &impl->fbo);
  fb.bind(GL_FRAMEBUFFER, impl->fbo);
  fb.texture_2d(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, impl->texture, 0);
  if (fb.check_status(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return tl::unexpected(std::string("the offscreen framebuffer is incomplete"));
  CurrentContext current(ctx);
  ImGui_ImplOpenGL3_Init("#version 150");
  ImGui_ImplOpenGL3_NewFrame();
  ctx.set_atlas_uploader(upload_fonts);
  ctx.images().set_uploader(upload_image);
  return std::unique_ptr<OffscreenRenderer>(new OffscreenRenderer(std::move(impl)));
}

OffscreenRenderer::OffscreenRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

OffscreenRenderer::~OffscreenRenderer() {
  impl_->ctx->set_atlas_uploader(nullptr);
  impl_->ctx->images().set_uploader(nullptr);
  SDL_GL_MakeCurrent(impl_->gl->window, impl_->gl->gl);
  CurrentContext current(*impl_->ctx);
  ImGui_ImplOpenGL3_Shutdown();
  impl_->fb.remove(1, &impl_->fbo);
  glDeleteTextures(1, &impl_->texture);
}

int OffscreenRenderer::width() const { return impl_->width; }
int OffscreenRenderer::height() const { return impl_->height; }
const std::vector<std::uint8_t>& OffscreenRenderer::pixels() const { return impl_->pixels; }

void OffscreenRenderer::make_current() { SDL_GL_MakeCurrent(impl_->gl->window, impl_->gl->gl); }

void OffscreenRenderer::render(const FrameOutput& frame, Color clear) {
  SDL_GL_MakeCurrent(impl_->gl->window, impl_->gl->gl);
  CurrentContext current(*impl_->ctx);
  impl_->fb.bind(GL_FRAMEBUFFER, impl_->fbo);
  glViewport(0, 0, impl_->width, impl_->height);
  clear_frame(*impl_->gl, clear);
  // The frame's points cover the framebuffer at the frame's own pixels per point.
  if (frame.draw_data) ImGui_ImplOpenGL3_RenderDrawData(frame.draw_data);
  impl_->fb.bind(GL_FRAMEBUFFER, impl_->fbo);
  impl_->pixels.assign(static_cast<std::size_t>(impl_->width) * impl_->height * 4, 0);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, impl_->width, impl_->height, GL_RGBA, GL_UNSIGNED_BYTE, impl_->pixels.data());
  // OpenGL reads bottom row first.
  const std::size_t stride = static_cast<std::size_t>(impl_->width) * 4;
  for (int y = 0; y < impl_->height / 2; ++y)
    std::swap_ranges(impl_->pixels.begin() + static_cast<std::ptrdiff_t>(y * stride),
                     impl_->pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * stride),
                     impl_->pixels.begin() + static_cast<std::ptrdiff_t>((impl_->height - 1 - y) * stride));
  impl_->fb.bind(GL_FRAMEBUFFER, 0);
}

tl::expected<std::vector<std::uint8_t>, std::string> OffscreenRenderer::png_bytes() const {
  if (impl_->pixels.empty()) return tl::unexpected(std::string("nothing rendered yet"));
  std::vector<std::uint8_t> out;
  const auto append = [](void* context, void* data, int size) {
    auto& bytes = *static_cast<std::vector<std::uint8_t>*>(context);
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(size));
    std::memcpy(bytes.data() + at, data, static_cast<std::size_t>(size));
  };
  if (!stbi_write_png_to_func(append, &out, impl_->width, impl_->height, 4, impl_->pixels.data(), impl_->width * 4))
    return tl::unexpected(std::string("couldn't encode the picture as PNG"));
  return out;
}

}  // namespace orvane::ui::gui

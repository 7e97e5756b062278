#pragma once
// The GUI context: one Dear ImGui context plus what the layer adds on top of it: the font
// atlas, the dark and light styles and the theme preference, the frame's input on an injected
// clock, remembered state and eased animations keyed by id, interaction (hover, press, click,
// double-click, drag), repaint requests, the window requests a frame makes, and the recorder
// that tests read to see what a person would see and click.
//
// A Context works without any window: tests hand it FrameInput and read FrameOutput. The
// window shell (window.h) does the same with input from SDL.

#include <any>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <imgui.h>

struct ImGuiWindow;

#include "ui/gui/fonts.h"
#include "ui/gui/geometry.h"
#include "ui/gui/image.h"
#include "ui/gui/style.h"

namespace orvane::ui::gui {

// Seconds on a monotonic clock; tests inject their own.
using Clock = std::function<double()>;
Clock steady_clock();

enum class Key { Escape, Enter, Space, Left, Right, Up, Down, Tab, Plus, Equals, Minus, Num0, M, Backspace, Delete,
                 Home, End, A, C, V, X, Y, Z, Other };

struct KeyPress {
  Key key = Key::Other;
  bool ctrl = false, shift = false, alt = false, command = false;
  bool operator==(const KeyPress&) const = default;
};

// The raw events of a frame, in the order the window system delivered them.
enum class WheelUnit { Point, Line, Page };
enum class TouchPhase { Start, Move, End, Cancel };
struct Modifiers {
  bool ctrl = false, shift = false, alt = false, command = false;
  bool operator==(const Modifiers&) const = default;
};
struct WheelEvent {
  WheelUnit unit = WheelUnit::Line;
  ImVec2 delta{0, 0};
  TouchPhase phase = TouchPhase::Move;
  Modifiers modifiers;
  bool operator==(const WheelEvent& o) const {
    return unit == o.unit && delta.x == o.delta.x && delta.y == o.delta.y && phase == o.phase && modifiers == o.modifiers;
  }
};
struct TextEvent {
  std::string text;
  bool operator==(const TextEvent&) const = default;
};
// The text an input method is composing (SDL's text editing): shown at the caret until it is
// committed as a TextEvent; an empty text ends the composition. `cursor` and `length` count
// code points of the text.
struct CompositionEvent {
  std::string text;
  int cursor = 0, length = 0;
  bool operator==(const CompositionEvent&) const = default;
};
struct PointerEvent {
  ImVec2 pos{0, 0};
  bool operator==(const PointerEvent& o) const { return pos.x == o.pos.x && pos.y == o.pos.y; }
};
// A button of the pointer went down or up, where the pointer was then: a slow frame may find
// the pointer already elsewhere.
enum class PointerButton { Primary, Secondary };
struct ButtonEvent {
  PointerButton button = PointerButton::Primary;
  bool down = true;
  ImVec2 pos{0, 0};
  bool operator==(const ButtonEvent& o) const {
    return button == o.button && down == o.down && pos.x == o.pos.x && pos.y == o.pos.y;
  }
};
using RawEvent = std::variant<WheelEvent, KeyPress, TextEvent, PointerEvent, CompositionEvent, ButtonEvent>;

// What the window reports about itself for this frame.
struct WindowState {
  std::optional<bool> maximized;   // none: not reported
  std::optional<bool> fullscreen;
  bool close_requested = false;
  bool focused = true;
};

struct FrameInput {
  ImVec2 screen_size{1120, 760};  // points
  // The window's pixels per point (1.5 at 150 %): text is rasterized for it.
  float pixels_per_point = 1.0f;
  std::optional<ImVec2> pointer;  // none: outside the window
  bool primary_down = false;
  bool secondary_down = false;
  ImVec2 scroll{0, 0};
  float zoom_delta = 1.0f;  // Ctrl+wheel or pinch ratio of this frame
  std::vector<KeyPress> keys;
  std::vector<RawEvent> events;     // ordered; wheel events here scroll (in points after the hook)
  std::optional<Rect> screen_rect;  // none: the previous frame's
  std::optional<bool> system_dark;  // the window system's theme; none when it reports none
  WindowState window;
};

enum class CursorIcon { Default, PointingHand, Text, ResizeNorthWest, ResizeNorthEast, ResizeSouthWest,
                        ResizeSouthEast, ResizeNorth, ResizeSouth, ResizeEast, ResizeWest, Move };

enum class ResizeDirection { North, South, East, West, NorthWest, NorthEast, SouthWest, SouthEast };

// Requests to the window shell.
struct WindowCommand {
  enum class Kind { StartMove, BeginResize, SetMaximized, Minimize, Close, CancelClose, SetVisible, Focus,
                    RequestAttention };
  Kind kind;
  bool flag = false;
  ResizeDirection direction = ResizeDirection::South;
  bool operator==(const WindowCommand&) const = default;
};

// What every widget of the layer tells the recorder (and the accessibility layer).
enum class Role { Label, Button, Link, Image, ProgressIndicator, Checkbox, Area, Panel, Tooltip, ComboBox, TextField,
                  Menu, MenuItem, Spinner, Other };
std::string_view role_name(Role role);

struct RecordedWidget {
  Role role = Role::Other;
  std::string label;
  Rect rect;
  bool enabled = true;
  std::string id;  // the id source given by the widget, when it has one
  std::optional<bool> checked;  // check boxes and menu rows; none for widgets without the state
};

// Rectangles the window shell's hit test treats as our own title bar (move) and the zones
// where a press starts a native resize, declared by the frame.
struct ChromeRegions {
  std::vector<Rect> drag;           // the window moves when pressed here...
  std::vector<Rect> drag_excluded;  // ...except here (buttons on the bar)
  bool resize_zones = false;        // the frame draws its own border with resize zones
};

struct FrameOutput {
  ImDrawData* draw_data = nullptr;
  std::optional<double> repaint_after;  // seconds; 0 = right away
  std::vector<WindowCommand> commands;
  std::vector<std::string> open_urls;
  CursorIcon cursor = CursorIcon::Default;
  std::vector<RecordedWidget> widgets;
  ChromeRegions chrome;
  std::optional<Rect> text_input_rect;  // the caret being typed at, for the input method's window
};

// Thread-safe repaint requests: any thread may ask; the owner of the loop reads the earliest
// deadline. A callback (the shell's waker) hears every request with its delay.
class RepaintSignal {
 public:
  explicit RepaintSignal(Clock clock);
  void request(double after_seconds = 0);
  // Seconds from now until the earliest request, or none.
  std::optional<double> pending() const;
  void clear();
  void set_callback(std::function<void(double)> callback);

 private:
  Clock clock_;
  mutable std::mutex mutex_;
  std::optional<double> deadline_;
  std::function<void(double)> callback_;
};

enum class Sense { Hover, Click, Drag, ClickAndDrag };

struct Response {
  ImGuiID id = 0;
  Rect rect;
  bool enabled = true;
  bool contains_pointer = false;  // the pointer is over the rect and nothing covers the area
  bool hovered = false;           // and no later click-sensing widget takes the pointer
  bool pressed = false;           // held down on this widget
  bool clicked = false;           // released over it after a press on it
  bool double_clicked = false;
  bool drag_started = false, dragged = false, drag_stopped = false;
  ImVec2 drag_delta{0, 0};
};

class Context {
 public:
  explicit Context(Clock clock = steady_clock());
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  FontAtlas& fonts() { return *fonts_; }
  ImageCache& images() { return images_; }
  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }
  const Clock& clock() const { return clock_; }

  // Frames. begin_frame rebuilds the font atlas when needed (fonts_changed() tells the
  // renderer to upload it again) and starts a Dear ImGui frame.
  void begin_frame(const FrameInput& input);
  FrameOutput end_frame();
  bool fonts_changed() const { return fonts_changed_; }
  // Called after the atlas was rebuilt and before the frame draws with it (the renderer
  // uploads the texture there).
  void set_atlas_uploader(std::function<void()> upload) { upload_atlas_ = std::move(upload); }
  const FrameInput& input() const { return input_; }

  // Runs on the frame's raw input before anything reads it.
  void set_raw_input_hook(std::function<void(FrameInput&)> hook) { raw_input_hook_ = std::move(hook); }
  // Points per wheel line.
  float line_scroll_speed() const { return line_scroll_speed_; }
  // The screen rectangle of the last frame begun.
  Rect screen_rect() const { return screen_rect_; }
  // The window's pixels per point, as this frame's input gave it.
  float pixels_per_point() const { return input_.pixels_per_point; }
  // Points to pixels of the whole window; the shell scales its input and output by it.
  float zoom_factor() const { return zoom_factor_; }
  void set_zoom_factor(float factor) { zoom_factor_ = factor; }
  // A release of the primary button completed a click on some widget this frame.
  bool click_completed() const { return click_id_ != 0; }
  double time() const { return time_; }

  // Styles and the theme. The effective theme follows the preference; with System it is the
  // window system's theme, or the fallback theme when the system reports none.
  void set_style(bool dark, Style style);
  const Style& style_of(bool dark) const { return dark ? dark_style_ : light_style_; }
  void set_theme_preference(ThemePreference p) { preference_ = p; }
  void set_fallback_dark(bool dark) { fallback_dark_ = dark; }
  bool effective_dark() const;
  const Style& style() const { return style_of(effective_dark()); }

  // Remembered state keyed by id (lives until the Context ends or it is removed).
  template <typename T>
  T& state(ImGuiID id, T initial = T{}) {
    auto [it, fresh] = memory_.try_emplace(id, std::move(initial));
    return *std::any_cast<T>(&it->second);
  }

  // Eased animation of a bool keyed by id: the linear progress moves toward the target over
  // `duration` seconds of input time (at once when the duration is 0), shaped by `ease`. While
  // it moves, a repaint is requested.
  float animate_bool(ImGuiID id, bool target, float duration, float (*ease)(float) = nullptr);

  // Interaction with a rectangle in the current area.
  Response interact(const Rect& rect, const Rect& clip, ImGuiID id, Sense sense, bool enabled);

  // Output of the frame.
  void request_repaint(double after_seconds = 0);
  void send(WindowCommand command) { output_.commands.push_back(command); }
  void open_url(std::string url) { output_.open_urls.push_back(std::move(url)); }
  void set_cursor(CursorIcon icon) { output_.cursor = icon; }
  ChromeRegions& chrome() { return output_.chrome; }

  // Keys of this frame; consume removes them so nothing later in the frame sees them.
  bool key_pressed(Key key) const;
  bool consume_key(Key key, bool ctrl = false);
  // The key pressed with the Mac Command modifier.
  bool consume_command_key(Key key);

  void record(Role role, std::string label, const Rect& rect, bool enabled, std::string id = {},
              std::optional<bool> checked = std::nullopt);

  // Areas: each frame every area registers its rectangle and layer order, so the next frame
  // knows which one is on top at the pointer.
  enum class Layer { Background = 0, Middle = 1, Foreground = 2, Tooltip = 3 };
  int register_area(ImGuiID id, const Rect& rect, Layer layer, ImGuiWindow* window = nullptr);
  bool area_on_top_at_pointer(int area_index) const;
  int current_area() const { return current_area_; }
  void set_current_area(int index) { current_area_ = index; }
  // A hover text for the widget under the pointer, drawn over everything at the end of the
  // frame, unless an area shown later in the frame covers the pointer above the widget's own
  // (a lightbox or a dialog the same click opened): nothing under it is under the pointer.
  void show_tooltip(std::string text);

  // What the frame has registered so far. A host that learns where it belongs only from the
  // size its content took moves everything registered since a mark (areas with what their
  // windows drew, hits, recorded widgets) in the same frame.
  struct Mark {
    std::size_t areas = 0, hits = 0, widgets = 0;
  };
  Mark mark() const { return {areas_.size(), hits_.size(), output_.widgets.size()}; }
  void move_since(const Mark& mark, ImVec2 delta);
  void set_area_rect(int index, const Rect& rect);

  // Keyboard focus: the widget that takes text and editing keys (0: none).
  // A focus or popup whose widget was not drawn in a frame ends with that frame.
  ImGuiID focused() const { return focus_id_; }
  void set_focus(ImGuiID id) { focus_id_ = id, focus_drawn_ = true; }
  void keep_focus() { focus_drawn_ = true; }
  // One popup is open at a time; opening another closes the first.
  bool popup_open(ImGuiID id) const { return popup_id_ != 0 && popup_id_ == id; }
  bool any_popup_open() const { return popup_id_ != 0; }
  void open_popup(ImGuiID id) { popup_id_ = id, popup_drawn_ = true; }
  void keep_popup() { popup_drawn_ = true; }
  void close_popup() { popup_id_ = 0; }
  // The primary button went down in this frame.
  bool primary_pressed() const { return pressed_now_; }
  // Where the primary button went down, while primary_pressed(): the pointer may be elsewhere
  // by the time a slow frame sees the press.
  ImVec2 press_position() const { return press_pos_; }
  // A text event of this frame not yet taken; take_text removes them all.
  std::string take_text();
  // For the widget with the keyboard focus: the frame's texts, compositions and the key presses
  // `wants` accepts, in the order they came, taken out of the frame's input. A key that something
  // drawn before consumed is not among them; keys given without their event come last.
  std::vector<RawEvent> take_typing(const std::function<bool(const KeyPress&)>& wants);
  // Where the caret of the field being edited is this frame, in points.
  void set_text_input_rect(const Rect& caret) { output_.text_input_rect = caret; }
  // The clipboard: the system's once the window shell hands it over, else this context's own.
  void set_clipboard(std::function<std::string()> read, std::function<void(const std::string&)> write) {
    clipboard_read_ = std::move(read), clipboard_write_ = std::move(write);
  }
  std::string clipboard_text() const { return clipboard_read_ ? clipboard_read_() : clipboard_; }
  void set_clipboard_text(const std::string& text) {
    if (clipboard_write_) clipboard_write_(text);
    else clipboard_ = text;
  }
  // The part of the screen the panels shown so far have left over.
  Rect& free_screen() { return free_screen_; }

 private:
  struct Hit {
    ImGuiID id;
    Rect rect;
    int area;
    Sense sense;
  };
  struct AreaRecord {
    ImGuiID id;
    Rect rect;
    Layer layer;
    int order;
    ImGuiWindow* window;
  };
  void draw_tooltip();
  bool covered_at_pointer(int area) const;
  // The area on top at a point (its index in the previous frame's areas, -1: none), and the
  // click-sensing widget on top there, from the previous frame's rectangles.
  int top_area_at(ImVec2 p) const;
  ImGuiID click_target_at(ImVec2 p) const;

  Clock clock_;
  ImGuiContext* imgui_ = nullptr;
  std::unique_ptr<FontAtlas> fonts_;
  std::shared_ptr<RepaintSignal> repaint_;
  Style dark_style_, light_style_;
  ThemePreference preference_ = ThemePreference::System;
  bool fallback_dark_ = true;
  std::map<ImGuiID, std::any> memory_;

  FrameInput input_;
  FrameOutput output_;
  bool in_frame_ = false, fonts_changed_ = false;
  double time_ = 0, delta_ = 0, last_time_ = -1;

  // Interaction state carried between frames.
  std::vector<Hit> hits_, last_hits_;
  std::vector<AreaRecord> areas_, last_areas_;
  int current_area_ = -1;
  ImGuiID top_click_id_ = 0;
  ImGuiID top_area_id_ = 0;
  bool has_top_area_ = false;
  bool was_down_ = false, down_now_ = false;
  ImGuiID pressed_id_ = 0;
  ImVec2 press_pos_{0, 0};
  std::optional<ImVec2> release_pos_;  // where the primary button last went up, until that release is judged
  bool dragging_ = false;
  bool drag_started_now_ = false;
  bool released_now_ = false;
  bool pressed_now_ = false;
  ImGuiID last_click_id_ = 0;
  double last_click_time_ = -10;
  ImVec2 last_click_pos_{0, 0};
  ImGuiID double_click_id_ = 0;
  ImGuiID click_id_ = 0;
  std::optional<std::string> tooltip_;
  int tooltip_area_ = -1;
  Rect free_screen_;
  std::function<void()> upload_atlas_;
  std::function<void(FrameInput&)> raw_input_hook_;
  ImageCache images_;
  float line_scroll_speed_ = 40;
  float zoom_factor_ = 1;
  Rect screen_rect_;
  ImGuiID focus_id_ = 0;
  ImGuiID popup_id_ = 0;
  bool focus_drawn_ = false, popup_drawn_ = false;
  std::string clipboard_;
  std::function<std::string()> clipboard_read_;
  std::function<void(const std::string&)> clipboard_write_;
};

// Ids: a seed combined with a text, or with a pair of texts, as Dear ImGui hashes them.
ImGuiID make_id(ImGuiID seed, std::string_view text);
ImGuiID make_id(ImGuiID seed, std::string_view a, std::string_view b);

// Easing curves over 0..1.
float ease_out_cubic(float x);  // (x - 1)^3 + 1

}  // namespace orvane::ui::gui

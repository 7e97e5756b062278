/*
 * Runs the frame cycle around Dear ImGui and decides itself which widget is hovered, pressed,
 * dragged or clicked. begin_frame takes the input, starts the ImGui frame and resolves presses and
 * clicks against the rectangles of the previous frame. Widgets then call register_area and
 * interact, which record this frame's rectangles and report the results by id. end_frame draws the
 * tooltip, orders the windows, renders, and turns the records into the previous frame's. Hit
 * testing is therefore one frame behind the layout, and a widget must keep its id from frame to
 * frame.
 */
#include "ui/gui/context.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include <imgui_internal.h>

#include "ui/gui/paint.h"
#include "ui/gui/text.h"

namespace orvane::ui::gui {

Clock steady_clock() {
  return [] {
    using namespace std::chrono;
    // Before :: only types and namespaces are looked up, so this is the std::chrono clock and not
    // the enclosing function. The result is in seconds, and only differences between two readings
    // mean anything.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  };
}

std::string_view role_name(Role role) {
  switch (role) {
    case Role::Label: return "label";
    case Role::Button: return "button";
    case Role::Link: return "link";
    case Role::Image: return "image";
    case Role::ProgressIndicator: return "progress";
    case Role::Checkbox: return "checkbox";
    case Role::Area: return "area";
    case Role::Panel: return "panel";
    case Role::Tooltip: return "tooltip";
    case Role::ComboBox: return "combo";
    case Role::TextField: return "text-field";
    case Role::Menu: return "menu";
    case Role::MenuItem: return "menu-item";
    case Role::Spinner: return "spinner";
    case Role::Other: return "other";
  }
  // Reached only by a value outside the enumeration; the switch has no default, so compilers can
  // warn about a role that was not added.
  return "other";
}

float ease_out_cubic(float x) {
  const float t = x - 1.0f;
  // Fast at first, then slowing: 0 gives 0, 0.5 gives 0.875 and 1 gives 1.
  return t * t * t + 1.0f;
}

ImGuiID make_id(ImGuiID seed, std::string_view text) {
  return ImHashStr(text.data(), text.size(), seed);
}
ImGuiID make_id(ImGuiID seed, std::string_view a, std::string_view b) { return make_id(make_id(seed, a), b); }

// ---------------------------------------------------------------------------------------------

RepaintSignal::RepaintSignal(Clock clock) : clock_(std::move(clock)) {}

void RepaintSignal::request(double after) {
  // Written as a negation so that NaN, like a negative delay, becomes 0.
  if (!(after >= 0)) after = 0;
  std::function<void(double)> callback;
  {
    std::lock_guard lock(mutex_);
    const double at = clock_() + after;
    // The earliest wish wins: at time 10 a request for 2 sets 12, one for 0.5 moves it to 10.5,
    // and one for 5 changes nothing.
    if (!deadline_ || at < *deadline_) deadline_ = at;
    callback = callback_;
  }
  // Called from a copy after the lock is released, so the callback may use this signal itself
  // without deadlocking. It hears of each request, even one that leaves the deadline as it was.
  if (callback) callback(after);
}

std::optional<double> RepaintSignal::pending() const {
  std::lock_guard lock(mutex_);
  if (!deadline_) return std::nullopt;
  // An overdue deadline reads as 0, while no deadline at all is nullopt.
  return std::max(0.0, *deadline_ - clock_());
}

void RepaintSignal::clear() {
  std::lock_guard lock(mutex_);
  deadline_.reset();
}

void RepaintSignal::set_callback(std::function<void(double)> callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

// ---------------------------------------------------------------------------------------------

Context::Context(Clock clock) : clock_(std::move(clock)) {
  // Put back at the end, so creating a second Context does not take over from one in use. With
  // none before, the new one stays current.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  // Null names keep ImGui from writing its window settings and its log to disk.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  fonts_ = std::make_unique<FontAtlas>(io.Fonts);
  repaint_ = std::make_shared<RepaintSignal>(clock_);
  dark_style_ = Style::default_dark();
  light_style_ = Style::default_light();
  if (previous) ImGui::SetCurrentContext(previous);
}

Context::~Context() {
  // A Context destroyed in the middle of a frame closes that frame first; its output is dropped.
  if (in_frame_) {
    ImGui::SetCurrentContext(imgui_);
    ImGui::EndFrame();
  }
  ImGui::DestroyContext(imgui_);
}

void Context::set_style(bool dark, Style style) { (dark ? dark_style_ : light_style_) = std::move(style); }

bool Context::effective_dark() const {
  switch (preference_) {
    case ThemePreference::Dark: return true;
    case ThemePreference::Light: return false;
    case ThemePreference::System: return input_.system_dark.value_or(fallback_dark_);
  }
  return fallback_dark_;
}

void Context::begin_frame(const FrameInput& input) {
  ImGui::SetCurrentContext(imgui_);
  input_ = input;
  // Runs before any of the input is read, so the whole frame sees the same input.
  if (raw_input_hook_) raw_input_hook_(input_);
  output_ = FrameOutput{};
  time_ = clock_();
  // The first frame has no predecessor and counts as a sixtieth of a second; a clock that steps
  // back counts as no time.
  delta_ = last_time_ < 0 ? 1.0 / 60.0 : std::max(0.0, time_ - last_time_);
  last_time_ = time_;
  fonts_->set_pixels_per_point(input_.pixels_per_point);
  // The scale must be set before the rebuild, and the atlas must be built and uploaded before
  // NewFrame uses it.
  fonts_changed_ = fonts_->rebuild_if_needed();
  if (fonts_changed_ && upload_atlas_) upload_atlas_();

  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = input_.screen_size;
  io.DisplayFramebufferScale = ImVec2(input_.pixels_per_point, input_.pixels_per_point);
  // ImGui requires a positive step, so two frames at one instant report 0.0001 here while delta_
  // stays 0.
  io.DeltaTime = static_cast<float>(std::max(delta_, 1e-4));
  io.MousePos = input_.pointer ? *input_.pointer : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = input_.primary_down;
  io.MouseDown[1] = input_.secondary_down;
  // Wheel events of the list arrive in their units; the toolkit takes lines.
  ImVec2 wheel = input_.scroll;
  const float page = input_.screen_rect ? input_.screen_rect->height() : input_.screen_size.y;
  for (const RawEvent& e : input_.events) {
    const auto* w = std::get_if<WheelEvent>(&e);
    if (!w || w->phase != TouchPhase::Move) continue;
    // With a line_scroll_speed_ of 40 and a page 800 high, one page is 20 lines, and 80 in the
    // remaining unit is 2 lines.
    const float to_lines = w->unit == WheelUnit::Line ? 1.0f
                           : w->unit == WheelUnit::Page ? page / line_scroll_speed_
                                                         : 1.0f / line_scroll_speed_;
    wheel.x += w->delta.x * to_lines;
    wheel.y += w->delta.y * to_lines;
  }
  io.MouseWheel = wheel.y;
  io.MouseWheelH = wheel.x;
  apply_to_imgui(style(), ImGui::GetStyle());
  ImGui::NewFrame();
  in_frame_ = true;
  free_screen_ = Rect{ImVec2(0, 0), input_.screen_size};
  screen_rect_ = input_.screen_rect ? *input_.screen_rect : free_screen_;

  // Which area and which click-sensing widget are on top at the pointer, from the
  // rectangles of the previous frame.
  has_top_area_ = false;
  top_click_id_ = 0;
  if (input_.pointer) {
    const ImVec2 p = *input_.pointer;
    if (const int top = top_area_at(p); top >= 0) {
      has_top_area_ = true;
      top_area_id_ = last_areas_[static_cast<std::size_t>(top)].id;
    }
    top_click_id_ = click_target_at(p);
  }

  // A click is the press and the release on one widget, each judged where the button moved:
  // on a slow frame the pointer may already be elsewhere, and a press and release that came
  // in one frame are seen as a press now and a release the next.
  std::optional<ImVec2> press_event;
  // Leaves the last press and the release that came after it; a new press discards an older
  // release.
  for (const RawEvent& e : input_.events) {
    const auto* b = std::get_if<ButtonEvent>(&e);
    if (!b || b->button != PointerButton::Primary) continue;
    if (b->down) {
      press_event = b->pos;
      release_pos_.reset();
    } else {
      release_pos_ = b->pos;
    }
  }
  const bool down = input_.primary_down && (input_.pointer.has_value() || press_event.has_value());
  down_now_ = down;
  pressed_now_ = down && !was_down_;
  // Judged by the button alone: a pointer that leaves with the button held makes down false, but
  // that is not a release.
  released_now_ = !input_.primary_down && was_down_;
  drag_started_now_ = false;
  double_click_id_ = 0;
  if (pressed_now_) {
    press_pos_ = press_event.value_or(input_.pointer.value_or(ImVec2(0, 0)));
    pressed_id_ = press_event ? click_target_at(press_pos_) : top_click_id_;
    dragging_ = false;
  }
  // A button already up again in this frame moved as far as its release, wherever the pointer went on.
  const std::optional<ImVec2> held_at = release_pos_ ? release_pos_ : input_.pointer;
  if (pressed_id_ && down && !dragging_ && held_at) {
    const float dx = held_at->x - press_pos_.x, dy = held_at->y - press_pos_.y;
    // Squared distances avoid a root. A move of 4 and 4 gives 32 and is still a click; 5 and 4
    // gives 41, above 36, and starts a drag.
    if (dx * dx + dy * dy > 6.0f * 6.0f) dragging_ = drag_started_now_ = true;
  }
  click_id_ = 0;
  const std::optional<ImVec2> released_at = release_pos_ ? release_pos_ : input_.pointer;
  if (released_now_ && pressed_id_ && !dragging_ && released_at) {
    // The drag test above needs the button down, so a move that first shows up together with the
    // release is measured here.
    const float mx = released_at->x - press_pos_.x, my = released_at->y - press_pos_.y;
    const bool moved_off = mx * mx + my * my > 6.0f * 6.0f;  // a drag that ended in one frame
    // Pressing on one widget and releasing on another clicks neither.
    if (!moved_off && click_target_at(*released_at) == pressed_id_) click_id_ = pressed_id_;
  }
  if (click_id_) {
    const ImVec2 at = *released_at;
    const float dx = at.x - last_click_pos_.x, dy = at.y - last_click_pos_.y;
    if (last_click_id_ == click_id_ && time_ - last_click_time_ <= 0.3 && dx * dx + dy * dy <= 36.0f) {
      double_click_id_ = click_id_;
      // Cleared so that a third click starts a new pair: clicks at 0, 0.2 and 0.4 seconds give one
      // double click, at 0.2.
      last_click_id_ = 0;
    } else {
      last_click_id_ = click_id_;
      last_click_time_ = time_;
      last_click_pos_ = at;
    }
  }
  // A release that came in the same frame as its press is kept until the frame that judges it.
  if (released_now_) release_pos_.reset();
}

int Context::top_area_at(ImVec2 p) const {
  int top = -1;
  for (std::size_t i = 0; i < last_areas_.size(); ++i) {
    const auto& a = last_areas_[i];
    if (!a.rect.contains(p)) continue;
    const auto* shown = top < 0 ? nullptr : &last_areas_[static_cast<std::size_t>(top)];
    // The higher layer wins, and within one layer the area shown later. The result indexes
    // last_areas_, or is -1 when no area holds the point.
    if (!shown || static_cast<int>(a.layer) > static_cast<int>(shown->layer) ||
        (a.layer == shown->layer && a.order > shown->order))
      top = static_cast<int>(i);
  }
  return top;
}

ImGuiID Context::click_target_at(ImVec2 p) const {
  const int top_index = top_area_at(p);
  ImGuiID id = 0;
  for (const auto& h : last_hits_) {
    // interact records disabled widgets with Sense::Hover, so they are passed over here and cannot
    // take a click.
    if (h.sense == Sense::Hover || !h.rect.contains(p)) continue;
    // Widgets of an area count only if that area is on top at the point; those outside any area,
    // with a negative index, are not held back by this test.
    if (h.area >= 0 && h.area != top_index) continue;
    id = h.id;  // the last one registered is drawn on top
  }
  return id;
}

int Context::register_area(ImGuiID id, const Rect& rect, Layer layer, ImGuiWindow* window) {
  // The index is good for this frame only, and the order equals it. Comparisons across frames go
  // by id.
  areas_.push_back({id, rect, layer, static_cast<int>(areas_.size()), window});
  return static_cast<int>(areas_.size()) - 1;
}

bool Context::area_on_top_at_pointer(int index) const {
  // Code that runs outside an area has index -1 and is treated as uncovered.
  if (index < 0 || index >= static_cast<int>(areas_.size())) return true;
  if (!has_top_area_) {
    // Nothing was under the pointer last frame: only a new area can be on top.
    return std::none_of(last_areas_.begin(), last_areas_.end(),
                        [&](const AreaRecord& a) { return a.id == areas_[index].id; });
  }
  return areas_[index].id == top_area_id_;
}

Response Context::interact(const Rect& rect, const Rect& clip, ImGuiID id, Sense sense, bool enabled) {
  Response r;
  r.id = id;
  r.rect = rect;
  r.enabled = enabled;
  const Rect visible = rect.intersect(clip);
  // Recorded on each call, whatever the pointer does, since the next frame finds its click target
  // in this list. Only the part inside the clip can be hit.
  hits_.push_back({id, visible, current_area_, enabled ? sense : Sense::Hover});
  r.contains_pointer = input_.pointer && visible.contains(*input_.pointer) && area_on_top_at_pointer(current_area_);
  if (!r.contains_pointer) {
    // A drag goes on when the pointer leaves the widget.
  } else if (sense == Sense::Hover || !enabled) {
    // While one widget is held, others do not light up. The frame of the press itself is exempt,
    // as was_down_ is still false.
    r.hovered = pressed_id_ == 0 || pressed_id_ == id || !was_down_;
  } else {
    // Of overlapping widgets only the click target is hovered. That target comes from the previous
    // frame, so a new widget can be hovered one frame after it appears at the earliest.
    r.hovered = top_click_id_ == id && (pressed_id_ == 0 || pressed_id_ == id || !was_down_);
  }
  if (!enabled || sense == Sense::Hover) return r;
  const bool clicks = sense == Sense::Click || sense == Sense::ClickAndDrag;
  const bool drags = sense == Sense::Drag || sense == Sense::ClickAndDrag;
  if (pressed_id_ == id) {
    r.pressed = input_.primary_down;
    if (drags && dragging_) {
      r.drag_started = drag_started_now_;
      r.dragged = input_.primary_down;
      r.drag_stopped = released_now_;
      // The whole way from the press, not the step since the last frame.
      if (input_.pointer) r.drag_delta = ImVec2(input_.pointer->x - press_pos_.x, input_.pointer->y - press_pos_.y);
    }
  }
  if (clicks) {
    // Already decided in begin_frame; a widget that does not call interact with its id in this
    // frame misses the click.
    r.clicked = click_id_ == id;
    r.double_clicked = double_click_id_ == id;
  }
  return r;
}

float Context::animate_bool(ImGuiID id, bool target, float duration, float (*ease)(float)) {
  struct Anim {
    float progress;
    double last;
  };
  const float goal = target ? 1.0f : 0.0f;
  // The first call for an id starts at the goal, so a widget that has just appeared does not
  // animate in.
  auto [it, fresh] = memory_.try_emplace(id, Anim{goal, time_});
  Anim* a = std::any_cast<Anim>(&it->second);
  // The entry for this id may hold another type; it is then replaced.
  if (!a) {
    it->second = Anim{goal, time_};
    a = std::any_cast<Anim>(&it->second);
  }
  const double dt = std::max(0.0, time_ - a->last);
  a->last = time_;
  if (!(duration > 0)) {
    a->progress = goal;
  } else {
    const float step = static_cast<float>(dt / duration);
    // With a duration of 0.2 and frames 0.05 apart a step is 0.25, so the full way takes four
    // frames. A target that flips halfway turns back from where it is.
    a->progress = goal > a->progress ? std::min(goal, a->progress + step) : std::max(goal, a->progress - step);
  }
  // The exact comparison is sound because min and max land on the goal itself; at the goal the
  // repaints stop.
  if (a->progress != goal) request_repaint(0);
  // Only the returned value is eased; the stored progress stays linear.
  return ease ? ease(a->progress) : a->progress;
}

void Context::request_repaint(double after) { repaint_->request(after); }

bool Context::key_pressed(Key key) const {
  return std::any_of(input_.keys.begin(), input_.keys.end(), [&](const KeyPress& k) { return k.key == key; });
}

bool Context::consume_key(Key key, bool ctrl) {
  auto it = std::find_if(input_.keys.begin(), input_.keys.end(),
                         [&](const KeyPress& k) { return k.key == key && k.ctrl == ctrl; });
  if (it == input_.keys.end()) return false;
  // Removes one press, so a second equal one in the frame is still there. Its copy in events
  // stays, and take_typing recognises a used press by that difference.
  input_.keys.erase(it);
  return true;
}

bool Context::consume_command_key(Key key) {
  auto it = std::find_if(input_.keys.begin(), input_.keys.end(),
                         [&](const KeyPress& k) { return k.key == key && k.command; });
  if (it == input_.keys.end()) return false;
  input_.keys.erase(it);
  return true;
}

void Context::record(Role role, std::string label, const Rect& rect, bool enabled, std::string id,
                     std::optional<bool> checked) {
  output_.widgets.push_back({role, std::move(label), rect, enabled, std::move(id), checked});
}

std::string Context::take_text() {
  std::string out;
  auto& events = input_.events;
  for (auto it = events.begin(); it != events.end();) {
    if (const auto* t = std::get_if<TextEvent>(&*it)) {
      out += t->text;
      // Taken out as it is read, so the first caller gets the text and a later one in the same
      // frame gets none.
      it = events.erase(it);
    } else {
      ++it;
    }
  }
  return out;
}

std::vector<RawEvent> Context::take_typing(const std::function<bool(const KeyPress&)>& wants) {
  std::vector<RawEvent> out;
  // Pairs events with entries of keys one to one. If one of two equal presses was consumed, the
  // first event finds the remaining entry and the second finds none, so it is neither returned nor
  // removed.
  std::vector<bool> matched(input_.keys.size(), false);
  auto& events = input_.events;
  for (auto it = events.begin(); it != events.end();) {
    if (std::holds_alternative<TextEvent>(*it) || std::holds_alternative<CompositionEvent>(*it)) {
      out.push_back(std::move(*it));
      it = events.erase(it);
      continue;
    }
    if (const auto* k = std::get_if<KeyPress>(&*it)) {
      std::size_t j = 0;
      while (j < input_.keys.size() && (matched[j] || !(input_.keys[j] == *k))) ++j;
      if (j < input_.keys.size()) {
        matched[j] = true;
        // wants can be asked several times about one press, so it must give the same answer each
        // time.
        if (wants(*k)) {
          out.push_back(*k);
          it = events.erase(it);
          continue;
        }
      }
    }
    ++it;
  }
  // Presses in keys that have no event have no known place among the text, so they go last.
  for (std::size_t j = 0; j < input_.keys.size(); ++j)
    if (!matched[j] && wants(input_.keys[j])) out.push_back(input_.keys[j]);
  // Removed from keys as well, so that key_pressed and consume_key no longer see what was typed.
  std::erase_if(input_.keys, [&](const KeyPress& k) { return wants(k); });
  return out;
}

void Context::show_tooltip(std::string text) {
  tooltip_ = std::move(text);
  // Remembered for end_frame, where the tooltip is drawn and the current area is no longer the one
  // that asked.
  tooltip_area_ = current_area_;
}

// Whether an area of this frame lies over the given one at the pointer: one on a higher
// layer, or on the same layer and shown after it.
bool Context::covered_at_pointer(int area) const {
  if (area < 0 || area >= static_cast<int>(areas_.size()) || !input_.pointer) return false;
  const AreaRecord& own = areas_[static_cast<std::size_t>(area)];
  return std::any_of(areas_.begin(), areas_.end(), [&](const AreaRecord& a) {
    return a.order != own.order && a.rect.contains(*input_.pointer) &&
           (a.layer > own.layer || (a.layer == own.layer && a.order > own.order));
  });
}

void Context::draw_tooltip() {
  // Both ways out forget the text, so a tooltip has to be asked for again in each frame it should
  // show.
  if (!tooltip_ || !input_.pointer || covered_at_pointer(tooltip_area_)) {
    tooltip_.reset();
    return;
  }
  const Style& st = style();
  const Visuals& v = st.visuals;
  TextFormat fmt{st.text_style(TextStyle::Body), v.text_override, 0};
  TextOptions opts;
  opts.wrap_width = 500;
  const Galley g = layout_text(*this, *tooltip_, fmt, opts);
  const float m = st.spacing.menu_margin + 2;
  ImVec2 pos(input_.pointer->x + 16, input_.pointer->y + 16);
  const ImVec2 size(g.size.x + 2 * m, g.size.y + 2 * m);
  // Pushed back inside the screen: at width 800, a tooltip 200 wide with the pointer at 700 moves
  // from 716 to 600. One wider than the screen starts at 0.
  pos.x = std::max(0.0f, std::min(pos.x, input_.screen_size.x - size.x));
  pos.y = std::max(0.0f, std::min(pos.y, input_.screen_size.y - size.y));
  const Rect r = Rect::from_min_size(pos, size);
  // The foreground list is drawn over all windows, so the tooltip needs no area of its own.
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  paint_shadow(dl, r, v.popup_shadow, v.menu_rounding);
  paint_rect(dl, r, v.window_fill, v.menu_rounding);
  paint_outline_inside(dl, r, v.window_outline, v.menu_rounding);
  paint_galley(dl, ImVec2(pos.x + m, pos.y + m), g);
  record(Role::Tooltip, *tooltip_, r, true);
  tooltip_.reset();
}

namespace {

// Moves what a window and its child windows drew, and their rectangles for the next frame's
// hover. A clip rectangle holding the whole display is a window's outer one and stays.
void move_window(ImGuiWindow* w, ImVec2 d, const ImVec2& display) {
  // The contents are already turned into vertices at this point, so moving the window alone would
  // leave them where they were.
  for (ImDrawVert& v : w->DrawList->VtxBuffer) v.pos = ImVec2(v.pos.x + d.x, v.pos.y + d.y);
  for (ImDrawCmd& c : w->DrawList->CmdBuffer) {
    const bool whole = c.ClipRect.x <= 0 && c.ClipRect.y <= 0 && c.ClipRect.z >= display.x && c.ClipRect.w >= display.y;
    if (!whole) c.ClipRect = ImVec4(c.ClipRect.x + d.x, c.ClipRect.y + d.y, c.ClipRect.z + d.x, c.ClipRect.w + d.y);
  }
  w->Pos = ImVec2(w->Pos.x + d.x, w->Pos.y + d.y);
  w->OuterRectClipped.Translate(d);
  w->InnerRect.Translate(d);
  w->InnerClipRect.Translate(d);
  for (ImGuiWindow* child : w->DC.ChildWindows) move_window(child, d, display);
}

}  // namespace

void Context::move_since(const Mark& mark, ImVec2 d) {
  const auto moved = [&](const Rect& r) { return Rect{ImVec2(r.min.x + d.x, r.min.y + d.y), ImVec2(r.max.x + d.x, r.max.y + d.y)}; };
  // The mark holds the list lengths at an earlier moment; whatever was appended since then is
  // moved.
  for (std::size_t i = mark.areas; i < areas_.size(); ++i) {
    areas_[i].rect = moved(areas_[i].rect);
    if (areas_[i].window) move_window(areas_[i].window, d, input_.screen_size);
  }
  // The hit rectangles must move too, or the next frame would look for clicks at the old place.
  for (std::size_t i = mark.hits; i < hits_.size(); ++i) hits_[i].rect = moved(hits_[i].rect);
  for (std::size_t i = mark.widgets; i < output_.widgets.size(); ++i) output_.widgets[i].rect = moved(output_.widgets[i].rect);
}

void Context::set_area_rect(int index, const Rect& rect) {
  if (index >= 0 && index < static_cast<int>(areas_.size())) areas_[static_cast<std::size_t>(index)].rect = rect;
}

FrameOutput Context::end_frame() {
  ImGui::SetCurrentContext(imgui_);
  // Must come before the records are handed over and before Render: it compares this frame's areas
  // and still adds to the draw list.
  draw_tooltip();
  // Draw order: by layer, then in the order the areas were shown.
  std::vector<const AreaRecord*> order;
  for (const auto& a : areas_) order.push_back(&a);
  // Stable, so areas of one layer keep the order in which they were shown. Bringing them to the
  // front one by one leaves the last on top.
  std::stable_sort(order.begin(), order.end(),
                   [](const AreaRecord* a, const AreaRecord* b) { return a->layer < b->layer; });
  for (const auto* a : order)
    if (a->window) ImGui::BringWindowToDisplayFront(a->window);
  // Indexed by the value of output_.cursor, so the entries must stand in the order of that
  // enumeration.
  static constexpr ImGuiMouseCursor cursors[] = {
      ImGuiMouseCursor_Arrow,      ImGuiMouseCursor_Hand,       ImGuiMouseCursor_TextInput,
      ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNESW, ImGuiMouseCursor_ResizeNESW,
      ImGuiMouseCursor_ResizeNWSE, ImGuiMouseCursor_ResizeNS,   ImGuiMouseCursor_ResizeNS,
      ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeEW,   ImGuiMouseCursor_ResizeAll};
  ImGui::SetMouseCursor(cursors[static_cast<int>(output_.cursor)]);
  ImGui::Render();
  in_frame_ = false;
  // Owned by ImGui and valid until its next frame starts, so the caller has to draw it before
  // then.
  output_.draw_data = ImGui::GetDrawData();
  if (fonts_->needs_rebuild()) repaint_->request(0);
  // A press released within this frame is held for it; its release is judged in the next one,
  // which must not wait for another event.
  if (down_now_ && release_pos_) repaint_->request(0);
  // Read after the requests above so that it includes them, then cleared so that the next frame
  // does not inherit an old deadline.
  output_.repaint_after = repaint_->pending();
  repaint_->clear();

  // Kept until here so that interact can still report the click or the end of the drag in the
  // frame of the release.
  if (released_now_ || !input_.primary_down) pressed_id_ = 0, dragging_ = false;
  was_down_ = down_now_;
  last_hits_ = std::move(hits_);
  hits_.clear();
  last_areas_ = std::move(areas_);
  areas_.clear();
  // Nothing reads the windows of a past frame; the id, rectangle, layer and order are enough for
  // hit testing.
  for (auto& a : last_areas_) a.window = nullptr;
  current_area_ = -1;
  // A focused widget or open popup has to mark itself as drawn in each frame; one that is no
  // longer shown loses its focus or closes here.
  if (!focus_drawn_) focus_id_ = 0;
  if (!popup_drawn_) popup_id_ = 0;
  focus_drawn_ = popup_drawn_ = false;
  FrameOutput out = std::move(output_);
  output_ = FrameOutput{};
  return out;
}

}  // namespace orvane::ui::gui

/*
 * Places items by moving a cursor through a rectangle, and runs the bodies of panels, free areas
 * and scroll areas inside Dear ImGui windows. An item's rectangle comes from allocate_space() or
 * is handed finished to advance_past(), which grows the used rectangle and moves the cursor;
 * nested layouts run a new Ui and then report their rectangle to the parent the same way. Hosts
 * open a window, register it with the Context as the current area, run the body and close the
 * window. Sizes known only once a body has run are kept in the Context's state by id and read back
 * in the next frame.
 */
#include "ui/gui/ui.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <imgui_internal.h>

namespace orvane::ui::gui {

Ui::Ui(Context& ctx, ImDrawList* painter, const Rect& max_rect, Layout layout, ImGuiID id, const Rect& clip)
    : ctx_(&ctx), painter_(painter), max_rect_(max_rect), clip_(clip), layout_(layout), id_(id) {
  const Spacing& sp = ctx.style().spacing;
  spacing_ = ImVec2(sp.item_x, sp.item_y);
  switch (layout.main) {
    case Direction::LeftToRight: cursor_ = max_rect.min; break;
    case Direction::RightToLeft: cursor_ = ImVec2(max_rect.max.x, max_rect.min.y); break;
    case Direction::TopDown: cursor_ = max_rect.min; break;
    case Direction::BottomUp: cursor_ = ImVec2(max_rect.min.x, max_rect.max.y); break;
  }
}

namespace {
// A negative row height means unset and falls back to the style's minimum. The extent can only
// raise the result: an unset height with a minimum of 24 and an item 40 high gives 40.
float band_height(const Ui& ui, float row_height, float extent) {
  const float h = row_height >= 0 ? row_height : ui.style().spacing.interact_min_height;
  return std::max(h, extent);
}
}  // namespace

// The cursor stands at the bare edge of the last item and the spacing is added only here, when
// another item is about to follow. So no gap comes before the first item and none trails the last
// in min_rect().
Rect Ui::available_rect() const {
  const float gap_x = has_items_ ? spacing_.x : 0, gap_y = has_items_ ? spacing_.y : 0;
  switch (layout_.main) {
    case Direction::LeftToRight:
      return Rect{ImVec2(cursor_.x + gap_x, cursor_.y), max_rect_.max};
    case Direction::RightToLeft:
      return Rect{ImVec2(max_rect_.min.x, cursor_.y), ImVec2(cursor_.x - gap_x, max_rect_.max.y)};
    case Direction::TopDown:
      return Rect{ImVec2(max_rect_.min.x, cursor_.y + gap_y), max_rect_.max};
    case Direction::BottomUp:
      return Rect{max_rect_.min, ImVec2(max_rect_.max.x, cursor_.y - gap_y)};
  }
  return max_rect_;
}

Rect Ui::min_rect() const {
  // With nothing allocated the result is an empty rectangle at the starting corner, not at the
  // origin, so a parent that allocates it does not stretch its own used rectangle toward (0, 0).
  if (!used_any_) return Rect::from_min_size(layout_.main == Direction::RightToLeft ? ImVec2(max_rect_.max.x, max_rect_.min.y)
                                             : layout_.main == Direction::BottomUp ? ImVec2(max_rect_.min.x, max_rect_.max.y)
                                                                                   : max_rect_.min,
                                             ImVec2(0, 0));
  Rect r = used_;
  // After a wrap the cursor's y is the top of the last row, so the band is added to that row
  // alone; the rows above are already in the union.
  if (layout_.horizontal()) r.max.y = std::max(r.max.y, cursor_.y + band_height(*this, row_height_, row_extent_));
  return r;
}

void Ui::advance_past(const Rect& r) {
  // The first rectangle replaces used_ instead of joining it, since the initial used_ is no real
  // place and would pull the union toward itself.
  if (!used_any_) {
    used_ = r;
    used_any_ = true;
  } else {
    used_.min = ImVec2(std::min(used_.min.x, r.min.x), std::min(used_.min.y, r.min.y));
    used_.max = ImVec2(std::max(used_.max.x, r.max.x), std::max(used_.max.y, r.max.y));
  }
  switch (layout_.main) {
    case Direction::LeftToRight: cursor_.x = r.max.x; break;
    case Direction::RightToLeft: cursor_.x = r.min.x; break;
    case Direction::TopDown: cursor_.y = r.max.y; break;
    case Direction::BottomUp: cursor_.y = r.min.y; break;
  }
  // Measured from the top of the row, not as the item's own height: an item 10 high centred in a
  // band of 24 ends 17 below the top and counts as 17.
  if (layout_.horizontal()) row_extent_ = std::max(row_extent_, r.max.y - cursor_.y);
  has_items_ = true;
}

// With spacing 8 and an item ending at x = 100, add_space(20) puts the next item at 120, not 128.
void Ui::add_space(float amount) {
  switch (layout_.main) {
    case Direction::LeftToRight: cursor_.x += amount; break;
    case Direction::RightToLeft: cursor_.x -= amount; break;
    case Direction::TopDown: cursor_.y += amount; break;
    case Direction::BottomUp: cursor_.y -= amount; break;
  }
  // An explicit space replaces the item spacing before the next item.
  has_items_ = false;
  if (!used_any_) {
    // A space before the first item starts the used rectangle at the point after the space, so
    // min_rect() begins there and not at the layout's corner. Code that needs the full height
    // measures from its own top edge instead, as area() and framed() do.
    used_ = Rect{cursor_, cursor_};
    used_any_ = true;
  } else {
    used_.min = ImVec2(std::min(used_.min.x, cursor_.x), std::min(used_.min.y, cursor_.y));
    used_.max = ImVec2(std::max(used_.max.x, cursor_.x), std::max(used_.max.y, cursor_.y));
  }
}

// Negative sizes count as zero. The item may reach past the available space; nothing here shrinks
// it.
Rect Ui::allocate_space(ImVec2 size) {
  size.x = std::max(0.0f, size.x);
  size.y = std::max(0.0f, size.y);
  Rect avail = available_rect();
  // Only an item that follows another can wrap, so one wider than the whole row stays on its row
  // instead of leaving an empty row above it. The small tolerance keeps rounding from wrapping an
  // item that fits exactly.
  if (layout_.horizontal() && layout_.wrap && has_items_ && size.x > avail.width() + 0.001f) {
    // Next row.
    cursor_.y += band_height(*this, row_height_, row_extent_) + spacing_.y;
    cursor_.x = layout_.main == Direction::LeftToRight ? max_rect_.min.x : max_rect_.max.x;
    row_extent_ = 0;
    has_items_ = false;
    avail = available_rect();
  }
  Rect r;
  if (layout_.horizontal()) {
    // The band includes this item's height, so a centred item never starts above the row. Items
    // already placed do not move when a taller one follows: in a band of 24, one 10 high stays 7
    // below the top even if the next is 40 high. Setting the row height beforehand lines them up.
    const float band = band_height(*this, row_height_, std::max(row_extent_, size.y));
    float y = cursor_.y;
    if (layout_.cross == Align::Center) y = cursor_.y + (band - size.y) * 0.5f;
    if (layout_.cross == Align::Max) y = cursor_.y + band - size.y;
    const float x = layout_.main == Direction::LeftToRight ? avail.min.x : avail.max.x - size.x;
    r = Rect::from_min_size(ImVec2(x, y), size);
  } else {
    float x = max_rect_.min.x;
    if (layout_.cross == Align::Center) x = max_rect_.min.x + (max_rect_.width() - size.x) * 0.5f;
    if (layout_.cross == Align::Max) x = max_rect_.max.x - size.x;
    const float y = layout_.main == Direction::TopDown ? avail.min.y : avail.max.y - size.y;
    r = Rect::from_min_size(ImVec2(x, y), size);
  }
  advance_past(r);
  return r;
}

// The id depends on how many automatic ids this Ui gave out before it. A widget shown only in some
// frames shifts the ids after it, so anything that must keep its state across frames needs an
// explicit id.
ImGuiID Ui::next_auto_id() { return gui::make_id(id_, fmt::format("#auto{}", auto_id_++)); }

Response Ui::interact(const Rect& r, ImGuiID id, Sense sense) {
  // Id 0 stands for none and draws the next automatic id; an explicit id leaves the counter alone.
  return ctx_->interact(r, clip_, id ? id : next_auto_id(), sense, enabled_);
}

Response Ui::allocate(ImVec2 size, Sense sense, ImGuiID id) {
  const Rect r = allocate_space(size);
  return interact(r, id, sense);
}

// A given size is measured from the parent's starting side and is allocated in full, whatever the
// content uses. Without one, the content's used rectangle is allocated. A right-to-left child
// fills from the right edge, so in a left-to-right parent it takes the rest of the row.
Rect Ui::child(Layout layout, const std::function<void(Ui&)>& body, std::optional<ImVec2> size) {
  Rect avail = available_rect();
  if (size) {
    if (layout_.main == Direction::RightToLeft) avail.min.x = avail.max.x - size->x;
    else avail.max.x = avail.min.x + size->x;
    if (layout_.main == Direction::BottomUp) avail.min.y = avail.max.y - size->y;
    else avail.max.y = avail.min.y + size->y;
  } else if (layout_.horizontal() && layout.horizontal()) {
    // A row inside a row gets just the parent's band as its height, so that its centred items line
    // up with the parent's.
    avail.max.y = avail.min.y + band_height(*this, row_height_, row_extent_);
  }
  Ui inner(*ctx_, painter_, avail, layout, next_auto_id(), clip_);
  // A fresh Ui starts enabled, so the parent's flag has to be passed on before the body runs.
  inner.enabled_ = enabled_;
  if (layout_.horizontal() && layout.horizontal()) inner.row_height_ = avail.height();
  body(inner);
  Rect used = size ? avail : inner.min_rect();
  if (layout_.horizontal() && !size) {
    // Keep the child's band inside this row.
    used.min.y = std::max(used.min.y, avail.min.y);
  }
  // A child that drew nothing still counts as an item here, so the next one gets the spacing.
  advance_past(used);
  return used;
}

Rect Ui::column(float width, const std::function<void(Ui&)>& body) {
  Rect avail = available_rect();
  if (layout_.main == Direction::RightToLeft) avail.min.x = avail.max.x - width;
  else avail.max.x = avail.min.x + width;
  Ui inner(*ctx_, painter_, avail, Layout::top_down(), next_auto_id(), clip_);
  inner.enabled_ = enabled_;
  body(inner);
  const Rect content = inner.min_rect();
  // The width is fixed even if the content is narrower or wider, and the height runs from the
  // column's top, so a leading space in the body is counted.
  Rect used{avail.min, ImVec2(avail.max.x, std::max(avail.min.y, content.max.y))};
  advance_past(used);
  return used;
}

void Ui::child_at(const Rect& rect, Layout layout, const std::function<void(Ui&)>& body) {
  Ui inner(*ctx_, painter_, rect, layout, next_auto_id(), clip_);
  inner.enabled_ = enabled_;
  // The whole height becomes the row's band, so centred items sit in the middle of the rectangle.
  if (layout.horizontal()) inner.row_height_ = rect.height();
  body(inner);
  advance_past(rect);
}

Response Ui::label(const Galley& galley, Sense sense, Color color) {
  Response r = allocate(galley.size, sense);
  // A colour with zero alpha, the default argument, means that no colour was given.
  paint_galley(painter_, r.rect.min, galley, color.a ? std::optional<Color>(color) : std::nullopt);
  ctx_->record(Role::Label, galley.text, r.rect, enabled_);
  return r;
}

// The frame is as wide as the available space, and its height comes from the body. Without a draw
// list the layout, the sensing and the remembered size still work; only the frame's painting is
// left out.
Rect framed(Ui& ui, const Frame& f, const std::function<void(Ui&)>& body, Sense sense, Response* response) {
  // Paint the frame behind the content: reserve a draw-list slot, fill it in afterwards.
  ImDrawList* dl = ui.painter();
  const Rect avail = ui.available_rect();
  // Taken even when the frame does not sense, because it also seeds the ids inside and keys the
  // remembered size.
  const ImGuiID id = ui.next_auto_id();
  Response bg;
  if (sense != Sense::Hover) {
    // The whole frame senses, under everything drawn inside it; its size is last frame's.
    const ImVec2 last = ui.ctx().state<ImVec2>(id, ImVec2(0, 0));
    bg = ui.ctx().interact(Rect::from_min_size(avail.min, last), ui.clip_rect(), id, sense, ui.enabled());
  }
  // The content goes to channel 1 and the frame later to channel 0, which Merge puts first. A
  // splitter of its own lets frames nest, each merging before the one around it does.
  ImDrawListSplitter splitter;
  if (dl) splitter.Split(dl, 2), splitter.SetCurrentChannel(dl, 1);
  Rect inner_rect{ImVec2(avail.min.x + f.margin_left, avail.min.y + f.margin_top),
                  ImVec2(avail.max.x - f.margin_right, avail.max.y - f.margin_bottom)};
  Ui inner(ui.ctx(), dl, inner_rect, Layout::top_down(), id, ui.clip_rect());
  inner.set_enabled(ui.enabled());
  body(inner);
  const Rect used = inner.min_rect();
  // The top margin is already in used.max.y, because the inner rectangle starts below it. With
  // margins of 8 and content 20 high the frame is 36 high; an empty body leaves 16.
  Rect outer{avail.min, ImVec2(avail.max.x, used.max.y + f.margin_bottom)};
  if (dl) {
    splitter.SetCurrentChannel(dl, 0);
    paint_shadow(dl, outer, f.shadow, f.rounding);
    paint_rect(dl, outer, f.fill, f.rounding);
    paint_outline_inside(dl, outer, f.outline, f.rounding);
    splitter.Merge(dl);
  }
  ui.ctx().state<ImVec2>(id) = outer.size();
  ui.advance_past(outer);
  if (response) *response = bg;
  return outer;
}

namespace {

ImDrawList* begin_host_window(const std::string& name, const Rect& r, float alpha) {
  // The toolkit keeps windows on whole points; cover the rectangle's fractional edges so its
  // last row of pixels is not clipped away.
  const ImVec2 min(std::floor(r.min.x), std::floor(r.min.y));
  const ImVec2 max(std::ceil(r.max.x), std::ceil(r.max.y));
  ImGui::SetNextWindowPos(min);
  // At least one point each way, because Dear ImGui takes a zero size as a request to fit the
  // window to its content.
  ImGui::SetNextWindowSize(ImVec2(std::max(max.x - min.x, 1.0f), std::max(max.y - min.y, 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, alpha);
  ImGui::Begin(name.c_str(), nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Popped right after Begin, so that these values do not reach the child windows a body opens.
  ImGui::PopStyleVar(4);
  return ImGui::GetWindowDrawList();
}

// The panel's separator line (at its edge toward the central area) is drawn with the panel,
// so drawers and dialogs over the panel cover it.
enum class Separator { None, Bottom, Top };

// The area is registered and made current before the body runs, so that what the body senses and
// records falls under it. The frame is painted first and the separator last, over the content.
void host(Context& ctx, std::string_view id, const Rect& r, Context::Layer layer, const Frame& f, Role role,
          const std::function<void(Ui&)>& body, float alpha = 1, Separator separator = Separator::None) {
  const ImGuiID gid = make_id(0, id);
  ImDrawList* dl = begin_host_window(fmt::format("{}##{:08x}", id, gid), r, alpha);
  const int area = ctx.register_area(gid, r, layer, ImGui::GetCurrentWindow());
  ctx.set_current_area(area);
  paint_shadow(dl, r, f.shadow, f.rounding);
  paint_rect(dl, r, f.fill, f.rounding);
  paint_outline_inside(dl, r, f.outline, f.rounding);
  const Rect inner{ImVec2(r.min.x + f.margin_left, r.min.y + f.margin_top),
                   ImVec2(r.max.x - f.margin_right, r.max.y - f.margin_bottom)};
  ctx.record(role, std::string(id), r, true, std::string(id));
  Ui ui(ctx, dl, inner, Layout::top_down(), gid, r);
  body(ui);
  if (separator != Separator::None) {
    const Stroke s = ctx.style().visuals.widgets.non_interactive.outline;
    // Half a point inside the edge, so that a line one point wide fills the last row: with the
    // bottom at 40 it is centred on 39.5 and covers 39 to 40.
    const float y = separator == Separator::Bottom ? r.max.y - 0.5f : r.min.y + 0.5f;
    dl->PushClipRect(r.min, r.max, false);
    paint_line(dl, ImVec2(r.min.x, y), ImVec2(r.max.x, y), s);
    dl->PopClipRect();
  }
  ImGui::End();
  // Resets to -1 instead of the former area, unlike area(), so panels belong at the top level and
  // not inside another host's body.
  ctx.set_current_area(-1);
}

// Our painting goes straight to draw lists, so an area's opacity is applied to what it drew.
void fade_window(ImGuiWindow* w, float opacity) {
  for (ImDrawVert& v : w->DrawList->VtxBuffer) {
    // Scales the alpha byte of the packed colour and rounds it: 255 at opacity 0.5 becomes 128.
    // Only vertices already in the list change, so this has to run after the body.
    const auto a = static_cast<unsigned>(((v.col >> IM_COL32_A_SHIFT) & 0xFF) * opacity + 0.5f);
    v.col = (v.col & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
  }
  // Child windows such as scroll areas have draw lists of their own.
  for (ImGuiWindow* child : w->DC.ChildWindows) fade_window(child, opacity);
}

}  // namespace

void top_panel(Context& ctx, std::string_view id, float height, const Frame& frame, bool separator,
               const std::function<void(Ui&)>& body) {
  Rect& free = ctx.free_screen();
  const Rect r{free.min, ImVec2(free.max.x, free.min.y + height)};
  // The strip is taken off the shared free rectangle before the body runs, so later panels start
  // below it. The order of the calls decides the stacking, the first being outermost.
  free.min.y = r.max.y;
  host(ctx, id, r, Context::Layer::Background, frame, Role::Panel, body, 1, separator ? Separator::Bottom : Separator::None);
}

void bottom_panel(Context& ctx, std::string_view id, float height, const Frame& frame, bool separator,
                  const std::function<void(Ui&)>& body) {
  Rect& free = ctx.free_screen();
  const Rect r{ImVec2(free.min.x, free.max.y - height), free.max};
  free.max.y = r.min.y;
  host(ctx, id, r, Context::Layer::Background, frame, Role::Panel, body, 1, separator ? Separator::Top : Separator::None);
}

void central_panel(Context& ctx, const Frame& frame, const std::function<void(Ui&)>& body) {
  // A copy: the central panel takes the remaining space without reducing it, so it has to follow
  // the edge panels.
  const Rect r = ctx.free_screen();
  host(ctx, "central", r, Context::Layer::Background, frame, Role::Panel, body);
}

// The size comes from the options or from last frame's content. With the bottom right corner at
// (800, 600), width 200 and a remembered height of 50, the area starts at (600, 550); if the
// content grows to 80, it starts at y = 520 in the next frame.
Rect area(Context& ctx, std::string_view id, const AreaOptions& o, const std::function<void(Ui&)>& body) {
  const ImGuiID gid = make_id(0, id);
  const ImGuiID size_id = make_id(gid, "#size");
  const ImVec2 remembered = ctx.state<ImVec2>(size_id, ImVec2(o.width, 0));
  const ImVec2 size = o.size ? *o.size : ImVec2(o.width > 0 ? o.width : remembered.x, remembered.y);
  const bool placed = o.place && !o.size;
  // Before its size is known, a placed area is drawn where the screen's size puts it, so that
  // what it draws stays on the screen until it is moved (clipping at the screen's edge stays).
  const ImVec2 min = placed ? o.place(remembered.y > 0 ? size : ctx.screen_rect().size())
                     : o.anchor == Anchor::TopLeft ? o.position
                                                   : ImVec2(o.position.x - size.x, o.position.y - size.y);
  const Rect r = Rect::from_min_size(min, size);
  // An area sized by its content takes last frame's size; a change asks for another frame.
  // A placed one has the whole screen to draw in: its content is not cut to last frame's size.
  const Rect host_rect = placed ? Rect{ImVec2(0, 0), ctx.input().screen_size} : r;
  ImDrawList* dl = begin_host_window(fmt::format("{}##{:08x}", id, gid), host_rect, o.opacity);
  // An area opened inside another (a popup from a panel) hands the pointer back to it after.
  const int outer = ctx.current_area();
  // Taken before the body draws, so that everything drawn after it can be moved together once the
  // real size is known.
  const Context::Mark mark = ctx.mark();
  const int index = ctx.register_area(gid, r, o.layer, ImGui::GetCurrentWindow());
  ctx.set_current_area(index);
  // Content that sets its own height gets practically unlimited room and no clip, since last
  // frame's size would cut off anything that grew.
  const float room = o.size ? size.y : 1e5f;
  Ui ui(ctx, dl, Rect::from_min_size(min, ImVec2(size.x, room)), Layout::top_down(), gid, o.size ? r : Rect::everything());
  body(ui);
  // Height is measured from the area's top and not from the first item, so a leading space counts.
  Rect used = o.size ? r : Rect::from_min_size(min, ImVec2(o.width > 0 ? o.width : ui.min_rect().width(),
                                                               ui.min_rect().max.y - min.y));
  if (o.opacity < 1) fade_window(ImGui::GetCurrentWindow(), std::clamp(o.opacity, 0.0f, 1.0f));
  ImGui::End();
  if (placed) {
    // Called a second time, now with the real size, so the function should depend on nothing but
    // the size. If it keeps the bottom at 600 and the height grew from 50 to 80, the area was
    // drawn at 550, goes to 520 and everything moves by -30.
    const ImVec2 to = o.place(used.size());
    const ImVec2 delta(to.x - min.x, to.y - min.y);
    if (delta.x != 0 || delta.y != 0) ctx.move_since(mark, delta);
    used = Rect::from_min_size(to, used.size());
    // The area was registered with last frame's size, so its rectangle is replaced by the final
    // one.
    ctx.set_area_rect(index, used);
  }
  ctx.set_current_area(outer);
  ctx.state<ImVec2>(size_id) = used.size();
  // Repeats until two frames agree, so content whose size changes every frame keeps the window
  // repainting.
  if (!o.size && (used.size().y != remembered.y || used.size().x != remembered.x)) ctx.request_repaint(0);
  ctx.record(Role::Area, std::string(id), used, true, std::string(id));
  return used;
}

namespace {

// The offset to show this frame: a new target starts a move from what is shown, taking the
// style's scroll animation; dragging the bar follows it at once.
float animated_offset(Context& ctx, float shown, float& from, float& target, double& started, float& duration,
                      float goal, bool dragging) {
  // Clearing the duration also ends a running move, so none resumes when the bar is released.
  if (dragging) {
    from = target = goal;
    duration = 0;
    return goal;
  }
  if (goal != target) {
    // Starts from the offset on screen, not the old target, so a new wheel step in the middle of a
    // move does not jump.
    from = shown;
    target = goal;
    started = ctx.time();
    duration = ctx.style().scroll_animation.duration(goal - shown);
  }
  if (!(duration > 0)) return target;
  // With a move from 0 to 100 over 0.2 s, 0.1 s gives x = 0.5, and a cubic ease-out then shows
  // 87.5. Each unfinished step asks for another frame, and the last returns the exact target.
  const float x = static_cast<float>(std::clamp((ctx.time() - started) / duration, 0.0, 1.0));
  if (x >= 1) return target;
  ctx.request_repaint(0);
  return from + (target - from) * ease_out_cubic(x);
}

}  // namespace

// Dear ImGui handles the scroll input and draws the bar, while the body is laid out by our Ui at
// the animated offset. Hovering, dragging and content height are those of the last frame, because
// the bar's colours and the content's width are needed before the body runs.
void scroll_area(Ui& ui, ImGuiID id, ImVec2 size, const ScrollStyle& s, const Visuals& look,
                 const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  const Rect r = ui.allocate_space(size);
  struct ScrollMemory {
    bool hovered = false, dragging = false;
    float content_height = 0;
    // The offset shown moves toward the toolkit's offset under the style's scroll animation.
    float shown = 0, from = 0, target = 0;
    double started = 0;
    float duration = 0;
  };
  ScrollMemory& mem = ctx.state<ScrollMemory>(id);
  const float track = mem.dragging ? s.track_opacity_dragging : mem.hovered ? s.track_opacity_hovered : s.track_opacity_idle;
  const float handle = mem.dragging ? s.handle_opacity_dragging : mem.hovered ? s.handle_opacity_hovered : s.handle_opacity_idle;
  const Color base = s.use_widget_fills ? look.widgets.idle.fill : look.text_override;
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, look.deep_background.scaled(track).to_imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrab, base.scaled(handle).to_imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabHovered,
                        (s.use_widget_fills ? look.widgets.hovered.fill : base).scaled(std::max(handle, s.handle_opacity_hovered)).to_imgui());
  ImGui::PushStyleColor(ImGuiCol_ScrollbarGrabActive,
                        (s.use_widget_fills ? look.widgets.pressed.fill : base).scaled(s.handle_opacity_dragging).to_imgui());
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, s.bar_width);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, s.handle_min_length);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // Our layout does not move Dear ImGui's own cursor, so the child window has to be placed
  // explicitly.
  ImGui::SetCursorScreenPos(r.min);
  ImGui::BeginChild(id, r.size(), false, ImGuiWindowFlags_NoBackground);
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  const float scroll_y = ImGui::GetScrollY();
  const float shown = animated_offset(ctx, mem.shown, mem.from, mem.target, mem.started, mem.duration, scroll_y,
                                      mem.dragging);
  mem.shown = shown;
  // Decided by last frame's height. With a width of 300, a bar of 8 and an inner margin of 4, the
  // content gets 288 once it is taller than the view.
  const bool bar = mem.content_height > r.height();
  const float content_w = r.width() - (bar ? s.bar_width + s.bar_inner_margin : 0);
  const Rect content{ImVec2(r.min.x, r.min.y - shown), ImVec2(r.min.x + content_w, r.min.y - shown + 1e6f)};
  Ui inner(ctx, ImGui::GetWindowDrawList(), content, Layout::top_down(), id, r);
  inner.set_enabled(ui.enabled());
  body(inner);
  const float h = inner.min_rect().max.y - content.min.y;
  // The dummy tells Dear ImGui how high the content is. It stands at the toolkit's own offset, not
  // the animated one, because the toolkit measures from there; otherwise the scroll range would
  // change during a move.
  ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y - scroll_y));
  ImGui::Dummy(ImVec2(std::max(content_w, 1.0f), std::max(h, 1.0f)));
  if (h != mem.content_height) ctx.request_repaint(0);
  mem.content_height = h;
  // Read after the child window has handled its bar, so animated_offset() learns of a drag one
  // frame later.
  mem.dragging = ImGui::GetActiveID() == ImGui::GetWindowScrollbarID(w, ImGuiAxis_Y);
  ImGui::EndChild();
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor(4);
  const auto& in = ctx.input();
  // Limited to the visible part, so the pointer over a clipped portion does not highlight the bar.
  mem.hovered = in.pointer && r.intersect(ui.clip_rect()).contains(*in.pointer);
}

}  // namespace orvane::ui::gui

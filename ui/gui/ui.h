#pragma once
// Layout: a Ui is a region of an area with a direction (left to right, right to left, top
// down, bottom up), a cross alignment, optional wrapping, item spacing, a clip rectangle, an
// enabled flag and an id seed. Widgets take their rectangle from it with allocate(); nested
// layouts are children whose used rectangle is allocated in the parent.
//
// Hosts: panels along the window edges, free areas on layers, and vertical scroll areas.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <imgui.h>

#include "ui/gui/context.h"
#include "ui/gui/geometry.h"
#include "ui/gui/paint.h"
#include "ui/gui/text.h"

namespace orvane::ui::gui {

enum class Direction { LeftToRight, RightToLeft, TopDown, BottomUp };
enum class Align { Min, Center, Max };

struct Layout {
  Direction main = Direction::TopDown;
  Align cross = Align::Min;
  bool wrap = false;

  static Layout left_to_right(Align cross = Align::Center) { return {Direction::LeftToRight, cross, false}; }
  static Layout right_to_left(Align cross = Align::Center) { return {Direction::RightToLeft, cross, false}; }
  static Layout top_down(Align cross = Align::Min) { return {Direction::TopDown, cross, false}; }
  Layout with_wrap(bool on = true) const { return {main, cross, on}; }
  bool horizontal() const { return main == Direction::LeftToRight || main == Direction::RightToLeft; }
  // Items given in reading order come out mirrored (a right-to-left row, or a column
  // aligned to its right edge).
  bool prefers_right_to_left() const {
    return main == Direction::RightToLeft || (!horizontal() && cross == Align::Max);
  }
};

class Ui {
 public:
  Ui(Context& ctx, ImDrawList* painter, const Rect& max_rect, Layout layout, ImGuiID id, const Rect& clip);

  Context& ctx() const { return *ctx_; }
  ImDrawList* painter() const { return painter_; }
  const Style& style() const { return ctx_->style(); }
  ImGuiID id() const { return id_; }
  ImGuiID make_id(std::string_view source) const { return gui::make_id(id_, source); }
  ImGuiID make_id(std::string_view a, std::string_view b) const { return gui::make_id(id_, a, b); }
  const Layout& layout() const { return layout_; }
  const Rect& max_rect() const { return max_rect_; }
  const Rect& clip_rect() const { return clip_; }
  void set_clip_rect(const Rect& clip) { clip_ = clip; }
  // The space left for the next item.
  Rect available_rect() const;
  ImVec2 available_size() const { return available_rect().size(); }
  // The union of everything allocated so far (a horizontal row counts its whole row height).
  Rect min_rect() const;

  bool enabled() const { return enabled_; }
  void set_enabled(bool on) { enabled_ = enabled_ && on; }
  ImVec2 item_spacing() const { return spacing_; }
  void set_item_spacing(ImVec2 spacing) { spacing_ = spacing; }
  // Height of the band a horizontal row centres its items in (at least the style's minimum
  // interactive height unless set).
  void set_row_height(float h) { row_height_ = h; }

  // Takes the next place of the given size.
  Rect allocate_space(ImVec2 size);
  // Marks a rectangle as used, moving the cursor past it.
  void advance_past(const Rect& r);
  void add_space(float amount);
  Response allocate(ImVec2 size, Sense sense, ImGuiID id = 0);
  Response interact(const Rect& r, ImGuiID id, Sense sense);
  ImGuiID next_auto_id();

  // A nested layout in the available space (or `size` of it); its used rectangle is allocated
  // here. Returns that rectangle.
  Rect child(Layout layout, const std::function<void(Ui&)>& body, std::optional<ImVec2> size = std::nullopt);
  Rect horizontal(const std::function<void(Ui&)>& body) { return child(Layout::left_to_right(), body); }
  // A top-down column exactly `width` wide and as high as its content.
  Rect column(float width, const std::function<void(Ui&)>& body);
  // A nested layout in a fixed rectangle, which is allocated whatever the content uses.
  void child_at(const Rect& rect, Layout layout, const std::function<void(Ui&)>& body);

  // Text helpers: a laid-out galley as a label, recorded with its text.
  Response label(const Galley& galley, Sense sense = Sense::Hover, Color color = Color::transparent());

 private:
  Context* ctx_;
  ImDrawList* painter_;
  Rect max_rect_, clip_;
  Layout layout_;
  ImGuiID id_;
  ImVec2 cursor_;
  ImVec2 spacing_;
  float row_height_ = -1;
  float row_extent_ = 0;  // the tallest item of the current row
  bool has_items_ = false;
  bool enabled_ = true;
  Rect used_;
  bool used_any_ = false;
  int auto_id_ = 0;
};

// A frame around a panel or area: fill, outline, inner margins, shadow, rounding.
struct Frame {
  Color fill;
  Stroke outline;
  float margin_left = 0, margin_right = 0, margin_top = 0, margin_bottom = 0;
  Shadow shadow;
  float rounding = 0;
  static Frame with_margins(Color fill, float left, float right, float top, float bottom) {
    Frame f;
    f.fill = fill;
    f.margin_left = left, f.margin_right = right, f.margin_top = top, f.margin_bottom = bottom;
    return f;
  }
};

// Paints the frame around the body laid out inside its margins; returns the outer rectangle.
// The height of the frame follows its content (`body` runs in a top-down child).
Rect framed(Ui& ui, const Frame& frame, const std::function<void(Ui&)>& body, Sense sense = Sense::Hover,
            Response* response = nullptr);

// Panels along the window edges, in the order they are shown; the central panel takes what is left.
void top_panel(Context& ctx, std::string_view id, float height, const Frame& frame, bool separator,
               const std::function<void(Ui&)>& body);
void bottom_panel(Context& ctx, std::string_view id, float height, const Frame& frame, bool separator,
                  const std::function<void(Ui&)>& body);
void central_panel(Context& ctx, const Frame& frame, const std::function<void(Ui&)>& body);

enum class Anchor { TopLeft, BottomRight };
struct AreaOptions {
  Context::Layer layer = Context::Layer::Foreground;
  Anchor anchor = Anchor::TopLeft;
  ImVec2 position{0, 0};  // of the anchored corner
  std::optional<ImVec2> size;  // none: as large as its content was last frame
  float width = 0;             // with no size: the content width
  float opacity = 1;
  // With no size: where the area goes for a given size of its content. It is drawn where last
  // frame's size puts it (the first time, where one as large as the screen would go) and moved
  // to where this frame's size puts it, in the same frame.
  std::function<ImVec2(ImVec2 size)> place;
};
// A free area on a layer. Returns its rectangle.
Rect area(Context& ctx, std::string_view id, const AreaOptions& options, const std::function<void(Ui&)>& body);

// A vertical scroll area of the given size in the parent; the id keeps its scroll position.
void scroll_area(Ui& ui, ImGuiID id, ImVec2 size, const ScrollStyle& scroll_style, const Visuals& look,
                 const std::function<void(Ui&)>& body);

}  // namespace orvane::ui::gui

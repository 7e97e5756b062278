#include "ui/pages/page_widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/gui/paint.h"
#include "ui/theme/theme.h"

namespace orvane::ui::pages {

gui::Color opaque(catalog::Rgb rgb) { return gui::Color{rgb.r, rgb.g, rgb.b, 255}; }

gui::Color blend(gui::Color a, gui::Color b, float f) {
  auto ch = [f](std::uint8_t x, std::uint8_t y) {
    const float v = f * static_cast<float>(y) + (1 - f) * static_cast<float>(x) + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(std::isnan(v) ? 0.0f : std::trunc(v), 0.0f, 255.0f));
  };
  return gui::Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

gui::Color text_accent(const catalog::CatalogApp& app, bool dark) {
  return opaque(dark ? app.accent_light : app.accent_dark);
}

gui::Response app_monogram(gui::Ui& ui, const catalog::CatalogApp& app, float size, bool accent) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const std::string_view name = app.name;
  constexpr std::string_view kSuffix = "Wrenn";
  const float tracking = -0.03f * size;
  const gui::FontChoice font{theme::families::display, size};
  std::vector<gui::TextSection> sections;
  if (name.size() >= 5 && name.ends_with(kSuffix)) {
    sections.push_back({std::string(name.substr(0, name.size() - kSuffix.size())), {font, p.text_strong, tracking}});
    sections.push_back({std::string(kSuffix), {font, accent ? text_accent(app, p.dark) : p.text_muted, tracking}});
  } else {
    sections.push_back({std::string(name), {font, p.text_strong, tracking}});
  }
  return ui.label(gui::layout_text(ui.ctx(), sections));
}

gui::Rect selection_checkbox(gui::Ui& ui, std::string_view accessible_name, bool& on) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Response r = ui.allocate(ImVec2(18, 18), gui::Sense::Click, ui.make_id("select", accessible_name));
  ImDrawList* dl = ui.painter();
  if (r.clicked && r.enabled) on = !on;
  const gui::Color edge = r.hovered ? p.border_strong : p.border_strong;
  if (on) {
    gui::paint_rect(dl, r.rect, p.inverse_fill);
    const ImVec2 c = r.rect.center();
    const gui::Stroke tick{1.8f, p.inverse_text};
    gui::paint_line(dl, ImVec2(c.x - 4.5f, c.y + 0.5f), ImVec2(c.x - 1.5f, c.y + 3.5f), tick);
    gui::paint_line(dl, ImVec2(c.x - 1.5f, c.y + 3.5f), ImVec2(c.x + 4.5f, c.y - 3.5f), tick);
  } else {
    if (r.hovered) gui::paint_rect(dl, r.rect, p.surface);
    gui::paint_outline_inside(dl, r.rect, gui::Stroke{1, edge});
  }
  ui.ctx().record(gui::Role::Checkbox, std::string(accessible_name), r.rect, r.enabled);
  if (r.hovered && r.enabled) ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  return r.rect;
}

}  // namespace orvane::ui::pages

namespace orvane::ui::pages {

namespace {
struct PopupMemory {
  bool open = false;
  gui::Rect last_area;
  bool was_down = false;
};
}  // namespace

Popup popup_state(gui::Ui& ui, std::string_view id) {
  const ImGuiID key = ui.make_id("popup", id);
  return Popup{key, ui.ctx().state<PopupMemory>(key).open};
}

void toggle_popup(gui::Ui& ui, const Popup& popup) {
  auto& m = ui.ctx().state<PopupMemory>(popup.id);
  m.open = !m.open;
}

void close_popup(gui::Ui& ui, const Popup& popup) { ui.ctx().state<PopupMemory>(popup.id).open = false; }

void popup_below(gui::Ui& ui, const Popup& popup, const gui::Rect& anchor, float min_width,
                 const std::function<bool(gui::Ui&)>& body) {
  gui::Context& ctx = ui.ctx();
  auto& m = ctx.state<PopupMemory>(popup.id);
  const bool down = ctx.input().primary_down;
  const bool pressed_now = down && !m.was_down;
  m.was_down = down;
  if (!m.open) return;
  if (pressed_now && ctx.input().pointer) {
    const ImVec2 at = *ctx.input().pointer;
    if (!m.last_area.contains(at) && !anchor.contains(at)) {
      m.open = false;
      return;
    }
  }
  if (ctx.consume_key(gui::Key::Escape)) {
    m.open = false;
    return;
  }
  const theme::Palette& p = theme::active_palette(ctx);
  gui::AreaOptions o;
  o.layer = gui::Context::Layer::Foreground;
  o.position = ImVec2(anchor.min.x, anchor.max.y + 2);
  o.width = min_width;
  bool close = false;
  m.last_area = gui::area(ctx, std::to_string(popup.id), o, [&](gui::Ui& a) {
    gui::Frame f = gui::Frame::with_margins(p.background, 6, 6, 6, 6);
    f.outline = gui::Stroke{1, p.border_strong};
    f.shadow = ui.style().visuals.popup_shadow;
    gui::framed(a, f, [&](gui::Ui& inner) {
      inner.set_item_spacing(ImVec2(inner.item_spacing().x, 0));
      inner.allocate_space(ImVec2(min_width - 12, 0));
      close = body(inner);
    });
  });
  if (close) m.open = false;
}

bool popup_item(gui::Ui& ui, std::string_view label, gui::Color color, bool selected) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Galley g = gui::layout_text(ui.ctx(), label, gui::TextFormat{{gui::family::proportional, 13.5f}, color, 0});
  const float w = std::max(ui.available_size().x, g.size.x + 20);
  const gui::Response r = ui.allocate(ImVec2(w, 30), gui::Sense::Click, ui.make_id("item", label));
  if (r.hovered || selected) gui::paint_rect(ui.painter(), r.rect, r.hovered ? p.surface : p.surface);
  gui::paint_galley(ui.painter(), ImVec2(r.rect.min.x + 10, r.rect.center().y - g.size.y * 0.5f), g);
  ui.ctx().record(gui::Role::Button, std::string(label), r.rect, r.enabled, "menu-item");
  if (r.hovered) ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  return r.clicked;
}

void popup_separator(gui::Ui& ui) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Rect r = ui.allocate_space(ImVec2(ui.available_size().x, 9));
  gui::paint_line(ui.painter(), ImVec2(r.min.x, r.center().y), ImVec2(r.max.x, r.center().y), gui::Stroke{1, p.border});
}

bool choice_combo(gui::Ui& ui, std::string_view id, std::string_view caption, const std::vector<std::string>& items,
                  int& chosen, float width, float face_size) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const Popup popup = popup_state(ui, id);
  const gui::Response face = ui.allocate(ImVec2(width, 34), gui::Sense::Click, ui.make_id("combo", id));
  ImDrawList* dl = ui.painter();
  gui::paint_rect(dl, face.rect, face.hovered || popup.open ? p.surface : p.background);
  gui::paint_outline_inside(dl, face.rect, gui::Stroke{1, face.hovered || popup.open ? p.border_strong : p.border});
  const std::string shown = chosen >= 0 && static_cast<std::size_t>(chosen) < items.size() ? items[chosen] : "";
  std::vector<gui::TextSection> sections;
  if (!caption.empty())
    sections.push_back({std::string(caption) + "  ", {{theme::families::mono, 11}, p.text_faint, 1.65f}});
  sections.push_back({shown, {{gui::family::proportional, face_size}, p.text, 0}});
  gui::TextOptions o;
  o.wrap_width = std::max(0.0f, width - 38);
  o.max_rows = 1;
  o.break_anywhere = true;
  const gui::Galley g = gui::layout_text(ui.ctx(), sections, o);
  gui::paint_galley(dl, ImVec2(face.rect.min.x + 10, face.rect.center().y - g.size.y * 0.5f), g);
  // A small downward triangle at the right.
  const ImVec2 c(face.rect.max.x - 15, face.rect.center().y);
  if (dl)
    dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 2), ImVec2(c.x + 4, c.y - 2), ImVec2(c.x, c.y + 3),
                          p.text_muted.to_imgui());
  ui.ctx().record(gui::Role::Button, caption.empty() ? shown : std::string(caption) + ": " + shown, face.rect, face.enabled,
                  std::string(id));
  if (face.hovered && face.enabled) ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  if (face.clicked && face.enabled) toggle_popup(ui, popup);
  bool picked = false;
  popup_below(ui, popup, face.rect, width, [&](gui::Ui& list) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (popup_item(list, items[i], p.text, static_cast<int>(i) == chosen)) {
        chosen = static_cast<int>(i);
        picked = true;
      }
    }
    return picked;
  });
  return picked;
}

}  // namespace orvane::ui::pages

namespace orvane::ui::pages {

gui::Response search_field(gui::Ui& ui, std::string_view id, std::string& text, std::string_view hint, float width) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const ImGuiID key = ui.make_id("field", id);
  bool& focused = ctx.state<bool>(key, false);
  const gui::Response r = ui.allocate(ImVec2(width, 34), gui::Sense::Click, key);
  if (r.clicked) focused = true;
  if (ctx.input().primary_down && !r.contains_pointer) focused = false;
  if (focused) {
    for (const auto& e : ctx.input().events)
      if (const auto* te = std::get_if<gui::TextEvent>(&e)) text += te->text;
    if (ctx.consume_key(gui::Key::Escape)) focused = false;
  }
  ImDrawList* dl = ui.painter();
  gui::paint_rect(dl, r.rect, p.surface);
  gui::paint_outline_inside(dl, r.rect, gui::Stroke{1, focused ? p.border_strong : p.border});
  const bool empty = text.empty();
  gui::TextOptions o;
  o.wrap_width = std::max(0.0f, width - 20);
  o.max_rows = 1;
  o.break_anywhere = true;
  const gui::Galley g = gui::layout_text(
      ctx, empty ? hint : std::string_view(text),
      gui::TextFormat{ui.style().text_style(gui::TextStyle::Body), empty ? p.text_faint : p.text, 0}, o);
  const ImVec2 at(r.rect.min.x + 10, r.rect.center().y - g.size.y * 0.5f);
  gui::paint_galley(dl, at, g);
  if (focused && dl) {
    const float x = at.x + (empty ? 0 : g.size.x) + 1;
    gui::paint_line(dl, ImVec2(x, r.rect.center().y - 8), ImVec2(x, r.rect.center().y + 8), gui::Stroke{1, p.text});
  }
  ctx.record(gui::Role::Other, empty ? std::string(hint) : text, r.rect, r.enabled, std::string(id));
  if (r.hovered) ctx.set_cursor(gui::CursorIcon::Text);
  return r;
}

void spinner(gui::Ui& ui, const gui::Rect& rect, float size, gui::Color color) {
  ImDrawList* dl = ui.painter();
  const double turn = ui.ctx().time() * 1.2;
  const float start = static_cast<float>((turn - std::floor(turn)) * 2 * 3.14159265);
  const ImVec2 c = rect.center();
  if (dl) {
    dl->PathArcTo(c, size * 0.5f - 1, start, start + 4.2f, 24);
    dl->PathStroke(color.to_imgui(), 0, 2.0f);
  }
  ui.ctx().request_repaint(0);
}

}  // namespace orvane::ui::pages

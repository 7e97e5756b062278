#include "ui/gui/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "native/core/utf8.h"
#include "ui/gui/paint.h"
#include "ui/gui/text.h"

namespace orvane::ui::gui {

namespace {

TextFormat body_format(const Ui& ui, Color color) {
  return TextFormat{ui.style().text_style(TextStyle::Body), color, 0};
}

const WidgetLook& look_of(const Ui& ui, const Response& r, bool open = false) {
  const WidgetLooks& w = ui.style().visuals.widgets;
  if (!ui.enabled()) return w.non_interactive;
  if (open) return w.open;
  if (r.pressed) return w.pressed;
  if (r.hovered) return w.hovered;
  return w.idle;
}

void pointing_hand_when_hovered(Ui& ui, const Response& r) {
  if (r.hovered && r.enabled) ui.ctx().set_cursor(CursorIcon::PointingHand);
}

// A downward chevron centred at c.
void paint_chevron(ImDrawList* dl, ImVec2 c, const Stroke& s) {
  paint_line(dl, ImVec2(c.x - 4, c.y - 2), ImVec2(c.x, c.y + 2), s);
  paint_line(dl, ImVec2(c.x, c.y + 2), ImVec2(c.x + 4, c.y - 2), s);
}

std::size_t last_char_start(std::string_view text) {
  std::size_t at = 0, last = 0;
  while (at < text.size()) {
    last = at;
    at += decode_utf8_step(text, at).length;
  }
  return last;
}

}  // namespace

bool checkbox(Ui& ui, std::string_view label, bool& checked, std::string_view id) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const Color text = ui.enabled() ? st.visuals.text_override : st.visuals.widgets.non_interactive.text.color;
  const float box = 16;
  const float gap = st.spacing.icon_spacing + 2;
  // A label longer than the space left wraps instead of running past its container.
  TextOptions wrap;
  wrap.wrap_width = std::max(1.0f, ui.available_size().x - box - gap);
  const Galley g = layout_text(ctx, label, body_format(ui, text), wrap);
  const ImVec2 size(box + (g.text.empty() ? 0 : gap + g.size.x), std::max(box, g.size.y));
  const ImGuiID gid = ui.make_id(id.empty() ? label : id, "#checkbox");
  const Response r = ui.allocate(size, Sense::Click, gid);
  pointing_hand_when_hovered(ui, r);
  bool changed = false;
  if (r.clicked) checked = !checked, changed = true;
  const WidgetLook& look = look_of(ui, r);
  const Rect b = Rect::from_min_size(ImVec2(r.rect.min.x, r.rect.center().y - box / 2), ImVec2(box, box));
  if (ImDrawList* dl = ui.painter()) {
    if (checked) {
      paint_rect(dl, b, ui.enabled() ? st.visuals.selection_fill : look.weak_fill, look.rounding);
      const Stroke mark{2, ui.enabled() ? st.visuals.selection_outline.color : look.text.color};
      paint_line(dl, ImVec2(b.min.x + 3.5f, b.min.y + 8.5f), ImVec2(b.min.x + 6.5f, b.min.y + 11.5f), mark);
      paint_line(dl, ImVec2(b.min.x + 6.5f, b.min.y + 11.5f), ImVec2(b.min.x + 12.5f, b.min.y + 4.5f), mark);
    } else {
      paint_rect(dl, b, look.weak_fill, look.rounding);
    }
    paint_outline_inside(dl, b, look.outline.width > 0 ? look.outline : Stroke{1, look.text.color.scaled(0.5f)},
                         look.rounding);
    if (!g.text.empty()) paint_galley(dl, ImVec2(b.max.x + gap, r.rect.center().y - g.size.y / 2), g);
  }
  ctx.record(Role::Checkbox, std::string(label), r.rect, ui.enabled(), std::string(id), checked);
  return changed;
}

bool popup_menu(Ui& ui, ImGuiID id, const Rect& anchor, float min_width, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  if (!ctx.popup_open(id)) return false;
  ctx.keep_popup();
  const Style& st = ui.style();
  const std::string name = fmt::format("popup-{:08x}", id);
  const ImGuiID rect_id = make_id(id, "#popup-rect");
  const Rect last = ctx.state<Rect>(rect_id, Rect{});
  if (ctx.consume_key(Key::Escape)) {
    ctx.close_popup();
    return false;
  }
  if (ctx.primary_pressed() && !last.contains(ctx.press_position()) && !anchor.contains(ctx.press_position())) {
    ctx.close_popup();
    return false;
  }
  AreaOptions o;
  o.layer = Context::Layer::Tooltip;
  o.position = ImVec2(anchor.min.x, anchor.max.y + 2);
  o.width = std::max(min_width, anchor.width());
  // Kept on the screen: moved left from the right edge, and above the anchor when it would
  // run past the bottom (by last frame's height); a menu that fits neither above nor below
  // ends at the bottom edge, over its anchor, so that every item can still be reached.
  const Rect screen = ctx.screen_rect();
  if (o.position.x + o.width > screen.max.x) o.position.x = std::max(screen.min.x, screen.max.x - o.width);
  if (last.height() > 0 && o.position.y + last.height() > screen.max.y) {
    if (anchor.min.y - 2 - last.height() >= screen.min.y) {
      o.position.y = anchor.min.y - 2 - last.height();
    } else {
      o.position.y = std::max(screen.min.y, screen.max.y - last.height());
    }
  }
  Frame f;
  f.fill = st.visuals.window_fill;
  f.outline = st.visuals.window_outline;
  f.rounding = st.visuals.menu_rounding;
  f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = st.spacing.menu_margin;
  const Rect r = area(ctx, name, o, [&](Ui& inner) {
    // Last frame's rectangle casts the shadow, which reaches past the area.
    if (!last.empty()) paint_shadow_unclipped(inner.painter(), last, st.visuals.popup_shadow, f.rounding);
    inner.set_item_spacing(ImVec2(inner.item_spacing().x, 0));
    framed(inner, f, body);
  });
  ctx.state<Rect>(rect_id) = r;
  ctx.record(Role::Menu, name, r, true, name);
  return true;
}

bool menu_item(Ui& ui, std::string_view label, bool selected, bool enabled) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  ui.set_enabled(true);
  const Galley g = layout_text(ctx, label, body_format(ui, st.visuals.text_override));
  const float h = std::max(g.size.y + 2 * st.spacing.button_padding_y + 8, 28.0f);
  const Rect row = ui.allocate_space(ImVec2(ui.available_size().x, h));
  const Response r = ctx.interact(row, ui.clip_rect(), ui.make_id(label, "#menu-item"), Sense::Click, enabled);
  pointing_hand_when_hovered(ui, r);
  const WidgetLooks& w = st.visuals.widgets;
  const WidgetLook& look = !enabled ? w.non_interactive : r.hovered ? w.hovered : selected ? w.open : w.idle;
  if (ImDrawList* dl = ui.painter()) {
    if (r.hovered || selected) paint_rect(dl, row, look.fill, look.rounding);
    const Color text = !enabled ? w.non_interactive.text.color : (r.hovered || selected) ? look.text.color
                                                                                          : st.visuals.text_override;
    paint_galley(dl, ImVec2(row.min.x + 8, row.center().y - g.size.y / 2), g, text);
  }
  ctx.record(Role::MenuItem, std::string(label), row, enabled, {}, selected);
  if (r.clicked) {
    ctx.close_popup();
    return true;
  }
  return false;
}

bool combo(Ui& ui, std::string_view id, float width, std::span<const std::string> items, std::size_t& selected,
           std::optional<std::string_view> closed_text) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const ImGuiID gid = ui.make_id(id, "#combo");
  const ImGuiID popup = make_id(gid, "#list");
  const float h = st.spacing.interact_min_height;
  const Response r = ui.allocate(ImVec2(width, h), Sense::Click, gid);
  pointing_hand_when_hovered(ui, r);
  if (r.clicked) {
    if (ctx.popup_open(popup)) ctx.close_popup();
    else ctx.open_popup(popup);
  }
  const bool open = ctx.popup_open(popup);
  const WidgetLook& look = look_of(ui, r, open);
  const std::string shown = closed_text ? std::string(*closed_text)
                            : selected < items.size() ? items[selected]
                                                      : std::string();
  if (ImDrawList* dl = ui.painter()) {
    paint_rect(dl, r.rect, look.weak_fill.a ? look.weak_fill : look.fill, look.rounding);
    paint_outline_inside(dl, r.rect, look.outline.width > 0 ? look.outline : Stroke{1, look.text.color.scaled(0.4f)},
                         look.rounding);
    TextOptions opts;
    opts.wrap_width = std::max(1.0f, width - 36);
    opts.max_rows = 1;
    const Galley g = layout_text(ctx, shown, body_format(ui, look.text.color), opts);
    {
      ClipScope clip(dl, r.rect.shrink(1));
      paint_galley(dl, ImVec2(r.rect.min.x + 10, r.rect.center().y - g.size.y / 2), g);
    }
    paint_chevron(dl, ImVec2(r.rect.max.x - 16, r.rect.center().y), Stroke{1.5f, look.text.color});
  }
  ctx.record(Role::ComboBox, shown, r.rect, ui.enabled(), std::string(id));
  bool changed = false;
  popup_menu(ui, popup, r.rect, width, [&](Ui& list) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (menu_item(list, items[i], i == selected) && i != selected) selected = i, changed = true;
    }
  });
  return changed;
}

TextFieldResult text_field(Ui& ui, std::string_view id, std::string& text, const TextFieldOptions& options) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const ImGuiID gid = ui.make_id(id, "#text-field");
  TextFieldResult out;
  const float h = st.spacing.interact_min_height;
  out.response = ui.allocate(ImVec2(options.width, h), Sense::Click, gid);
  const Response& r = out.response;
  if (r.hovered && r.enabled) ctx.set_cursor(CursorIcon::Text);
  if (!ui.enabled() && ctx.focused() == gid) ctx.set_focus(0);
  if (r.clicked || (r.pressed && ui.enabled())) ctx.set_focus(gid);
  else if (ctx.focused() == gid && ctx.primary_pressed() && !r.rect.contains(ctx.press_position())) ctx.set_focus(0);
  if (ctx.focused() == gid) {
    if (ctx.consume_key(Key::Escape)) {
      ctx.set_focus(0);
    } else {
      for (char c : ctx.take_text()) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) continue;
        text.push_back(c);
        out.changed = true;
      }
      while (ctx.consume_key(Key::Backspace)) {
        if (text.empty()) break;
        text.erase(last_char_start(text));
        out.changed = true;
      }
      if (ctx.consume_key(Key::Enter)) out.submitted = true;
    }
  }
  if (text.size() > options.max_bytes) {
    // Whole characters only: cut before the character that crosses the limit.
    std::size_t at = 0;
    while (at < text.size()) {
      const std::size_t next = at + decode_utf8_step(text, at).length;
      if (next > options.max_bytes) break;
      at = next;
    }
    text.resize(at);
  }
  out.focused = ctx.focused() == gid;
  if (out.focused) ctx.keep_focus();
  const WidgetLooks& w = st.visuals.widgets;
  const WidgetLook& look = !ui.enabled() ? w.non_interactive : out.focused ? w.open : r.hovered ? w.hovered : w.idle;
  if (ImDrawList* dl = ui.painter()) {
    paint_rect(dl, r.rect, st.visuals.text_edit_background, look.rounding);
    const Stroke edge = out.focused ? Stroke{1, st.visuals.selection_fill}
                        : look.outline.width > 0 ? look.outline
                                                 : Stroke{1, look.text.color.scaled(0.4f)};
    paint_outline_inside(dl, r.rect, edge, look.rounding);
    const bool hint = text.empty();
    const Color colour = hint ? w.non_interactive.text.color.scaled(0.8f)
                         : ui.enabled() ? st.visuals.text_override
                                        : w.non_interactive.text.color;
    const Galley g = layout_text(ctx, hint ? std::string_view(options.hint) : std::string_view(text),
                                 body_format(ui, colour));
    const Rect inner{ImVec2(r.rect.min.x + 8, r.rect.min.y), ImVec2(r.rect.max.x - 8, r.rect.max.y)};
    // Keep the end (where typing goes) in view.
    const float shift = out.focused && !hint ? std::max(0.0f, g.size.x + 2 - inner.width()) : 0.0f;
    ClipScope clip(dl, inner);
    paint_galley(dl, ImVec2(inner.min.x - shift, r.rect.center().y - g.size.y / 2), g);
    if (out.focused) {
      const float x = inner.min.x - shift + (hint ? 0 : g.size.x) + 1;
      paint_line(dl, ImVec2(x, r.rect.center().y - 8), ImVec2(x, r.rect.center().y + 8),
                 Stroke{1, st.visuals.text_override});
    }
  }
  ctx.record(Role::TextField, text, r.rect, ui.enabled(), std::string(id));
  return out;
}

void spinner(Ui& ui, float size, Color color) {
  Context& ctx = ui.ctx();
  const Response r = ui.allocate(ImVec2(size, size), Sense::Hover);
  const float radius = size * 0.5f - 1.5f;
  const double start = std::fmod(ctx.time() * 4.0, 2 * std::numbers::pi);
  if (ImDrawList* dl = ui.painter()) {
    dl->PathArcTo(r.rect.center(), radius, static_cast<float>(start), static_cast<float>(start + std::numbers::pi * 1.4), 24);
    dl->PathStroke(color.to_imgui(), 0, 2.0f);
  }
  ctx.request_repaint(0);
  ctx.record(Role::Spinner, {}, r.rect, ui.enabled());
}

}  // namespace orvane::ui::gui

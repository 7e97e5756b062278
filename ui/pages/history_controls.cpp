/*
 * Draws three small controls, each of which reserves a rectangle, paints into it and records an
 * entry with the context. The values belong to the caller: the check box flips the bool it is
 * handed, while the combo box only reports the picked index and expects it back as `selected` in a
 * later call. The combo's open flag is the only state these functions keep between frames, stored
 * in the context under the id the caller passes.
 */
#include "ui/pages/history_controls.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/theme/theme.h"

namespace orvane::ui::pages {

namespace {
gui::FontChoice body_font(const gui::Ui& ui) { return ui.style().text_style(gui::TextStyle::Body); }
}  // namespace

bool history_checkbox(gui::Ui& ui, std::string_view label, bool& value) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Galley g = gui::layout_text(ui.ctx(), label, gui::TextFormat{body_font(ui), p.text, 0});
  const float box = 16;
  // The click area spans the box, the 6-point gap and the text, so a click on the label toggles
  // too. The id comes from the label, so labels should differ within one Ui.
  gui::Response r = ui.allocate(ImVec2(box + 6 + g.size.x, std::max(box, g.size.y)), gui::Sense::Click,
                                ui.make_id("checkbox", label));
  // Flipped before painting, so the new state shows in the frame of the click.
  if (r.clicked) value = !value;
  const gui::Rect b = gui::Rect::from_min_size(ImVec2(r.rect.min.x, r.rect.center().y - box * 0.5f), ImVec2(box, box));
  gui::paint_rect(ui.painter(), b, value ? p.accent : p.surface);
  gui::paint_outline_inside(ui.painter(), b, gui::Stroke{1, r.hovered ? p.border_strong : p.border});
  if (value && ui.painter()) {
    const ImVec2 c = b.center();
    const ImVec2 pts[3] = {ImVec2(c.x - 4, c.y), ImVec2(c.x - 1, c.y + 3), ImVec2(c.x + 4, c.y - 3.5f)};
    ui.painter()->AddPolyline(pts, 3, gui::Color::white().to_imgui(), 0, 1.75f);
  }
  gui::paint_galley(ui.painter(), ImVec2(b.max.x + 6, r.rect.center().y - g.size.y * 0.5f), g);
  if (r.hovered) ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  ui.ctx().record(gui::Role::Checkbox, std::string(label), r.rect, r.enabled, value ? "checked" : "unchecked");
  return r.clicked;
}

void history_spinner(gui::Ui& ui) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const float size = 16;
  gui::Response r = ui.allocate(ImVec2(size, size), gui::Sense::Hover);
  if (ImDrawList* dl = ui.painter()) {
    // The angle grows by 6 radians per unit of time, one turn about every 1.05. The remainder is
    // taken in double before the cast, so a long running time does not cost the float its
    // precision.
    const float start = static_cast<float>(std::fmod(ui.ctx().time() * 6.0, 2 * M_PI));
    dl->PathArcTo(r.rect.center(), size * 0.4f, start, start + 4.2f, 24);
    dl->PathStroke(p.text_muted.to_imgui(), 0, 2.0f);
  }
  ui.ctx().record(gui::Role::ProgressIndicator, "", r.rect, r.enabled);
  // Each drawing asks for the next one, so the arc turns without any input and the requests end
  // once the caller stops drawing it.
  ui.ctx().request_repaint(0.05);
}

std::optional<std::size_t> history_combo(gui::Ui& ui, ImGuiID id, std::string_view label, std::string_view closed_text,
                                         const std::vector<std::string>& items, std::size_t selected) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const gui::FontChoice font = body_font(ui);
  // A reference into the context's store, so the assignments below last into the next frame.
  bool& open = ctx.state<bool>(id, false);
  std::optional<std::size_t> picked;
  ui.horizontal([&](gui::Ui& row) {
    const gui::Galley shown = gui::layout_text(ctx, closed_text, gui::TextFormat{font, p.text_strong, 0});
    // Text starts 10 in and the arrow lies within the last 19 points; 40 of padding keeps them
    // apart. Text of 200 gives a box of 240, text of 150 stays at 220.
    const float w = std::max(220.0f, shown.size.x + 40);
    gui::Response box = row.allocate(ImVec2(w, 30), gui::Sense::Click, id);
    if (box.clicked) open = !open;
    gui::paint_rect(row.painter(), box.rect, box.hovered || open ? p.surface : p.background);
    gui::paint_outline_inside(row.painter(), box.rect, gui::Stroke{1, box.hovered || open ? p.border_strong : p.border});
    gui::paint_galley(row.painter(), ImVec2(box.rect.min.x + 10, box.rect.center().y - shown.size.y * 0.5f), shown);
    if (ImDrawList* dl = row.painter()) {
      const ImVec2 c(box.rect.max.x - 15, box.rect.center().y);
      dl->AddTriangleFilled(ImVec2(c.x - 4, c.y - 2), ImVec2(c.x + 4, c.y - 2), ImVec2(c.x, c.y + 3),
                            p.text_muted.to_imgui());
    }
    if (box.hovered) ctx.set_cursor(gui::CursorIcon::PointingHand);
    ctx.record(gui::Role::Button, std::string(label), box.rect, box.enabled, std::string(closed_text));
    row.label(gui::layout_text(ctx, label, gui::TextFormat{font, p.text_muted, 0}));

    // Leaves only the row lambda; the function then returns an empty `picked`.
    if (!open) return;
    gui::AreaOptions o;
    o.layer = gui::Context::Layer::Tooltip;
    o.position = ImVec2(box.rect.min.x, box.rect.max.y + 2);
    o.width = w;
    bool inside_click = false;
    const gui::Rect popup = gui::area(ctx, fmt::format("history-popup-{:08x}", id), o, [&](gui::Ui& list) {
      gui::Frame f = gui::Frame::with_margins(p.background, 1, 1, 1, 1);
      f.outline = gui::Stroke{1, p.border_strong};
      gui::framed(list, f, [&](gui::Ui& in) {
        in.set_item_spacing(ImVec2(0, 0));
        for (std::size_t i = 0; i < items.size(); ++i) {
          const gui::Galley g = gui::layout_text(ctx, items[i], gui::TextFormat{font, p.text, 0});
          // Built from the combo's id and the index, so two items with the same text still get
          // separate ids.
          gui::Response it = in.allocate(ImVec2(in.available_size().x, g.size.y + 10), gui::Sense::Click,
                                         gui::make_id(id, fmt::format("item-{}", i)));
          if (i == selected) gui::paint_rect(in.painter(), it.rect, p.accent.scaled(0.35f));
          else if (it.hovered) gui::paint_rect(in.painter(), it.rect, p.surface);
          gui::paint_galley(in.painter(), ImVec2(it.rect.min.x + 9, it.rect.center().y - g.size.y * 0.5f), g);
          ctx.record(gui::Role::Button, items[i], it.rect, it.enabled, i == selected ? "selected" : "");
          if (it.clicked) picked = i, inside_click = true;
        }
      });
    });
    const auto& in = ctx.input();
    // A pick closes the popup, and so does a completed click outside both popup and box. The box
    // is excluded because its click has already toggled `open` above; closing here would undo a
    // click that just opened the list.
    if (picked) open = false;
    else if (!inside_click && ctx.click_completed() && in.pointer && !popup.contains(*in.pointer) &&
             !box.rect.contains(*in.pointer)) {
      open = false;
    }
  });
  return picked;
}

}  // namespace orvane::ui::pages

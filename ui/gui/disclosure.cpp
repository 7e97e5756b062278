/*
 * Draws a clickable link and a section header that folds. Both measure their text first, allocate
 * a click area from that size, then paint and record what was shown. The link holds no state,
 * while the header keeps its open flag in the context under the caller's id, so that id must stay
 * the same from frame to frame.
 */
#include "ui/gui/disclosure.h"

#include <string>

namespace orvane::ui::gui {

Response hyperlink(Ui& ui, std::string_view label, std::string_view url, const FontChoice& font) {
  const Color link = ui.style().visuals.link;
  const Galley g = layout_text(ui.ctx(), label, TextFormat{font, link, 0});
  Response r = ui.allocate(g.size, Sense::Click, ui.make_id("hyperlink", url));
  paint_galley(ui.painter(), r.rect.min, g);
  if (r.hovered) {
    const float y = r.rect.max.y - 1;
    paint_line(ui.painter(), ImVec2(r.rect.min.x, y), ImVec2(r.rect.max.x, y), Stroke{1, link});
    ui.ctx().set_cursor(CursorIcon::PointingHand);
  }
  ui.ctx().record(Role::Link, g.text, r.rect, r.enabled, std::string(url));
  if (r.clicked) ui.ctx().open_url(std::string(url));
  return r;
}

bool collapsing_header(Ui& ui, ImGuiID id, std::string_view title, const FontChoice& font, Color color) {
  // A reference into the context's state, so the toggle below is what the next frame reads.
  bool& open = ui.ctx().state<bool>(id, false);
  const Galley g = layout_text(ui.ctx(), title, TextFormat{font, color, 0});
  const float arrow = font.size * 0.8f;
  const float h = std::max(g.size.y, ui.style().spacing.interact_min_height);
  // Fills the row, but never gets narrower than its content: at font size 10 the arrow takes 8, so
  // a 50-wide title needs 64.
  const float w = std::max(ui.available_size().x, arrow + 6 + g.size.x);
  Response r = ui.allocate(ImVec2(w, h), Sense::Click, id);
  // Toggled before painting, so the triangle, the record and the result agree in the frame of the
  // click.
  if (r.clicked) open = !open;
  if (r.hovered) {
    paint_rect(ui.painter(), r.rect, ui.style().visuals.widgets.hovered.weak_fill);
    ui.ctx().set_cursor(CursorIcon::PointingHand);
  }
  // A small triangle: pointing right when closed, down when open.
  const ImVec2 c(r.rect.min.x + arrow * 0.5f + 1, r.rect.center().y);
  const float s = arrow * 0.32f;
  if (ImDrawList* dl = ui.painter()) {
    if (open) {
      dl->AddTriangleFilled(ImVec2(c.x - s, c.y - s * 0.6f), ImVec2(c.x + s, c.y - s * 0.6f), ImVec2(c.x, c.y + s * 0.8f),
                            color.to_imgui());
    } else {
      dl->AddTriangleFilled(ImVec2(c.x - s * 0.6f, c.y - s), ImVec2(c.x + s * 0.8f, c.y), ImVec2(c.x - s * 0.6f, c.y + s),
                            color.to_imgui());
    }
  }
  paint_galley(ui.painter(), ImVec2(r.rect.min.x + arrow + 6, r.rect.center().y - g.size.y * 0.5f), g);
  ui.ctx().record(Role::Button, g.text, r.rect, r.enabled, open ? "open" : "closed");
  return open;
}

}  // namespace orvane::ui::gui

/*
 * Converts catalog colours to GUI colours and draws small pieces of a page: a wordmark, a pop-up
 * menu row and a separator. The helpers keep no state of their own and take palette and style from
 * the `ui` they are given. The menu row and the separator allocate their space first and then
 * paint inside the returned rectangle.
 */
#include "ui/pages/page_widgets.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/gui/controls.h"

#include "ui/gui/paint.h"
#include "ui/theme/theme.h"

namespace orvane::ui::pages {

gui::Color opaque(catalog::Rgb rgb) { return gui::Color{rgb.r, rgb.g, rgb.b, 255}; }

gui::Color blend(gui::Color a, gui::Color b, float f) {
  auto ch = [f](std::uint8_t x, std::uint8_t y) {
    // With x = 0, y = 255 and f = 0.5 this is 127.5 + 0.5 = 128. The NaN test and the clamp come
    // before the cast, because converting a NaN or an out-of-range float to an integer is
    // undefined.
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
  // Tracking scales with the text, so the wordmark keeps its proportions: size 20 gives -0.6, size
  // 40 gives -1.2.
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

bool colored_menu_item(gui::Ui& ui, std::string_view label, gui::Color color) {
  gui::Context& ctx = ui.ctx();
  const gui::Style& st = ui.style();
  const gui::Galley g = gui::layout_text(ctx, label, gui::TextFormat{st.text_style(gui::TextStyle::Body), color, 0});
  // A text height of 16 with padding 4 gives 16 + 8 + 8 = 32; smaller results are raised to 28.
  const float h = std::max(g.size.y + 2 * st.spacing.button_padding_y + 8, 28.0f);
  const gui::Rect row = ui.allocate_space(ImVec2(ui.available_size().x, h));
  const gui::Response r = ctx.interact(row, ui.clip_rect(), ui.make_id(label, "#menu-item"), gui::Sense::Click, true);
  if (r.hovered) {
    ctx.set_cursor(gui::CursorIcon::PointingHand);
    gui::paint_rect(ui.painter(), row, st.visuals.widgets.hovered.fill);
  }
  gui::paint_galley(ui.painter(), ImVec2(row.min.x + 8, row.center().y - g.size.y / 2), g);
  ctx.record(gui::Role::MenuItem, std::string(label), row, true, {}, false);
  // The row is painted and recorded before this return, so it appears on frames without a click
  // too.
  if (!r.clicked) return false;
  ctx.close_popup();
  return true;
}

void menu_separator(gui::Ui& ui) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const gui::Rect r = ui.allocate_space(ImVec2(ui.available_size().x, 9));
  gui::paint_line(ui.painter(), ImVec2(r.min.x, r.center().y), ImVec2(r.max.x, r.center().y), gui::Stroke{1, p.border});
}

}  // namespace orvane::ui::pages

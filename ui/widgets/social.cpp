/*
 * Draws clickable network icons and a window's title block. The row hands each link to the
 * single-icon button, which looks up the picture by network name, reserves a square, paints,
 * records the link and opens its address on a click. The header stands alone and builds its text
 * with display_text and text_button.
 */
#include "ui/widgets/social.h"

#include "ui/theme/theme.h"
#include "ui/widgets/social_icons.h"

namespace orvane::ui::widgets {

std::optional<Response> social_icon_button(Ui& ui, const SocialLink& link, float s) {
  // The lookup comes before any space is reserved, so a link with an unknown icon leaves no gap in
  // the row.
  const auto svg = social_icon_svg(link.icon);
  if (!svg) return std::nullopt;
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  // The 12 extra points are a margin of 6 on each side, which shrink(6) takes off again: for s =
  // 16 the clickable square is 28 points and the picture 16. The id comes from the address, not
  // from the label, so translating the label does not change it.
  Response r = ui.allocate(ImVec2(s + 12, s + 12), gui::Sense::Click, ui.make_id("social", link.url));
  gui::paint_image(ctx, ui.painter(), *svg, r.rect.shrink(6), r.hovered ? p.text_strong : p.text_faint);
  ctx.record(gui::Role::Link, link.label, r.rect, r.enabled, link.url);
  if (r.hovered) {
    ctx.set_cursor(gui::CursorIcon::PointingHand);
    ctx.show_tooltip(link.hover_text);
  }
  if (r.clicked) ctx.open_url(link.url);
  return r;
}

void social_links_row(Ui& ui, const std::vector<SocialLink>& links, float icon_size) {
  const bool reverse = ui.layout().prefers_right_to_left();
  // A horizontal parent keeps its own direction here; a vertical one gets a plain left-to-right
  // row.
  const gui::Layout inner = ui.layout().horizontal() ? gui::Layout{ui.layout().main, gui::Align::Center, false}
                                                     : gui::Layout::left_to_right();
  ui.child(inner, [&](Ui& row) {
    row.set_item_spacing(ImVec2(2, row.item_spacing().y));
    // A right-to-left row places its first item at the right, so the list is walked backwards to
    // keep the first link leftmost: with three links the order is 2, 1, 0. A vertical parent never
    // needs this, because its inner row already runs left to right.
    const bool mirror = reverse && row.layout().main == gui::Direction::RightToLeft;
    for (std::size_t i = 0; i < links.size(); ++i) social_icon_button(row, links[mirror ? links.size() - 1 - i : i], icon_size);
  });
}

void window_header(Ui& ui, const std::optional<gui::ImageSource>& icon, std::string_view title, Color title_color,
                   std::string_view caption, Color caption_color) {
  gui::Context& ctx = ui.ctx();
  ui.child(gui::Layout::left_to_right(), [&](Ui& row) {
    if (icon) {
      const gui::Rect r = row.allocate_space(ImVec2(44, 44));
      // A single-colour (SVG) picture takes the title's colour; a colour picture stays as it is.
      const bool coverage = gui::is_svg(icon->bytes);
      gui::paint_image(ctx, row.painter(), *icon, r, coverage ? title_color : Color::white());
      ctx.record(gui::Role::Image, icon->uri, r, row.enabled());
      row.add_space(theme::SPACE.sm);
    }
    row.child(gui::Layout::top_down(), [&](Ui& block) {
      block.set_item_spacing(ImVec2(block.item_spacing().x, 4));
      gui::TextOptions o;
      // Read inside the block, after the icon and its gap have been placed, so the title wraps in
      // the width left beside them.
      o.wrap_width = block.available_size().x;
      block.label(gui::layout_text(ctx, display_text(title, theme::TYPE.display, title_color), o));
      if (!caption.empty()) text_button(block, caption, caption_color);
    });
    row.child(gui::Layout::right_to_left(), [](Ui&) {});
  });
}

}  // namespace orvane::ui::widgets

/*
 * Draws the window's top bar with its brand, settings button and window buttons, plus the body of
 * a toast and the feed's notice banners. window_chrome turns the host's title bar mode into the
 * layout top_bar follows. Clicks become window commands sent through the context, or changes to
 * App such as the open modal and the dismissed notices. Controls in the bar add their rectangles
 * to chrome().drag_excluded, because the drag area set up by top_bar lies under them as well.
 */
#include "ui/app/chrome.h"

#include <algorithm>

#include "ui/gui/paint.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/brand.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::app {

namespace {

using gui::Color;
using gui::Rect;
using gui::Stroke;
namespace fam = theme::families;
using theme::METRICS;

constexpr Color kCloseHover = Color::hex(0xC42B1CFF);

// An unknown state counts as not maximized, so the bar then offers Maximize.
bool maximized(const gui::Context& ctx) { return ctx.input().window.maximized.value_or(false); }

// Takes a slot one unit wide from the layout, so whatever follows in the row moves along by that
// much.
void vertical_hairline(gui::Ui& ui, float height, Color color) {
  const Rect slot = ui.allocate_space(ImVec2(1, height));
  gui::paint_line(ui.painter(), ImVec2(slot.center().x, slot.min.y), ImVec2(slot.center().x, slot.max.y),
                  Stroke{1, color});
}

// The shapes fit a box of 10 by 10 centred on c.
void paint_window_glyph(ImDrawList* dl, WindowButtonKind kind, ImVec2 c, Color ink) {
  const Stroke s{1, ink};
  switch (kind) {
    case WindowButtonKind::Minimize: gui::paint_line(dl, ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), s); break;
    case WindowButtonKind::Maximize:
      gui::paint_outline_inside(dl, Rect{ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5)}, s);
      break;
    case WindowButtonKind::Restore:
      // The front window is an 8 by 8 square at the lower left. The two lines after it are the top
      // and right edges of a second square, shifted by 2 to the right and 2 up; its other edges
      // would be hidden behind the front one.
      gui::paint_outline_inside(dl, Rect{ImVec2(c.x - 5, c.y - 3), ImVec2(c.x + 3, c.y + 5)}, s);
      gui::paint_line(dl, ImVec2(c.x - 3, c.y - 5), ImVec2(c.x + 5, c.y - 5), s);
      gui::paint_line(dl, ImVec2(c.x + 5, c.y - 5), ImVec2(c.x + 5, c.y + 3), s);
      break;
    case WindowButtonKind::Close:
      gui::paint_line(dl, ImVec2(c.x - 5, c.y - 5), ImVec2(c.x + 5, c.y + 5), s);
      gui::paint_line(dl, ImVec2(c.x - 5, c.y + 5), ImVec2(c.x + 5, c.y - 5), s);
      break;
  }
}

void settings_button(gui::Ui& ui, App& app, const theme::Palette& p) {
  gui::Context& ctx = ui.ctx();
  const std::string label(i18n::t("Settings"));
  const gui::Response r =
      ui.allocate(ImVec2(METRICS.top_bar_height, METRICS.top_bar_height), gui::Sense::Click, ui.make_id("settings"));
  // Without this entry the button's area would still count as part of the bar's drag area.
  ctx.chrome().drag_excluded.push_back(r.rect);
  ImDrawList* dl = ui.painter();
  if (r.hovered) gui::paint_rect(dl, r.rect, p.inverse_fill);
  // The half-unit offset centres the 1-wide line inside the button's left edge instead of
  // straddling it.
  gui::paint_line(dl, ImVec2(r.rect.min.x + 0.5f, r.rect.min.y), ImVec2(r.rect.min.x + 0.5f, r.rect.max.y),
                  Stroke{1, p.border});
  const gui::Galley gear = widgets::layout_text(ctx, "\u2699", theme::TYPE.gear, gui::family::proportional, 0,
                                                r.hovered ? p.inverse_text : p.text_muted);
  if (dl) gui::paint_galley(dl, ImVec2(r.rect.center().x - gear.size.x / 2, r.rect.center().y - gear.size.y / 2), gear);
  // The record carries the translated label and the fixed key "settings", so the key stays the
  // same in every language.
  ctx.record(gui::Role::Button, label, r.rect, r.enabled, "settings");
  if (r.hovered) {
    ctx.show_tooltip(label);
    ctx.set_cursor(gui::CursorIcon::PointingHand);
  }
  if (r.clicked) app.modal = ModalKind{ModalKind::Settings{}};
}

void suite_label(gui::Ui& ui, const theme::Palette& p) {
  const std::string_view text = i18n::t("Wrenn App Suite");
  const gui::Galley g = widgets::caption_text(ui.ctx(), text, p.text_muted);
  // The text is measured first and the label left out whole when it does not fit, rather than cut
  // off. The 17 is the room needed beside the text: a caption 100 wide needs 117.
  if (ui.available_size().x < g.size.x + 17) return;
  vertical_hairline(ui, METRICS.top_bar_height, p.border);
  ui.add_space(METRICS.suite_label_gap);
  widgets::text_button(ui, text, p.text_muted);
}

void brand_block(gui::Ui& ui, const theme::Palette& p) {
  gui::Context& ctx = ui.ctx();
  const Rect block = ui.allocate_space(ImVec2(METRICS.brand_width, METRICS.top_bar_height));
  // The logo is 28 wide around a centre 28 from the left, so it spans 14 to 42, and the name
  // starts at 50, leaving a gap of 8.
  const ImVec2 c(block.min.x + 28, block.center().y);
  const Rect logo{ImVec2(c.x - 14, c.y - 14), ImVec2(c.x + 14, c.y + 14)};
  if (auto svg = widgets::compass_svg()) gui::paint_image(ctx, ui.painter(), *svg, logo, p.text_strong);
  ctx.record(gui::Role::Image, "Orvane", logo, true, "logo");
  const gui::Galley name = widgets::layout_text(ctx, "Orvane", theme::TYPE.brand, gui::family::proportional, 0, p.text_strong);
  if (ui.painter()) gui::paint_galley(ui.painter(), ImVec2(block.min.x + 50, block.center().y - name.size.y / 2), name);
  ctx.record(gui::Role::Label, "Orvane", Rect::from_min_size(ImVec2(block.min.x + 50, block.center().y - name.size.y / 2), name.size),
             true);
}

}  // namespace

// The host reports a plain number; the range test keeps values above 2 from being cast to the enum
// and treats them as StaticBar, which has no drag area and no window buttons.
WindowChrome window_chrome(HostServices& host) {
  const std::uint8_t v = host.title_bar_mode();
  return v <= 2 ? static_cast<WindowChrome>(v) : WindowChrome::StaticBar;
}

// Indexed by the enum's value, so the order of names must follow WindowButtonKind. The result is
// untranslated: window_buttons uses it for the widget id and the record key, and translates it for
// the label.
std::string_view window_button_name(WindowButtonKind kind) {
  static constexpr std::string_view names[] = {"Minimize", "Maximize", "Restore", "Close"};
  return names[static_cast<int>(kind)];
}

// Leaves the strip along the top, and for Close the one along the right, to window resizing. With
// a border of 4, a slot from 0 to 46 across and 0 to 40 down answers from y 4, and Close stops at
// x 42.
Rect window_button_hit_rect(const Rect& slot, WindowButtonKind kind) {
  Rect r{ImVec2(slot.min.x, slot.min.y + METRICS.resize_border), slot.max};
  if (kind == WindowButtonKind::Close) r.max.x -= METRICS.resize_border;
  return r;
}

gui::Response window_buttons(gui::Ui& ui, WindowButtonKind kind, float slot_height) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const Rect slot = ui.allocate_space(ImVec2(METRICS.window_button_width, slot_height));
  const std::string_view name = window_button_name(kind);
  // Hover and clicks use the reduced rectangle, while the background, the drag exclusion and the
  // record use the full slot, so the button still looks flush with the window's edge.
  const gui::Response r = ui.interact(window_button_hit_rect(slot, kind), ui.make_id("window-button", name),
                                      gui::Sense::Click);
  ctx.chrome().drag_excluded.push_back(slot);
  Color ink = p.text_muted;
  if (r.hovered) {
    gui::paint_rect(ui.painter(), slot, kind == WindowButtonKind::Close ? kCloseHover : p.border);
    ink = kind == WindowButtonKind::Close ? Color::white() : p.text_strong;
  }
  if (ui.painter()) paint_window_glyph(ui.painter(), kind, slot.center(), ink);
  const std::string label(i18n::t(name));
  ctx.record(gui::Role::Button, label, slot, r.enabled, std::string(name));
  if (r.hovered) {
    ctx.show_tooltip(label);
    ctx.set_cursor(gui::CursorIcon::PointingHand);
  }
  return r;
}

// The drag area is set up first and the row of controls laid over it. The right part is filled
// from the right edge inwards: window buttons if the app draws its own, the settings button, then
// the suite label in whatever width is left.
void top_bar(gui::Ui& ui, App& app, HostServices& host) {
  gui::Context& ctx = ui.ctx();
  const WindowChrome chrome = window_chrome(host);
  const theme::Palette& p = theme::active_palette(ctx);
  const Rect bar = ui.max_rect();
  if (chrome != WindowChrome::StaticBar) {
    const float edge = METRICS.resize_border;
    // Inset at the top and sides so the resize borders stay free; the bottom edge meets the
    // content and needs no inset.
    const Rect drag{ImVec2(bar.min.x + edge, bar.min.y + edge), ImVec2(bar.max.x - edge, bar.max.y)};
    ctx.chrome().drag.push_back(drag);
    const gui::Response r = ui.interact(drag, ui.make_id("title-drag"), gui::Sense::ClickAndDrag);
    // A drag reported when the button is already up starts no move.
    if (r.drag_started && ctx.input().primary_down) ctx.send({gui::WindowCommand::Kind::StartMove});
    if (r.double_clicked) ctx.send({gui::WindowCommand::Kind::SetMaximized, !maximized(ctx)});
  }
  ui.child_at(Rect{bar.min, ImVec2(bar.max.x, bar.min.y + METRICS.top_bar_height)}, gui::Layout::left_to_right(),
              [&](gui::Ui& row) {
                row.set_item_spacing(ImVec2(0, 0));
                if (chrome == WindowChrome::InsetLeft) row.add_space(METRICS.inset_left);
                brand_block(row, p);
                row.child(gui::Layout::right_to_left(), [&](gui::Ui& right) {
                  right.set_item_spacing(ImVec2(0, 0));
                  if (chrome == WindowChrome::OwnButtons) {
                    // Right-to-left layout puts the first button added at the far right, so the
                    // calls run Close, Maximize or Restore, Minimize to appear in the opposite
                    // order.
                    if (window_buttons(right, WindowButtonKind::Close, METRICS.top_bar_height).clicked)
                      ctx.send({gui::WindowCommand::Kind::Close});
                    // Read once, so the glyph shown and the command sent rest on the same state.
                    const bool max = maximized(ctx);
                    if (window_buttons(right, max ? WindowButtonKind::Restore : WindowButtonKind::Maximize,
                                       METRICS.top_bar_height)
                            .clicked)
                      ctx.send({gui::WindowCommand::Kind::SetMaximized, !max});
                    if (window_buttons(right, WindowButtonKind::Minimize, METRICS.top_bar_height).clicked)
                      ctx.send({gui::WindowCommand::Kind::Minimize});
                    vertical_hairline(right, METRICS.top_bar_height, p.border);
                  }
                  settings_button(right, app, p);
                  right.child(gui::Layout::left_to_right(), [&](gui::Ui& rest) {
                    rest.set_item_spacing(ImVec2(0, 0));
                    suite_label(rest, p);
                  });
                });
              });
}

void toast_body(gui::Ui& ui, Color accent, const Toast& toast, Color text) {
  ui.child(gui::Layout::left_to_right(), [&](gui::Ui& row) {
    const Rect marker = row.allocate_space(ImVec2(6, 6));
    gui::paint_rect(row.painter(), marker, accent);
    gui::TextOptions o;
    // Read after the marker is placed, so the text wraps in the width that remains; the floor of 1
    // keeps the width positive in a very narrow row.
    o.wrap_width = std::max(1.0f, row.available_size().x);
    const gui::TextFormat f{row.style().text_style(gui::TextStyle::Body), text, 0};
    row.label(gui::layout_text(row.ctx(), i18n::msg(toast.text), f, o));
  });
}

// Returns the first three notices not dismissed, in feed order: with five notices and the second
// dismissed, the first, third and fourth. The pointers refer into feed_announcements and hold only
// while that list is unchanged.
std::vector<const feed::FeedNotice*> shown_notices(const App& app) {
  std::vector<const feed::FeedNotice*> out;
  for (const auto& n : app.feed_announcements) {
    if (out.size() == 3) break;
    if (!app.settings.dismissed_notices.contains(n.id)) out.push_back(&n);
  }
  return out;
}

void notice_banner(gui::Ui& ui, std::set<std::string>& dismissed, const feed::FeedNotice& notice, Color strong,
                   Color muted) {
  ui.child(gui::Layout::left_to_right(), [&](gui::Ui& row) {
    // The buttons are placed first, from the right, so that the text column gets the remaining
    // width and wraps to it. Placing the text first would let it claim the room the buttons need.
    row.child(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& actions) {
      // The set is the one in the app's settings, so shown_notices leaves this notice out from its
      // next call on.
      if (widgets::icon_button(actions, widgets::IconGlyph::Close, i18n::t("Dismiss")).clicked)
        dismissed.insert(notice.id);
      if (notice.link) widgets::link_button(actions, i18n::t("Learn more"), *notice.link);
      actions.child(gui::Layout::top_down(), [&](gui::Ui& text) {
        text.set_item_spacing(ImVec2(text.item_spacing().x, 2));
        gui::TextOptions o;
        o.wrap_width = std::max(1.0f, text.available_size().x);
        const float size = text.style().text_style(gui::TextStyle::Body).size;
        // An empty title or body adds no label, so it leaves no blank line or spacing behind.
        if (!notice.title.empty())
          text.label(gui::layout_text(text.ctx(), notice.title, gui::TextFormat{{fam::semibold, size}, strong, 0}, o));
        if (!notice.body.empty())
          text.label(gui::layout_text(text.ctx(), notice.body,
                                      gui::TextFormat{text.style().text_style(gui::TextStyle::Body), muted, 0}, o));
      });
    });
  });
}

void notice_banners(gui::Ui& ui, App& app) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  // Copies: a dismissal in this frame must not pull the list out from under the loop.
  std::vector<feed::FeedNotice> shown;
  for (const auto* n : shown_notices(app)) shown.push_back(*n);
  // A banner dismissed during this loop is still drawn to its end; a fourth notice can take the
  // free place on the next frame.
  for (const auto& n : shown) {
    gui::Frame f = gui::Frame::with_margins(p.surface, 14, 14, 10, 10);
    f.outline = Stroke{1, p.border};
    gui::framed(ui, f, [&](gui::Ui& box) {
      notice_banner(box, app.settings.dismissed_notices, n, p.text_strong, p.text_muted);
    });
    ui.add_space(theme::SPACE.md);
  }
}

}  // namespace orvane::ui::app

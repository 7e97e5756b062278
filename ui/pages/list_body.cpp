/*
 * Draws the app list for ids already chosen and ordered by the caller: a notice when there are
 * none, a bordered table, or cards in two groups. For cards, the body splits the ids, the grid
 * function reserves one block and works out a rectangle per index, and each card draws itself
 * inside that fixed rectangle. Clicks take effect through the shared App: a card sets
 * `details_app`, and a sort click in the table goes to the settings.
 */
#include <algorithm>
#include <cmath>

#include "native/release/release_checks.h"
#include "ui/app/app_list.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/action_area.h"
#include "ui/pages/app_icons.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/app_table.h"
#include "ui/pages/card_grid.h"
#include "ui/pages/page_widgets.h"
#include "ui/pages/status_texts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using i18n::fill_placeholders;
using i18n::t;

namespace {

// The centred child places the text in the middle of the available width, whatever layout the
// parent uses.
void empty_list_notice(gui::Ui& ui, gui::Color color) {
  ui.child(gui::Layout::top_down(gui::Align::Center), [&](gui::Ui& c) { widgets::text_button(c, t("No apps match"), color); });
}

}  // namespace

void app_list_body(gui::Ui& ui, const std::vector<std::string_view>& visible, gui::Color muted, App& app) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  if (visible.empty()) {
    ui.add_space(theme::METRICS.empty_list_top);
    empty_list_notice(ui, muted);
  } else if (app.settings.view == storage::ViewMode::Table) {
    const auto now = static_cast<std::int64_t>(app.backend->now_unix_secs());
    const float name_h = gui::row_height(ui.ctx(), {theme::families::display, theme::TYPE.name});
    const float cat_h = gui::row_height(ui.ctx(), {gui::family::proportional, theme::TYPE.small});
    std::optional<storage::SortKey> clicked;
    gui::Frame f = gui::Frame::with_margins(p.background, 16, 16, 0, 0);
    f.outline = gui::Stroke{1, p.border};
    // Taken before the frame opens, so the left and right edges handed to the table are the outer
    // ones, not those inset by the 16-point margins.
    const gui::Rect list = ui.available_rect();
    const gui::Rect clip = ui.clip_rect().intersect(list);
    gui::framed(ui, f, [&](gui::Ui& inner) {
      app_table_builder(inner, app, clicked, p, list.min.x, list.max.x, clip, visible, name_h, cat_h, now);
    });
    // Applied after the table is drawn, so one frame never mixes two orders. `visible` is not
    // re-sorted here; the new order shows once the caller builds the list again.
    apply_sort_click(app.settings, clicked);
  } else {
    // Counts the leading run of installed apps and relies on the caller placing them first.
    // Installed, installed, other, installed gives n = 2, with the last one in the second grid. An
    // unknown id also ends the run.
    std::size_t n = 0;
    while (n < visible.size()) {
      const app::AppEntry* e = app.entry(visible[n]);
      if (e == nullptr || !app::is_installed_status(app::entry_status(app, *e))) break;
      ++n;
    }
    const std::vector<std::string_view> first(visible.begin(), visible.begin() + static_cast<std::ptrdiff_t>(n));
    const std::vector<std::string_view> rest(visible.begin() + static_cast<std::ptrdiff_t>(n), visible.end());
    layout_card_grid(ui, app, first);
    // The heading separates two groups, so it appears only when both have members.
    if (n > 0 && n < visible.size()) {
      ui.add_space(theme::METRICS.group_heading_above);
      widgets::text_button(ui, t("Not installed"), p.text_faint);
      ui.add_space(theme::METRICS.group_heading_below);
    }
    layout_card_grid(ui, app, rest);
    ui.add_space(theme::METRICS.cards_end);
  }
  ui.add_space(theme::METRICS.list_foot);
}

void layout_card_grid(gui::Ui& ui, App& app, const std::vector<std::string_view>& ids) {
  // Also guards `ids.front()` below, and an empty group takes up no space.
  if (ids.empty()) return;
  const float w = ui.available_size().x;
  const CardGrid grid = card_grid(w, ids.size());
  // Reserving the whole grid at once moves the layout past it, after which the cards can be placed
  // at absolute positions. The first id names the block, which tells the two grids of the card
  // view apart.
  const gui::Response block = ui.allocate(ImVec2(w, grid.height), gui::Sense::Hover, ui.make_id("grid", ids.front()));
  for (std::size_t i = 0; i < ids.size(); ++i) app_card(ui, app, ids[i], card_rect(grid, block.rect.min, i));
}

void app_card(gui::Ui& ui, App& app, std::string_view id, const gui::Rect& rect) {
  const app::AppEntry* found = app.entry(id);
  if (found == nullptr) return;
  // A copy, so the whole card reads one unchanging state even if something called below alters the
  // app's own entry.
  const app::AppEntry entry = *found;
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = theme::active_palette(ctx);
  const catalog::CatalogApp& row = *entry.app;
  const catalog::CatalogDetails* details = catalog::catalog_details(id);
  const gui::Rect clip = ui.clip_rect();

  // The click area comes first, so the inner controls drawn later take their own clicks.
  gui::Response open;
  // An app without catalog details gets no click area and never becomes `details_app` from here.
  if (details != nullptr) {
    open = ctx.interact(rect, clip, ui.make_id("card-open", id), gui::Sense::Click, ui.enabled());
    ctx.record(gui::Role::Button, fill_placeholders(t("{name} details"), {{"name", row.name}}), rect, open.enabled, "card-open");
    if (open.hovered) ctx.set_cursor(gui::CursorIcon::PointingHand);
    if (open.clicked) app.details_app = std::string(id);
  }
  // Separate from the click area, so cards without details react to the pointer too. Intersecting
  // with the clip keeps scrolled-out parts from reacting.
  const gui::Response hover = ctx.interact(rect.intersect(clip), clip, ui.make_id("card-hover-sense", id), gui::Sense::Hover, true);
  // `tt` is the hover progress from 0 to 1 that scales the tint, the top bar and the icon lift
  // below. Under reduced motion the duration is 0, so it jumps between the ends.
  const float tt = ctx.animate_bool(ui.make_id("card-hover", id), hover.contains_pointer, app.reduce_motion ? 0.0f : 0.3f);

  const app::AppStatus status = app::entry_status(app, entry);
  const bool installed = app::is_installed_status(status);
  const gui::Color app_accent = opaque(row.accent);
  // Installed apps keep their own colour at all times; the others fade towards it from the muted
  // tone on hover. `accent_on` makes the same distinction as a plain switch, without the fade.
  const gui::Color accent = installed ? app_accent : blend(p.text_muted, app_accent, tt);
  const bool accent_on = installed || hover.contains_pointer;
  const gui::Color txt_accent = text_accent(row, p.dark);

  const std::string header = header_version_text(entry, status);

  ImDrawList* dl = ui.painter();
  {
    gui::ClipScope scope(dl, clip.intersect(rect.expand(16)));
    gui::paint_rect(dl, rect, blend(p.background, accent, 0.05f * tt));
    gui::paint_outline_inside(dl, rect, gui::Stroke{1, p.border});
  }
  const float L = rect.min.x, T = rect.min.y, R = rect.max.x, B = rect.max.y;
  // A 2-point bar just inside the top border that grows from the left: on a card 302 wide, `tt` =
  // 0.5 covers 1 to 151. The line below sits at 39.5 so that its one-point stroke fills the last
  // point of the 40-point header strip.
  if (tt > 0) gui::paint_rect(dl, gui::Rect{ImVec2(L + 1, T + 1), ImVec2(L + 1 + (R - L - 2) * tt, T + 3)}, accent);
  gui::paint_line(dl, ImVec2(L, T + 39.5f), ImVec2(R, T + 39.5f), gui::Stroke{1, p.border});

  // Header strip: the version text, and the repository link at the right end.
  const std::string repo_url = std::string(release::kWebOrigin) + "/" + std::string(row.repo);
  ui.child_at(gui::Rect{ImVec2(L + 20, T), ImVec2(R - 20, T + 40)}, gui::Layout::left_to_right(), [&](gui::Ui& strip) {
    // Measured ahead because the version text is laid out first and must leave room for the link:
    // a strip of 260 and a link of 60 leave 260 - 60 - 16 = 184.
    const float link_w = widgets::caption_text(ctx, "GitHub \u2197", p.text_muted).size.x;
    if (!header.empty())
      widgets::mono_text(strip, header, accent_on ? txt_accent : p.text_muted,
                         std::max(0.0f, strip.available_size().x - link_w - 16));
    strip.child(gui::Layout::right_to_left(), [&](gui::Ui& right) { widgets::link_button(right, "GitHub", repo_url); });
  });

  ui.child_at(gui::Rect{ImVec2(L + 20, T + 58), ImVec2(R - 20, B - 20)}, gui::Layout::top_down(), [&](gui::Ui& body) {
    const float body_w = body.available_size().x;
    const float text_h = gui::row_height(ctx, {theme::families::display, theme::TYPE.title}) + 4 +
                         gui::row_height(ctx, {gui::family::proportional, theme::TYPE.detail});
    // The row is never lower than the 56-point icon. Text rows of 30 and 18 need 30 + 4 + 18 = 52,
    // so it stays 56; larger fonts make it grow.
    const float col_h = std::max(56.0f, text_h);
    body.horizontal([&](gui::Ui& title) {
      title.set_row_height(col_h);
      const gui::Rect col = title.allocate_space(ImVec2(56, col_h));
      // Centred in the column, then lifted by up to 4 points on hover. Only the painted square
      // moves, not the allocated space, so the text beside it stays still.
      const gui::Rect square = gui::Rect::from_min_size(ImVec2(col.min.x, col.center().y - 28 - 4 * tt), ImVec2(56, 56));
      gui::Shadow sh;
      sh.offset_y = 6;
      sh.blur = 14;
      sh.color = gui::Color::hex(0x00000047);
      gui::paint_shadow(title.painter(), square.shrink(4), sh, 12);
      // Without an icon image, the shadow, the accessible record and the reserved space remain, so
      // the title does not shift.
      if (auto icon = draw_app_icon(ctx, id, accent_on)) gui::paint_image(ctx, title.painter(), *icon, square);
      ctx.record(gui::Role::Image, fill_placeholders(t("{name} icon"), {{"name", row.name}}), square, true);
      title.add_space(theme::SPACE.sm);
      title.child(gui::Layout::top_down(), [&](gui::Ui& text) {
        text.set_item_spacing(ImVec2(text.item_spacing().x, 4));
        app_monogram(text, row, 22, accent_on);
        gui::TextOptions o;
        // A long category is cut at any character to fit one row; the tooltip below then gives the
        // full text, and only when something was cut.
        o.wrap_width = std::max(0.0f, text.available_size().x);
        o.max_rows = 1;
        o.break_anywhere = true;
        const gui::Galley cat = gui::layout_text(ctx, i18n::tr_ctx(i18n::active_locale(), id, row.category),
                                                 gui::TextFormat{{gui::family::proportional, theme::TYPE.detail}, p.text_muted, 0}, o);
        const gui::Response r = text.label(cat);
        if (cat.elided && r.hovered) ctx.show_tooltip(std::string(i18n::tr_ctx(i18n::active_locale(), id, row.category)));
      });
    });
    body.add_space(theme::SPACE.lg);
    // For these two statuses both the pill and the gap after it are left out, so the text below
    // moves up.
    if (status != app::AppStatus::UpToDate && status != app::AppStatus::Installed) {
      body.horizontal([&](gui::Ui& line) {
        const StatusText s = activity_label(entry, status, app.backend_info.manages_installs);
        const gui::Response r = widgets::status_pill(line, s.text, tone_color(p, s.tone));
        if (r.hovered)
          if (auto f = check_failure_text(app, entry)) ctx.show_tooltip(*f);
      });
      body.add_space(theme::SPACE.md);
    }
    // The version goes here only when the header strip shows none. A label made up of spaces trims
    // to nothing and adds neither text nor gap.
    if (header.empty()) {
      std::string v = version_label(entry, status);
      while (!v.empty() && v.back() == ' ') v.pop_back();
      while (!v.empty() && v.front() == ' ') v.erase(v.begin());
      if (!v.empty()) {
        body.label(gui::layout_text(ctx, v, gui::TextFormat{{gui::family::proportional, theme::TYPE.note}, p.text_muted, 0}));
        body.add_space(theme::SPACE.md);
      }
    }
    if (details != nullptr) {
      gui::TextOptions o;
      o.wrap_width = body_w;
      // The card's height is fixed, so the tagline is capped to limit how far it can push down
      // what follows.
      o.max_rows = 4;
      body.label(gui::layout_text(ctx, i18n::tr_ctx(i18n::active_locale(), id, details->tagline),
                                  gui::TextFormat{{gui::family::proportional, theme::TYPE.tagline}, p.text_muted, 0}, o));
    }
    if (const auto* r = entry.release.release(); r && r->published_at) {
      body.add_space(theme::SPACE.sm);
      body.label(gui::layout_text(
          ctx, fill_placeholders(t("Last updated: {date}"), {{"date", local_time::format_local_date(*r->published_at)}}),
          gui::TextFormat{{gui::family::proportional, theme::TYPE.note}, p.text_faint, 0}));
    }
    const gui::Rect left = body.available_rect();
    // Pins the actions to the bottom of the card. With 200 to 300 left and a row height of 36,
    // they start at 264; with only 200 to 220 left, the top stays at 200, so the row gets shorter
    // instead of climbing over the text above.
    body.child_at(gui::Rect{ImVec2(left.min.x, std::max(left.min.y, left.max.y - theme::METRICS.row_height)), left.max},
                  gui::Layout::left_to_right(),
                  [&](gui::Ui& actions) { app_action_area(actions, app, entry, status, body_w, true); });
  });
}

}  // namespace orvane::ui::pages

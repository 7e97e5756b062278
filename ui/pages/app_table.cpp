/*
 * Draws the app table: it reserves one band for the header and one per app, splits each band into
 * five rectangles with the same column widths, and fills every rectangle through a child clipped
 * to it. The version and status texts come from helpers that only read the entry, so they can be
 * changed apart from the drawing. Clicks leave by two ways: a header click through the clicked
 * argument, and a click on the app cell through app.details_app.
 */
#include "ui/pages/app_table.h"

#include <algorithm>
#include <cmath>

#include "native/core/semver.h"
#include "ui/app/app_list.h"
#include "ui/i18n/lookup.h"
#include "ui/local_time/local_time.h"
#include "ui/pages/action_area.h"
#include "ui/pages/app_icons.h"
#include "ui/pages/app_list_page.h"
#include "ui/pages/page_widgets.h"
#include "ui/pages/status_texts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using i18n::fill_placeholders;
using i18n::t;
using storage::SortKey;

using theme::METRICS;

std::vector<float> table_columns(float inner, float sp) {
  // Five columns have four gaps, so METRICS.table_columns must hold exactly the four widths after
  // the name column. With an inner width of 1000, a spacing of 8 and fixed widths adding up to
  // 600, the name column gets 368. When too little is left it stays at table_name_min and the
  // table becomes wider than the space.
  float fixed = 4 * sp;
  for (float w : METRICS.table_columns) fixed += w;
  std::vector<float> cols{std::max(inner - fixed, METRICS.table_name_min)};
  cols.insert(cols.end(), std::begin(METRICS.table_columns), std::end(METRICS.table_columns));
  return cols;
}

VersionCell version_cell(const app::AppEntry& entry, app::AppStatus status) {
  const auto inst = installed_version_text(entry);
  const auto latest = app::release_version_text(entry.release);
  // The arrow needs the status and both versions: 1.2.0 installed with 1.3.0 released reads "1.2.0
  // → 1.3.0". If one is missing, the next lines show the installed version, then the released one,
  // then a dash.
  if (status == app::AppStatus::UpdateAvailable && inst && latest) return {*inst + " \u2192 " + *latest, VersionCell::Ink::Accent};
  if (inst) return {*inst, VersionCell::Ink::Text};
  if (latest) return {*latest, VersionCell::Ink::Faint};
  return {"\u2014", VersionCell::Ink::Faint};
}

StatusText table_status(const app::AppEntry& entry, app::AppStatus status, bool can_install) {
  if (status == app::AppStatus::UpToDate && entry.activity.idle() && !entry.kept_download)
    return status_label(app::AppStatus::Installed, can_install);
  return activity_label(entry, status, can_install);
}

namespace {

// Dividers have their own limits because they run from left to right as given by the caller, not
// just across the columns.
struct Edges {
  float left, right;
  gui::Rect clip;
};

void divider(gui::Ui& ui, const Edges& e, float y, const theme::Palette& p) {
  gui::ClipScope scope(ui.painter(), e.clip);
  // The half pixel puts a line of width 1 in the middle of a pixel row, so it stays sharp.
  gui::paint_line(ui.painter(), ImVec2(e.left, y + 0.5f), ImVec2(e.right, y + 0.5f), gui::Stroke{1, p.border});
}

// One cell: a left-to-right row clipped to its rectangle.
void cell(gui::Ui& ui, const gui::Rect& r, const std::function<void(gui::Ui&)>& body) {
  ui.child_at(r, gui::Layout::left_to_right(), [&](gui::Ui& c) {
    // Intersecting with the existing clip keeps a half-scrolled cell from drawing outside the
    // list. The scope on the next line applies the same limit to direct painter calls.
    c.set_clip_rect(c.clip_rect().intersect(r));
    gui::ClipScope scope(c.painter(), c.clip_rect());
    c.set_row_height(r.height());
    body(c);
  });
}

void one_line(gui::Ui& ui, std::string_view text, gui::FontChoice font, gui::Color color) {
  gui::TextOptions o;
  // Never negative, even when earlier items have used up the cell.
  o.wrap_width = std::max(0.0f, ui.available_size().x);
  o.max_rows = 1;
  o.break_anywhere = true;
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{std::move(font), color, 0}, o));
}

void header_cell(gui::Ui& ui, const gui::Rect& r, std::string_view title, std::optional<SortKey> key, const app::App& app,
                 std::optional<SortKey>& clicked, const theme::Palette& p) {
  // A column without a key is plain text and cannot be clicked; without a title as well it draws
  // nothing.
  if (!key) {
    if (!title.empty()) cell(ui, r, [&](gui::Ui& c) { widgets::mono_text(c, title, p.text_faint, r.width()); });
    return;
  }
  const bool current = app.settings.sort == *key;
  cell(ui, r, [&](gui::Ui& c) {
    // The title is part of the id, so sortable columns must have different titles.
    const gui::Response area = c.interact(r, c.make_id("sort-column", title), gui::Sense::Click);
    const bool hot = area.hovered;
    // Room is kept for the sort marker; a longer title ends in "…".
    gui::TextOptions fit;
    // The marker ends 11.5 after the text, so 14 is enough: in a column of 100 the text stops at
    // 86 at the latest and the marker at 97.5.
    fit.wrap_width = std::max(0.0f, r.width() - 14);
    fit.max_rows = 1;
    fit.break_anywhere = true;
    const gui::Galley g = gui::layout_text(
        c.ctx(), title, gui::TextFormat{{theme::families::mono, theme::TYPE.caption}, hot || current ? p.text_strong : p.text_faint, theme::TYPE.caption_tracking}, fit);
    const ImVec2 at(r.min.x, r.center().y - g.size.y * 0.5f);
    gui::paint_galley(c.painter(), at, g);
    const float x = at.x + g.size.x, y = r.center().y;
    // Empty means no marker. The current column shows its real direction, while a hovered one
    // previews in a fainter ink the direction descending_first gives, which is also what
    // apply_sort_click will set.
    std::optional<bool> down;
    gui::Color ink = p.accent_text;
    if (current) {
      down = app.settings.sort_descending;
    } else if (hot) {
      down = descending_first(*key);
      ink = p.text_faint;
    }
    if (down && c.painter()) {
      // Descending points down and ascending up; y grows downwards.
      if (*down)
        c.painter()->AddTriangleFilled(ImVec2(x + 4.5f, y - 2), ImVec2(x + 11.5f, y - 2), ImVec2(x + 8, y + 3), ink.to_imgui());
      else
        c.painter()->AddTriangleFilled(ImVec2(x + 4.5f, y + 2), ImVec2(x + 11.5f, y + 2), ImVec2(x + 8, y - 3), ink.to_imgui());
    }
    c.ctx().record(gui::Role::Button, std::string(title), r, area.enabled, "sort-column");
    if (hot) {
      c.ctx().set_cursor(gui::CursorIcon::PointingHand);
      c.ctx().show_tooltip(std::string(t(current ? "Click to reverse the order" : "Click to sort by this column")));
    }
    // Written only on a click, so the headers drawn afterwards do not erase it.
    if (area.clicked) clicked = *key;
  });
}

}  // namespace


void app_table_builder(gui::Ui& ui, app::App& app, std::optional<SortKey>& clicked, const theme::Palette& p, float left,
                       float right, const gui::Rect& clip, const std::vector<std::string_view>& visible, float name_h,
                       float cat_h, std::int64_t now) {
  gui::Context& ctx = ui.ctx();
  const float sp = ui.item_spacing().x, spy = ui.item_spacing().y;
  // The same spacing must be used here, in cells and in total, or the cells drift away from the
  // reserved band.
  const std::vector<float> cols = table_columns(ui.available_size().x, sp);
  const Edges edges{left, right, clip};
  // Turns a band's top and height into five rectangles, starting at the left edge of the free area
  // and moving on by width plus spacing.
  auto cells = [&](float top, float height) {
    std::vector<gui::Rect> out;
    float x = ui.available_rect().min.x;
    for (float w : cols) {
      out.push_back(gui::Rect::from_min_size(ImVec2(x, top), ImVec2(w, height)));
      x += w + sp;
    }
    return out;
  };
  float total = 0;
  for (float w : cols) total += w;
  total += sp * static_cast<float>(cols.size() - 1);

  // Header.
  {
    const gui::Rect band = ui.allocate_space(ImVec2(total, METRICS.table_header_height));
    const auto r = cells(band.min.y, METRICS.table_header_height);
    // Half the vertical spacing below the band, which is midway between it and the next row.
    divider(ui, edges, band.max.y + spy * 0.5f, p);
    header_cell(ui, r[0], t("App"), SortKey::Name, app, clicked, p);
    header_cell(ui, r[1], t("Status"), SortKey::Status, app, clicked, p);
    header_cell(ui, r[2], i18n::tr_ctx(i18n::active_locale(), "column", "Version"), std::nullopt, app, clicked, p);
    header_cell(ui, r[3], i18n::tr_ctx(i18n::active_locale(), "column", "Released"), SortKey::Released, app, clicked, p);
  }

  // The test for an empty list keeps size() - 1 from wrapping around. The last row gets no
  // divider.
  const std::size_t last = visible.empty() ? 0 : visible.size() - 1;
  for (std::size_t i = 0; i < visible.size(); ++i) {
    const app::AppEntry* found = app.entry(visible[i]);
    if (found == nullptr) continue;
    // A copy, because the action area and the clicks work on app while this row is still being
    // drawn.
    const app::AppEntry entry = *found;
    const std::string_view id = visible[i];
    const catalog::CatalogApp& row = *entry.app;
    const app::AppStatus status = app::entry_status(app, entry);
    const bool installed = app::is_installed_status(status);
    const gui::Rect band = ui.allocate_space(ImVec2(total, METRICS.table_row_height));
    const auto r = cells(band.min.y, METRICS.table_row_height);

    // App cell.
    if (i != last) divider(ui, edges, band.max.y + spy * 0.5f, p);
    // Only apps with catalog details can be opened, and only from the first cell, so the click
    // area does not cover the action buttons. It is cut to the clip rectangle, so the part
    // scrolled out of view does not respond.
    if (catalog::catalog_details(id) != nullptr) {
      const gui::Response open = ctx.interact(r[0].intersect(ui.clip_rect()), ui.clip_rect(), ui.make_id("row-open", id),
                                              gui::Sense::Click, ui.enabled());
      ctx.record(gui::Role::Button, fill_placeholders(t("{name} details"), {{"name", row.name}}), r[0], open.enabled, "row-open");
      if (open.hovered) ctx.set_cursor(gui::CursorIcon::PointingHand);
      // Copied into a string, since visible only lends a view of the id.
      if (open.clicked) app.details_app = std::string(id);
    }
    cell(ui, r[0], [&](gui::Ui& c) {
      const gui::Rect icon = c.allocate_space(ImVec2(38, 38));
      // Apps that are not installed get the grey icon. If there is no picture, its 38 by 38 space
      // stays and the names still line up.
      if (auto img = draw_app_icon(ctx, id, installed)) gui::paint_image(ctx, c.painter(), *img, icon);
      c.add_space(theme::SPACE.xs);
      c.child(gui::Layout::top_down(), [&](gui::Ui& block) {
        block.set_item_spacing(ImVec2(block.item_spacing().x, 2));
        // Centres the name and category as one block: a cell of 56 with heights 20 and 16 leaves
        // (56 - 38) / 2 = 9 above. The 2 must equal the item spacing set just before.
        const float space = std::max(0.0f, (r[0].height() - (name_h + 2 + cat_h)) / 2);
        // Rounds to steps of 1/32, so 9.33 becomes 9.34375.
        block.add_space(std::round(space * 32) / 32);
        app_monogram(block, row, 16, installed);
        const std::string_view category = i18n::tr_ctx(i18n::active_locale(), id, row.category);
        gui::TextOptions o;
        o.wrap_width = std::max(0.0f, block.available_size().x);
        o.max_rows = 1;
        o.break_anywhere = true;
        const gui::Galley g = gui::layout_text(ctx, category, gui::TextFormat{{gui::family::proportional, theme::TYPE.small}, p.text_muted, 0}, o);
        const gui::Response lr = block.label(g);
        // The tooltip appears only when the category was cut short, as it would otherwise repeat
        // the visible text.
        if (g.elided && lr.hovered) ctx.show_tooltip(std::string(category));
      });
    });
    // Status cell.
    cell(ui, r[1], [&](gui::Ui& c) {
      const StatusText s = table_status(entry, status, app.backend_info.manages_installs);
      const gui::Response pill = widgets::status_pill(c, s.text, tone_color(p, s.tone), r[1].width());
      // An app without a failure text gets no tooltip on its status.
      if (pill.hovered)
        if (auto f = check_failure_text(app, entry)) ctx.show_tooltip(*f);
    });
    // Version cell.
    cell(ui, r[2], [&](gui::Ui& c) {
      const VersionCell v = version_cell(entry, status);
      // The accent is the app's own, adjusted for dark or light, not the accent of the palette.
      const gui::Color ink = v.ink == VersionCell::Ink::Accent ? text_accent(row, p.dark)
                             : v.ink == VersionCell::Ink::Text ? p.text
                                                               : p.text_faint;
      one_line(c, v.text, ui.style().text_style(gui::TextStyle::Monospace), ink);
    });
    // Released cell.
    cell(ui, r[3], [&](gui::Ui& c) {
      const auto* rel = entry.release.release();
      // Both the release and its date can be absent; either case shows a dash.
      if (rel && rel->published_at) {
        gui::TextOptions o;
        o.wrap_width = std::max(0.0f, c.available_size().x);
        o.max_rows = 1;
        o.break_anywhere = true;
        const gui::Response lr = c.label(gui::layout_text(ctx, local_time::format_local_date(*rel->published_at),
                                                          gui::TextFormat{ui.style().text_style(gui::TextStyle::Body), p.text_muted, 0}, o));
        // The cell shows the date, and now serves only for the age in the tooltip.
        if (lr.hovered) ctx.show_tooltip(local_time::format_relative_age(*rel->published_at, now));
      } else {
        one_line(c, "\u2014", ui.style().text_style(gui::TextStyle::Body), p.text_muted);
      }
    });
    // Action cell.
    cell(ui, r[4], [&](gui::Ui& c) { app_action_area(c, app, entry, status, METRICS.table_action_width, true); });
  }
}

}  // namespace orvane::ui::pages

/*
 * Draws the details page of one app: a tinted header with navigation, identity, actions and links,
 * and below it the description, pictures, features, release and history. details_page checks the
 * view, works out the status once and hands both down to details_header and details_body. The
 * view's `wide` flag and the presence of screenshots choose the arrangement. Navigation only
 * writes app.details_app, so the rest of the frame still draws the app it began with. The page is
 * reached through the pointer that install_details_page sets.
 */
#include "ui/pages/details_page.h"

#include <fmt/format.h>

#include "native/core/white_space.h"
#include "ui/app/app_list.h"
#include "ui/app/maker_links.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/action_area.h"
#include "ui/pages/app_icons.h"
#include "ui/pages/details_gallery.h"
#include "ui/pages/details_history.h"
#include "ui/pages/details_layout.h"
#include "ui/pages/details_release.h"
#include "ui/pages/page_widgets.h"
#include "ui/pages/status_texts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using theme::METRICS;

namespace {

// The repository path is appended directly, so the closing slash has to stay.
constexpr std::string_view kCodeHost = "https://github.com/";

std::string arrow_label(std::string_view name) { return fmt::format("{} \u2197", i18n::t(name)); }

gui::Color opaque_color(catalog::Rgb c) { return gui::Color{c.r, c.g, c.b, 255}; }

}  // namespace

std::vector<DetailsLink> details_links(const catalog::CatalogApp& app) {
  const std::string repo = std::string(kCodeHost) + std::string(app.repo);
  return {{arrow_label("Website"), app::app_website_url(app.id)},
          {arrow_label("GitHub"), repo},
          {arrow_label("Releases"), repo + "/releases"}};
}

bool nav_arrow_button(gui::Ui& ui, bool previous, std::string_view hover_text, const theme::Palette& p) {
  // The id comes from the hover text, so the two arrows need different texts to be told apart.
  gui::Response r =
      ui.allocate(ImVec2(METRICS.icon_button, METRICS.icon_button), gui::Sense::Click, ui.make_id("nav", hover_text));
  ImDrawList* dl = ui.painter();
  if (r.hovered) gui::paint_rect(dl, r.rect, p.inverse_fill);
  gui::paint_outline_inside(dl, r.rect, gui::Stroke{1, p.border});
  const ImVec2 c = r.rect.center();
  // The sign of d turns the arrow: the tip sits at c.x - d, which is 3 points left of the centre
  // for the previous app and 3 points right for the next.
  const float d = previous ? 3.0f : -3.0f;
  const gui::Stroke s{1.75f, r.hovered ? p.inverse_text : p.text_muted};
  gui::paint_line(dl, ImVec2(c.x + d, c.y - 5.5f), ImVec2(c.x - d, c.y), s);
  gui::paint_line(dl, ImVec2(c.x - d, c.y), ImVec2(c.x + d, c.y + 5.5f), s);
  ui.ctx().record(gui::Role::Button, std::string(hover_text), r.rect, r.enabled, previous ? "previous-app" : "next-app");
  if (r.hovered) {
    ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
    ui.ctx().show_tooltip(std::string(hover_text));
  }
  return r.clicked;
}

void details_nav_buttons(gui::Ui& ui, std::optional<std::string>& details_app, const std::optional<std::string>& previous,
                         const std::optional<std::string>& next, const theme::Palette& p) {
  // The caller lays these out from right to left, so Close ends up at the far right, then Next,
  // then Previous. Changing the order of the calls would move the buttons.
  if (widgets::icon_button(ui, widgets::IconGlyph::Close, i18n::t("Close (Esc)")).clicked) details_app.reset();
  // The arrow is drawn only when there is an app on that side; at an end of the list it is left
  // out, not disabled.
  if (next && nav_arrow_button(ui, false, i18n::t("Next app"), p)) details_app = *next;
  if (previous && nav_arrow_button(ui, true, i18n::t("Previous app"), p)) details_app = *previous;
}

namespace {

void details_links_row(gui::Ui& ui, const catalog::CatalogApp& app) {
  ui.horizontal([&](gui::Ui& row) {
    row.set_item_spacing(ImVec2(8, row.item_spacing().y));
    for (const DetailsLink& link : details_links(app)) {
      const gui::Response r = widgets::primary_button(row, link.label, widgets::ButtonStyle::Secondary, 0);
      // The tooltip shows the full address, so the user sees where the link leads before opening
      // it.
      if (r.hovered) row.ctx().show_tooltip(link.url);
      if (r.clicked) row.ctx().open_url(link.url);
    }
  });
}

void details_header(gui::Ui& ui, app::App& app, const app::AppEntry& entry, const catalog::CatalogDetails& details,
                    const app::DetailsPageView& view, AppStatus status) {
  const theme::Palette& p = view.palette;
  const catalog::CatalogApp& cat = *entry.app;
  const float width = ui.available_size().x;
  // Title row.
  ui.horizontal([&](gui::Ui& row) {
    widgets::text_button(row, i18n::t("App details"), p.text_faint);
    row.child(gui::Layout::right_to_left(), [&](gui::Ui& right) {
      details_nav_buttons(right, app.details_app, view.previous_app, view.next_app, p);
    });
  });
  // Identity row.
  ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
    row.set_row_height(0);
    // Without an icon no space is kept for it, and the title column moves to the left edge.
    if (const auto icon = draw_app_icon(row.ctx(), cat.id, true)) {
      const gui::Rect r = row.allocate_space(ImVec2(METRICS.details_icon, METRICS.details_icon));
      gui::paint_image(row.ctx(), row.painter(), *icon, r);
      row.ctx().record(gui::Role::Image, std::string(cat.name), r, true, "app-icon");
      row.add_space(theme::SPACE.md);
    }
    // The width already leaves room for the icon and, when wide, for the action area placed after
    // this column.
    sized_column(row, details_title_width(width, view.wide), [&](gui::Ui& col) {
      col.set_item_spacing(ImVec2(col.item_spacing().x, 5));
      app_monogram(col, cat, 32, true);
      gui::TextOptions o;
      o.wrap_width = std::max(1.0f, col.available_size().x);
      col.label(gui::layout_text(col.ctx(), details.tagline, gui::TextFormat{{gui::family::proportional, theme::TYPE.lead}, p.text, 0}, o));
      const std::string version = version_label(entry, status);
      // A blank version text gets no label, since even an empty one would take a line and its
      // spacing.
      if (!trim_white_space(version).empty()) {
        col.label(gui::layout_text(col.ctx(), version, gui::TextFormat{{gui::family::proportional, theme::TYPE.note}, p.text_muted, 0}));
      }
    });
    if (view.wide) {
      row.child(gui::Layout::right_to_left(gui::Align::Min), [&](gui::Ui& right) {
        const float action = METRICS.details_action_width;
        // The child has a fixed size inside a right-to-left row, which pins the actions to the
        // right edge while their own content still runs from left to right.
        right.child(
            gui::Layout::left_to_right(),
            [&](gui::Ui& area) { app_action_area(area, app, entry, status, action, false); },
            ImVec2(action, METRICS.row_height));
      });
    }
  });
  ui.add_space(theme::SPACE.lg);
  // A narrow page has no room beside the title, so the same actions get a row of their own at full
  // width. Exactly one of the two places draws them.
  if (!view.wide) {
    ui.horizontal([&](gui::Ui& row) { app_action_area(row, app, entry, status, row.available_size().x, false); });
  }
  details_links_row(ui, cat);
}

// Only paints a line across the available width and takes up no space, so the caller must leave
// room for it.
void release_body_row(gui::Ui& ui, float separator_top, const theme::Palette& p) {
  const gui::Rect avail = ui.available_rect();
  gui::paint_line(ui.painter(), ImVec2(avail.min.x, separator_top), ImVec2(avail.max.x, separator_top),
                  gui::Stroke{1, p.border});
}

void details_body(gui::Ui& ui, app::App& app, const app::AppEntry& entry, const catalog::CatalogDetails& details,
                  const app::DetailsPageView& view, std::uint64_t now) {
  const theme::Palette& p = view.palette;
  const catalog::CatalogApp& cat = *entry.app;
  const BodyColumns cols = details_body_columns(ui.available_size().x);
  const gui::Color accent = opaque_color(cat.accent);
  const bool shots = !details.screenshots.empty();
  // Gives each column the same 8-point line spacing, which a new child would otherwise take from
  // its surroundings or the style.
  auto column = [&](gui::Ui& row, float w, const std::function<void(gui::Ui&)>& body) {
    sized_column(row, w, [&](gui::Ui& col) {
      col.set_item_spacing(ImVec2(col.item_spacing().x, 8));
      body(col);
    });
  };
  // Wide with pictures: pictures and description on the left, features on the right, and the
  // release panel below at full width.
  if (view.wide && shots) {
    ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
      // The spacing must match the gap that details_body_columns took off the width, or the two
      // columns would no longer fill the row exactly.
      row.set_item_spacing(ImVec2(32, row.item_spacing().y));
      row.set_row_height(0);
      details_overview(row, cols.left, app, details, p, accent);
      column(row, cols.right, [&](gui::Ui& col) { features_list(col, details, cat, p); });
    });
    ui.add_space(METRICS.details_release_gap);
    // The line lies 11 points above the panel, inside the gap added just before.
    release_body_row(ui, ui.available_rect().min.y - 11, p);
    release_panel(ui, app, entry, details, p, 4);
  } else if (view.wide) {
    ui.child(gui::Layout::left_to_right(gui::Align::Min), [&](gui::Ui& row) {
      row.set_item_spacing(ImVec2(32, row.item_spacing().y));
      row.set_row_height(0);
      column(row, cols.left, [&](gui::Ui& col) {
        draw_description(col, details.description, p);
        col.add_space(theme::SPACE.lg);
        features_list(col, details, cat, p);
      });
      column(row, cols.right, [&](gui::Ui& col) { release_panel(col, app, entry, details, p, 2); });
    });
  } else {
    // Narrow: everything in one column. The gallery draws nothing for an app without screenshots,
    // so no test is needed here.
    screenshot_gallery(ui, app, details, p, accent);
    ui.add_space(theme::SPACE.md);
    draw_description(ui, details.description, p);
    ui.add_space(theme::SPACE.lg);
    features_list(ui, details, cat, p);
    ui.add_space(theme::SPACE.lg);
    release_panel(ui, app, entry, details, p, 2);
  }
  ui.add_space(theme::SPACE.lg);
  // The history works with signed times, because it compares them with reset times and subtracts.
  release_history(ui, app, cat.id, static_cast<std::int64_t>(now));
}

}  // namespace

void details_page(gui::Ui& ui, app::App& app, const app::DetailsPageView& view, std::uint64_t now) {
  // An incomplete view draws nothing; the references taken below rely on all three being present.
  if (!view.entry || !view.entry->app || !view.details) return;
  const app::AppEntry& entry = *view.entry;
  const catalog::CatalogDetails& details = *view.details;
  const theme::Palette& p = view.palette;
  const AppStatus status = app::entry_status(app, entry);
  const float m = METRICS.details_margin;
  ui.child(gui::Layout::top_down(), [&](gui::Ui& page) {
    page.set_item_spacing(ImVec2(page.item_spacing().x, 8));
    const catalog::Rgb a = entry.app->accent;
    // The accent is laid on thinly, at 23 of 255 (about 9 %) in dark themes and 18 (about 7 %) in
    // light ones, so the text stays readable.
    const gui::Color tint = gui::Color::from_rgb_alpha(a.r, a.g, a.b, p.dark ? 23 : 18);
    const gui::Rect header = gui::framed(page, gui::Frame::with_margins(tint, m, m, m, m), [&](gui::Ui& in) {
      in.set_item_spacing(ImVec2(in.item_spacing().x, 8));
      details_header(in, app, entry, details, view, status);
    });
    // The header's height is known only once its content is laid out, so the accent bar and the
    // bottom line are painted afterwards, from the returned rectangle.
    gui::paint_rect(page.painter(), gui::Rect{header.min, ImVec2(header.max.x, header.min.y + 2)}, opaque_color(a));
    // Half a point up keeps the 1-point line, which is centred on its coordinates, inside the
    // header's lower edge.
    gui::paint_line(page.painter(), ImVec2(header.min.x, header.max.y - 0.5f), ImVec2(header.max.x, header.max.y - 0.5f),
                    gui::Stroke{1, p.border});
    gui::framed(page, gui::Frame::with_margins(gui::Color::transparent(), m, m, m, m), [&](gui::Ui& in) {
      in.set_item_spacing(ImVec2(in.item_spacing().x, 8));
      details_body(in, app, entry, details, view, now);
    });
  });
}

// Has to run before the frame code calls seams.details_page, or this page isn't the one drawn.
void install_details_page(app::FrameSeams& seams) { seams.details_page = details_page; }

}  // namespace orvane::ui::pages

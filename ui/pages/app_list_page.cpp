/*
 * Draws the app list page from App and writes clicks and choices straight back into it, so widgets
 * drawn later in the same pass already see the change. install_list_page hooks central_panel into
 * the window frame, and central_panel runs everything else from top to bottom. The header row
 * measures the free width and reports whether it is narrow, which decides if sorting and the
 * update button move to a second row. The visible apps are collected only after those rows have
 * handled their input, and then go to the scroll area's body.
 */
#include "ui/pages/app_list_page.h"

#include <algorithm>
#include <cmath>

#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/app/chrome.h"
#include "ui/app/app_tick.h"
#include "ui/gui/controls.h"
#include "ui/i18n/lookup.h"
#include "ui/pages/app_table.h"
#include "ui/pages/page_widgets.h"
#include "ui/pages/review_bar.h"
#include "ui/pages/status_texts.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

using i18n::fill_placeholders;
using i18n::t;
using storage::Filter;
using storage::SortKey;
using storage::ViewMode;
using widgets::ButtonStyle;

using theme::METRICS;

// A width equal to narrow_below still counts as wide.
bool is_narrow(float free_width) { return free_width < METRICS.narrow_below; }

// The earlier filter is not remembered: going from Updates to Hidden and back ends at All.
Filter toggled_hidden_filter(Filter filter) { return filter == Filter::Hidden ? Filter::All : Filter::Hidden; }

void repair_filter(storage::Settings& s) {
  // The header draws the hidden-apps button only while s.hidden has entries. Without this repair
  // the page could stay on the Hidden filter with no such button to leave it.
  if (s.filter == Filter::Hidden && s.hidden.empty()) s.filter = Filter::All;
}

std::uint64_t update_count(const App& app) {
  // Counts over app.apps rather than the list on screen, and passes Filter::Updates in place of
  // the stored filter.
  return static_cast<std::uint64_t>(std::count_if(app.apps.begin(), app.apps.end(), [&](const app::AppEntry& e) {
    return app::passes_filter(app, e, Filter::Updates);
  }));
}

SortPair card_sort_pair(const storage::Settings& s) {
  // Released and Frequent have one direction as cards, so a stored ascending order is shown as
  // descending. Name keeps its direction, and any other key falls back to ascending names: Status
  // descending becomes Name ascending. Each result must also be in sort_choices, or sort_combo
  // cannot find it.
  if (s.sort == SortKey::Released || s.sort == SortKey::Frequent) return {s.sort, true};
  if (s.sort == SortKey::Name) return {SortKey::Name, s.sort_descending};
  return {SortKey::Name, false};
}

std::vector<SortPair> sort_choices() {
  // This is the order of the entries in the combo box, and sort_combo uses the positions as
  // indices.
  return {{SortKey::Name, false}, {SortKey::Name, true}, {SortKey::Released, true}, {SortKey::Frequent, true}};
}

// Depends on the declaration order of SortKey: Installed and the keys after it start descending,
// those before it ascending. Moving a key in the enum changes its first direction.
bool descending_first(SortKey key) { return static_cast<std::uint8_t>(key) >= static_cast<std::uint8_t>(SortKey::Installed); }

void apply_sort_click(storage::Settings& s, std::optional<SortKey> clicked) {
  if (!clicked) return;
  // A second click on Name turns ascending into descending. A click on another key takes that
  // key's own first direction and drops the one in use before.
  if (*clicked == s.sort) {
    s.sort_descending = !s.sort_descending;
  } else {
    s.sort = *clicked;
    s.sort_descending = descending_first(*clicked);
  }
}

void sort_combo(gui::Ui& ui, App& app) {
  const auto choices = sort_choices();
  std::vector<std::string> labels;
  std::size_t chosen = 0;
  const SortPair now = card_sort_pair(app.settings);
  for (std::size_t i = 0; i < choices.size(); ++i) {
    labels.push_back(sort_order_label(choices[i].key, choices[i].descending));
    if (choices[i] == now) chosen = i;
  }
  // The settings are written only when the combo reports a change. Showing a table sort such as
  // Status as Name therefore leaves the stored key alone until the user picks something.
  if (gui::combo(ui, "sort", METRICS.sort_width, labels, chosen)) {
    app.settings.sort = choices[chosen].key;
    app.settings.sort_descending = choices[chosen].descending;
  }
}

void view_mode_toggle(gui::Ui& ui, const std::vector<ViewChoice>& choices, ViewMode& view, const theme::Palette& p,
                      std::vector<gui::Rect>& rects) {
  ImDrawList* dl = ui.painter();
  const ImVec2 spacing = ui.item_spacing();
  // With no horizontal spacing the buttons touch and can share one border. The old spacing is put
  // back after the loop.
  ui.set_item_spacing(ImVec2(0, spacing.y));
  for (const ViewChoice& c : choices) {
    // The hover text is part of the widget id, so each choice needs its own text.
    const gui::Response r =
        ui.allocate(ImVec2(METRICS.icon_button, METRICS.icon_button), gui::Sense::Click, ui.make_id("view", c.hover));
    rects.push_back(r.rect);
    // Taken before this button's click is handled, so a clicked button gets its selected look on
    // the next draw.
    const bool current = c.mode == view;
    gui::Color ink = p.text_muted;
    if (current) {
      gui::paint_rect(dl, r.rect, p.inverse_fill);
      ink = p.inverse_text;
    } else if (r.hovered) {
      gui::paint_rect(dl, r.rect, p.surface);
      ink = p.text_strong;
    }
    const ImVec2 m = r.rect.center();
    // Four squares of 6 by 6: with centres 3.75 from the middle they span 0.75 to 6.75 on each
    // side, which leaves a gap of 1.5.
    if (c.mode == ViewMode::Grid) {
      for (float dx : {-3.75f, 3.75f})
        for (float dy : {-3.75f, 3.75f})
          gui::paint_rect(dl, gui::Rect{ImVec2(m.x + dx - 3, m.y + dy - 3), ImVec2(m.x + dx + 3, m.y + dy + 3)}, ink);
    } else {
      // Three bars, 15 wide and 2.5 high, with centres 5 apart and so gaps of 2.5.
      for (float dy : {-5.0f, 0.0f, 5.0f})
        gui::paint_rect(dl, gui::Rect{ImVec2(m.x - 7.5f, m.y + dy - 1.25f), ImVec2(m.x + 7.5f, m.y + dy + 1.25f)}, ink);
    }
    ui.ctx().record(gui::Role::Button, c.hover + (current ? " (selected)" : ""), r.rect, r.enabled, "view");
    if (r.hovered) {
      ui.ctx().show_tooltip(c.hover);
      ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
    }
    if (r.clicked) view = c.mode;
  }
  ui.set_item_spacing(spacing);
  // Reads the first two rectangles, so the caller must pass an empty vector, as app_list_toolbar
  // does. If the first button spans x 100 to 130 and the second 70 to 100, the second lies to the
  // left and the dividing line is drawn at 99.5.
  if (rects.size() >= 2) {
    gui::Rect all{ImVec2(std::min(rects[0].min.x, rects[1].min.x), rects[0].min.y),
                  ImVec2(std::max(rects[0].max.x, rects[1].max.x), rects[0].max.y)};
    // Drawn after the buttons so that their fills do not cover the border.
    gui::paint_outline_inside(dl, all, gui::Stroke{1, p.border});
    // The edge the second button shares with the first (left or right, by drawing order).
    const float x = rects[1].min.x >= rects[0].max.x - 0.5f ? rects[1].min.x + 0.5f : rects[1].max.x - 0.5f;
    gui::paint_line(dl, ImVec2(x, all.min.y), ImVec2(x, all.max.y), gui::Stroke{1, p.border});
  }
}

namespace {

void refresh_button(gui::Ui& ui, App& app, const theme::Palette& p) {
  const bool checking = app.checking;
  // During a check the button senses only hovering: the tooltip still works but a click cannot
  // start a second check.
  const gui::Response r = ui.allocate(ImVec2(METRICS.icon_button, METRICS.icon_button),
                                      checking ? gui::Sense::Hover : gui::Sense::Click, ui.make_id("refresh"));
  ImDrawList* dl = ui.painter();
  const bool hot = r.hovered && !checking;
  if (hot) gui::paint_rect(dl, r.rect, p.surface);
  gui::paint_outline_inside(dl, r.rect, gui::Stroke{1, p.border});
  if (checking) {
    ui.child_at(gui::Rect::from_min_size(ImVec2(r.rect.center().x - 8, r.rect.center().y - 8), ImVec2(16, 16)),
                gui::Layout::left_to_right(), [&](gui::Ui& s) { gui::spinner(s, 16, p.text_muted); });
  } else {
    // The embedded faces have no "⟳", so the circular arrow is drawn: an open arc with its head.
    const ImVec2 c = r.rect.center();
    const gui::Color ink = hot ? p.text_strong : p.text_muted;
    // The direct ImGui calls below need a painter, so they are skipped when there is none.
    if (dl) {
      // Angles are in radians with y pointing down. The arc covers 5.5 of about 6.28, leaving a
      // gap of some 45 degrees, and the head sits at a0, about 2.2 right of and 5.6 above the
      // centre.
      const float rad = 6.0f, a0 = -1.2f, a1 = 4.3f;
      dl->PathArcTo(c, rad, a0, a1, 24);
      dl->PathStroke(ink.to_imgui(), 0, 1.5f);
      const ImVec2 tip(c.x + rad * std::cos(a0), c.y + rad * std::sin(a0));
      dl->AddTriangleFilled(ImVec2(tip.x - 3.2f, tip.y - 2.6f), ImVec2(tip.x + 2.8f, tip.y - 2.2f),
                            ImVec2(tip.x + 0.4f, tip.y + 3.2f), ink.to_imgui());
    }
  }
  ui.ctx().record(gui::Role::Button, std::string(t("Check for updates")), r.rect, !checking, "refresh");
  if (r.hovered) ui.ctx().show_tooltip(std::string(t("Check for updates")));
  if (hot) ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  if (!checking && r.clicked) app::check_for_updates_now(app);
}

gui::Frame plain_frame(gui::Color fill, gui::Color outline, float lr, float tb) {
  gui::Frame f = gui::Frame::with_margins(fill, lr, lr, tb, tb);
  f.outline = gui::Stroke{1, outline};
  return f;
}

}  // namespace

void app_list_header(gui::Ui& ui, App& app, bool& narrow, const theme::Palette& p, std::uint64_t updates) {
  refresh_button(ui, app, p);
  if (!app.settings.hidden.empty()) {
    const std::string label = std::string(t("Hidden Apps")) + " " + std::to_string(app.settings.hidden.size());
    const gui::Response r = widgets::primary_button(
        ui, label, app.settings.filter == Filter::Hidden ? ButtonStyle::Primary : ButtonStyle::Secondary, 0);
    if (r.hovered) ui.ctx().show_tooltip(std::string(t("Apps you hid")));
    // The new filter already applies to the list drawn below, while the button's style was chosen
    // before the click and follows on the next draw.
    if (r.clicked) app.settings.filter = toggled_hidden_filter(app.settings.filter);
  }
  // Must come after the buttons above, since it measures what they leave free. The caller reads
  // narrow once this row is done.
  narrow = is_narrow(ui.available_size().x);
  ui.child(gui::Layout::right_to_left(), [&](gui::Ui& bar) { app_list_toolbar(bar, app, narrow, p, updates); });
}

void app_list_toolbar(gui::Ui& ui, App& app, bool narrow, const theme::Palette& p, std::uint64_t updates) {
  std::vector<gui::Rect> rects;
  ViewMode view = app.settings.view;
  ui.child(gui::Layout::right_to_left(), [&](gui::Ui& pair) {
    // Items are added from the right: the table button first, so the cards sit left of it.
    view_mode_toggle(pair, {{ViewMode::Table, std::string(t("Show apps as a table"))}, {ViewMode::Grid, std::string(t("Show apps as cards"))}},
                     view, p, rects);
  });
  // Stored before the sort controls are considered, so switching to the table hides them in the
  // same pass.
  app.settings.view = view;
  ui.add_space(theme::SPACE.xs);
  gui::TextFieldOptions field;
  field.width = METRICS.search_width;
  field.hint = std::string(t("Search apps"));
  // Edits app.search in place, before central_panel asks for the visible apps.
  gui::text_field(ui, "search", app.search, field);
  // Items run from right to left, so the combo comes before its label to stand on the label's
  // right. A narrow header leaves both to narrow_sort_row.
  if (app.settings.view == ViewMode::Grid && !narrow) {
    sort_combo(ui, app);
    // The label is measured before it is drawn and is left out when it does not fit, instead of
    // being squeezed.
    const gui::Galley label = widgets::caption_text(ui.ctx(), t("Sort"), p.text_faint);
    if (ui.available_size().x >= label.size.x + ui.item_spacing().x) widgets::text_button(ui, t("Sort"), p.text_faint);
  }
  // narrow_sort_row has the same test for the narrow case, so the button appears in one of the two
  // rows, not both.
  if (!narrow && app.backend_info.manages_installs && updates > 0) update_all_button(ui, app, updates);
}

void narrow_sort_row(gui::Ui& ui, App& app, const theme::Palette& p, std::uint64_t updates) {
  if (app.settings.view == ViewMode::Grid) {
    widgets::text_button(ui, t("Sort"), p.text_faint);
    sort_combo(ui, app);
  }
  ui.child(gui::Layout::right_to_left(), [&](gui::Ui& right) {
    if (updates > 0 && app.backend_info.manages_installs) update_all_button(right, app, updates);
  });
}

void version_choice(gui::Ui& ui, const catalog::CatalogApp& row, std::string_view tag, App& app, std::string_view id) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  const std::string selected = fill_placeholders(t("Selected version: {version}"), {{"version", tag}});
  const std::string text = std::string(row.name) + " \u00B7 " + selected;
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{ui.style().text_style(gui::TextStyle::Body), p.text, 0}));
  // Passing no version drops the pinned tag for this app.
  if (widgets::primary_button(ui, t("Use latest"), ButtonStyle::Secondary, 0).clicked)
    app::set_selected_version(app, id, std::nullopt);
}

void central_panel(gui::Ui& ui, App& app, gui::Color muted) {
  // Has to run before the header and the visible list, which both read the filter.
  repair_filter(app.settings);
  const theme::Palette& p = theme::active_palette(ui.ctx());
  if (!app.modal && app.launcher_release.release() && app.seams.launcher_update_banner) {
    // The accent tints the banner at about 10 percent opacity in dark mode (26 of 255) and 7 in
    // light (18), with an outline at 60 percent (153).
    gui::Frame f = plain_frame(gui::Color::from_rgb_alpha(p.accent.r, p.accent.g, p.accent.b, p.dark ? 26 : 18),
                               gui::Color::from_rgb_alpha(p.accent.r, p.accent.g, p.accent.b, 153), 16, 10);
    // The banner itself belongs to the self-update notice; its frame is drawn here.
    const release::Release offer = *app.launcher_release.release();
    // The banner can change app, so it gets its own copy of the offer, which stays valid even if
    // launcher_release is replaced meanwhile.
    gui::framed(ui, f, [&](gui::Ui& inner) { app.seams.launcher_update_banner(inner, app, p, offer); });
    ui.add_space(theme::SPACE.lg);
  }
  app::notice_banners(ui, app);
  // Counted once, so the header and the narrow row work from the same number.
  const std::uint64_t updates = update_count(app);
  bool narrow = false;
  ui.horizontal([&](gui::Ui& row) { app_list_header(row, app, narrow, p, updates); });
  if (narrow) {
    ui.add_space(theme::SPACE.sm);
    ui.horizontal([&](gui::Ui& row) { narrow_sort_row(row, app, p, updates); });
  }
  if (app::requires_reviewed_plans(app)) {
    ui.child(gui::Layout::left_to_right().with_wrap(), [&](gui::Ui& row) { review_actions_bar(row, app, p.text_strong); });
    if (app.bulk_action == app::BulkAction::Install) {
      // Iterates over a copy because version_choice below receives app and may change it on a
      // click.
      const std::vector<std::string> selected(app.selection.begin(), app.selection.end());
      for (const std::string& id : selected) {
        // Selected apps without a chosen version get no line here, nor do ids missing from the
        // catalog.
        const auto found = app.chosen_versions.find(id);
        if (found == app.chosen_versions.end()) continue;
        const catalog::CatalogApp* row = catalog::catalog_entry(id);
        if (row == nullptr) continue;
        // Copied so the text does not depend on the map entry, which "Use latest" may remove.
        const std::string tag = found->second;
        ui.horizontal([&](gui::Ui& line) { version_choice(line, *row, tag, app, id); });
      }
    }
    ui.add_space(theme::SPACE.ml);
  }
  ui.add_space(METRICS.list_gap_top);
  // Asked for after the header so that a search, filter or sort change made there shows at once.
  const std::vector<std::string_view> visible = app::visible_apps(app);
  // Measured last: the scroll area takes whatever the rows above have left.
  const gui::Rect rest = ui.available_rect();
  const theme::AccentScrollStyle scroll = theme::accent_scroll_style(ui.style().visuals, p.background, p.dark, p.accent);
  gui::scroll_area(ui, ui.make_id("app-list"), rest.size(), scroll.scroll, scroll.bars,
                   [&](gui::Ui& body) { app_list_body(body, visible, muted, app); });
}

}  // namespace orvane::ui::pages

namespace orvane::ui::pages {

void install_list_page(app::FrameSeams& seams) {
  // Only the muted colour comes from the frame's palette; central_panel looks up the active
  // palette for the rest.
  seams.central_panel = [](gui::Ui& ui, App& app, const theme::Palette& palette, app::HostServices&, std::uint64_t) {
    central_panel(ui, app, palette.text_muted);
  };
}

}  // namespace orvane::ui::pages

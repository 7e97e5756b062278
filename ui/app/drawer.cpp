/*
 * Draws one app's details as a card sliding over the window and, above it, one enlarged
 * screenshot. details_drawer runs once per frame: details_app is the app asked for, drawer_app the
 * one on screen, and the second outlives the first so that the closing slide still has contents.
 * When a newly asked app differs from the one on screen, start_drawer requests its missing
 * pictures from the backend, and screenshot_image and screenshot_error read the outcome from the
 * same map. The arrow keys and the lightbox share one picture index in the App.
 */
#include "ui/app/drawer.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "ui/app/app_commands.h"
#include "ui/app/app_list.h"
#include "ui/gui/paint.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::app {

namespace {

using gui::Color;
using gui::Rect;
using gui::Stroke;
using theme::METRICS;

Rect window_rect(const gui::Context& ctx) { return Rect{ImVec2(0, 0), ctx.input().screen_size}; }

// Scales k by the slide value: k = 170 at t = 0.5 gives 85. The clamps keep the result within what
// eight bits can hold.
std::uint8_t alpha_of(float k, float t) {
  return static_cast<std::uint8_t>(std::clamp(std::lround(k * std::clamp(t, 0.0f, 1.0f)), 0L, 255L));
}

// An index past the end counts as the last one, then the step wraps: with n = 4, both 3 and a
// stale 9 lead to 0. n must not be 0, as n - 1 would wrap and the modulo would divide by zero;
// callers check n >= 2.
std::uint64_t step_next(std::uint64_t i, std::uint64_t n) { return (std::min(i, n - 1) + 1) % n; }
// Adding n before taking 1 off keeps index 0 from going below zero in unsigned arithmetic: with n
// = 4, (0 + 4 - 1) % 4 = 3.
std::uint64_t step_previous(std::uint64_t i, std::uint64_t n) { return (std::min(i, n - 1) + n - 1) % n; }

// Opening the drawer: a new app in the drawer asks for the pictures it does not have.
void start_drawer(App& app) {
  // Set even when the app turns out to have no details; details_drawer then clears both ids in the
  // same frame.
  app.drawer_app = app.details_app;
  app.screenshot_index = 0;
  app.lightbox_open = false;
  const catalog::CatalogDetails* details = catalog::catalog_details(*app.drawer_app);
  if (details == nullptr) return;
  bool marked = false;
  for (const auto& shot : details->screenshots) {
    auto key = std::make_pair(*app.drawer_app, std::string(shot.stem));
    auto it = app.screenshot_images.find(key);
    // A failed picture is reset like one never requested, so reopening the drawer is the retry
    // that the failure text promises. Entries in other states stay as they are.
    if (it == app.screenshot_images.end() || it->second.state == ScreenshotImage::State::Failed) {
      app.screenshot_images[key] = ScreenshotImage{};
      marked = true;
    }
  }
  // One command covers the whole app, however many pictures were marked.
  if (marked) send_command(app, backend::BackendCommand{backend::BackendCommand::LoadScreenshots{*app.drawer_app}});
}

// Needs drawer_app to be set and `details` to belong to it. Requests to close are gathered in
// `close` and applied once the area is finished.
void draw_lightbox(App& app, gui::Context& ctx, const catalog::CatalogDetails& details, const theme::Palette& p) {
  const std::uint64_t n = details.screenshots.size();
  // With no pictures n - 1 below would wrap to a huge index, so the lightbox closes instead.
  if (n == 0) {
    app.lightbox_open = false;
    return;
  }
  const std::uint64_t i = std::min(app.screenshot_index, n - 1);
  const auto& shot = details.screenshots[i];
  const std::string app_id = *app.drawer_app;
  const auto source = screenshot_image(app, app_id, shot.stem);
  const auto failure = screenshot_error(app, app_id, shot.stem);
  const Rect s = window_rect(ctx);
  gui::AreaOptions o;
  o.layer = gui::Context::Layer::Tooltip;
  o.position = s.min;
  o.size = s.size();
  bool close = false;
  gui::area(ctx, "details-lightbox", o, [&](gui::Ui& ui) {
    // The backdrop spans the whole window and a loaded picture registers no interaction of its
    // own, so a click on the picture closes the lightbox too.
    const gui::Response backdrop = ui.interact(s, ui.make_id("lightbox-backdrop"), gui::Sense::Click);
    ImDrawList* dl = ui.painter();
    gui::paint_rect(dl, s, Color::black(232));
    const Rect pic = lightbox_picture_rect(s);
    if (source) gui::paint_image(ctx, dl, *source, pic);
    else screenshot_view(ui, pic, "lightbox-placeholder", failure, p, true);
    // The rectangle is one point larger than the picture, so the line surrounds the picture
    // instead of covering its edge.
    gui::paint_outline_inside(dl, pic.expand(1), Stroke{1, Color::hex(0x28282828)});
    const std::string caption(i18n::tr_ctx(i18n::active_locale(), app_id, shot.caption));
    // The position counts from 1: index 0 of 4 pictures adds "1/4" after the caption. A single
    // picture shows the caption alone.
    const std::string line = n >= 2 ? fmt::format("{} · {}/{}", caption, i + 1, n) : caption;
    if (!line.empty()) {
      const gui::Galley g = widgets::caption_text(ctx, line, Color::hex(0xBEBEBEBE));
      const ImVec2 at(pic.center().x - g.size.x / 2, pic.max.y + 14);
      if (dl) gui::paint_galley(dl, at, g);
      ctx.record(gui::Role::Label, line, Rect::from_min_size(at, g.size), true, "lightbox-caption");
    }
    if (n >= 2) {
      const float cy = pic.center().y;
      const float gap = METRICS.lightbox_margin, side = METRICS.picture_button, half = side / 2;
      const Rect prev{ImVec2(pic.min.x - gap - side, cy - half), ImVec2(pic.min.x - gap, cy + half)};
      const Rect next{ImVec2(pic.max.x + gap, cy - half), ImVec2(pic.max.x + gap + side, cy + half)};
      // Only the stored index changes here; picture and caption were chosen above, so the new ones
      // appear in the next frame.
      if (picture_button(ui, prev, "zoom-prev", true, i18n::t("Previous picture (←)"), p))
        app.screenshot_index = step_previous(app.screenshot_index, n);
      if (picture_button(ui, next, "zoom-next", false, i18n::t("Next picture (→)"), p))
        app.screenshot_index = step_next(app.screenshot_index, n);
    }
    const float inset = METRICS.lightbox_margin, side = METRICS.icon_button;
    const Rect square{ImVec2(s.max.x - inset - side, s.min.y + inset), ImVec2(s.max.x - inset, s.min.y + inset + side)};
    lightbox_close_button(ui, square, close);
    if (backdrop.clicked) close = true;
  });
  if (close) app.lightbox_open = false;
}

}  // namespace

// The window less 64 by 40 is kept within 480 to 1280 by 320 to 1000, but a small window overrides
// the minimum. A 1000 x 700 window gives 936 x 660; at 400 x 300 the minimum of 480 x 320 is cut
// to 384 x 292.
ImVec2 drawer_size(ImVec2 w) {
  const float width = std::min(std::max(1.0f, w.x - 16), std::min(1280.0f, std::max(480.0f, w.x - 64)));
  const float height = std::min(std::max(1.0f, w.y - 8), std::min(1000.0f, std::max(320.0f, w.y - 40)));
  return ImVec2(width, height);
}

// The slide moves the card without resizing it: at t = 0.5 it lies 12 points below the centre.
Rect drawer_rect(const Rect& screen, float t) {
  const ImVec2 size = drawer_size(screen.size());
  const ImVec2 c = screen.center();
  return Rect::from_min_size(ImVec2(c.x - size.x / 2, c.y - size.y / 2 + (1 - t) * 24), size);
}

// The width is the smaller of the window's width less 224, which leaves room for the step buttons,
// and the width whose height fits the window's height less 192. For 1200 x 800 that is 976 against
// 608 / 0.625 = 972.8, so the picture is 972.8 x 608. The clamp keeps it positive in a tiny
// window.
Rect lightbox_picture_rect(const Rect& s) {
  const float w = std::clamp(std::min(s.width() - 224, (s.height() - 192) / 0.625f), 1.0f, 1400.0f);
  const float h = w * 0.625f;
  const ImVec2 c = s.center();
  return Rect::from_min_size(ImVec2(c.x - w / 2, c.y - h / 2), ImVec2(w, h));
}

Neighbours drawer_neighbours(std::string_view app, const std::vector<std::string_view>& visible) {
  std::vector<std::string_view> ids;
  for (auto id : visible)
    if (catalog::catalog_details(id) != nullptr) ids.push_back(id);
  // An app absent from the visible ids, for example because the list is filtered, steps through
  // the whole catalog instead. Ids without details are left out in both cases, since the drawer
  // could not show them.
  if (std::find(ids.begin(), ids.end(), app) == ids.end()) {
    ids.clear();
    for (const auto& row : catalog::catalog())
      if (catalog::catalog_details(row.id) != nullptr) ids.push_back(row.id);
  }
  const auto it = std::find(ids.begin(), ids.end(), app);
  const std::size_t n = ids.size();
  // A lone app would be its own neighbour, so it gets none.
  if (it == ids.end() || n == 1) return {};
  const std::size_t i = static_cast<std::size_t>(it - ids.begin());
  // The list is a ring: in a, b, c the app a has c before it and b after it.
  return Neighbours{std::string(ids[(i + n - 1) % n]), std::string(ids[(i + 1) % n])};
}

theme::AccentScrollStyle card_frame(const gui::Visuals& look, Color fill, bool dark, Color accent) {
  return theme::accent_scroll_style(look, fill, dark, accent);
}

std::optional<gui::ImageSource> screenshot_image(const App& app, std::string_view app_id, std::string_view stem) {
  const auto it = app.screenshot_images.find(std::make_pair(std::string(app_id), std::string(stem)));
  if (it == app.screenshot_images.end() || it->second.state != ScreenshotImage::State::Ready || !it->second.bytes)
    return std::nullopt;
  // The span borrows the bytes held by the App's map entry, so the source must not outlive them.
  return gui::ImageSource{fmt::format("bytes://screenshots/{}/{}.jpg", app_id, stem),
                          std::span<const std::uint8_t>(*it->second.bytes)};
}

std::optional<std::string> screenshot_error(const App& app, std::string_view app_id, std::string_view stem) {
  const auto it = app.screenshot_images.find(std::make_pair(std::string(app_id), std::string(stem)));
  // A picture still loading and one never requested both give none, which screenshot_view shows as
  // loading.
  if (it == app.screenshot_images.end() || it->second.state != ScreenshotImage::State::Failed) return std::nullopt;
  return it->second.failure;
}

void screenshot_view(gui::Ui& ui, const Rect& rect, std::string_view id, const std::optional<std::string>& failure,
                     const theme::Palette& p, bool lightbox) {
  gui::Context& ctx = ui.ctx();
  // The failure counts only as present or absent; its own text is not shown, a general sentence
  // is.
  const std::string text(failure ? i18n::t("Pictures couldn't be loaded. Reopen this page to try again.")
                                 : i18n::t("Loading pictures…"));
  const gui::Response r = ui.interact(rect, ui.make_id(id), gui::Sense::Hover);
  gui::paint_rect(ui.painter(), rect, lightbox ? Color::hex(0x0E0E0E0E) : p.surface);
  gui::TextOptions o;
  o.wrap_width = std::max(1.0f, rect.width() - 32);
  const gui::Galley g = gui::layout_text(
      ctx, text, gui::TextFormat{{gui::family::proportional, theme::TYPE.detail}, lightbox ? Color::hex(0xBEBEBEBE) : p.text_faint, 0},
      o);
  if (ui.painter()) {
    // Wrapped text can grow taller than a small rectangle, so it is clipped to it.
    gui::ClipScope clip(ui.painter(), rect);
    gui::paint_galley(ui.painter(), ImVec2(rect.center().x - g.size.x / 2, rect.center().y - g.size.y / 2), g);
  }
  ctx.record(gui::Role::Image, text, rect, true, std::string(id));
  if (r.hovered) ctx.show_tooltip(text);
}

bool picture_button(gui::Ui& ui, const Rect& rect, std::string_view id, bool previous, std::string_view tooltip,
                    const theme::Palette& p) {
  gui::Context& ctx = ui.ctx();
  const gui::Response r = ui.interact(rect, ui.make_id(id), gui::Sense::Click);
  ImDrawList* dl = ui.painter();
  gui::paint_rect(dl, rect, r.hovered ? p.inverse_fill : p.background.scaled(0.92f));
  gui::paint_outline_inside(dl, rect, Stroke{1, p.border_strong});
  const ImVec2 c = rect.center();
  // The sign turns the chevron: with 3.5 the two lines meet left of the centre, with -3.5 right of
  // it.
  const float d = previous ? 3.5f : -3.5f;
  const Stroke s{1.75f, r.hovered ? p.inverse_text : p.text};
  gui::paint_line(dl, ImVec2(c.x + d, c.y - 6), ImVec2(c.x - d, c.y), s);
  gui::paint_line(dl, ImVec2(c.x - d, c.y), ImVec2(c.x + d, c.y + 6), s);
  ctx.record(gui::Role::Button, std::string(tooltip), rect, r.enabled, std::string(id));
  if (r.hovered) {
    ctx.set_cursor(gui::CursorIcon::PointingHand);
    ctx.show_tooltip(std::string(tooltip));
  }
  return r.clicked;
}

// `close` is never set back to false here, so the caller must initialise it.
void lightbox_close_button(gui::Ui& ui, const Rect& square, bool& close) {
  ui.child_at(square, gui::Layout::top_down(), [&](gui::Ui& inner) {
    if (widgets::icon_button(inner, widgets::IconGlyph::Close, i18n::t("Close (Esc)")).clicked) close = true;
  });
}

void details_drawer(App& app, gui::Context& ctx, std::uint64_t now) {
  // This also holds when another app is chosen while the drawer is open: the contents change
  // without a new slide, since `open` stays true.
  if (app.details_app && app.drawer_app != app.details_app) start_drawer(app);
  const bool open = app.details_app.has_value();
  const float t = ctx.animate_bool(gui::make_id(0, "details-slide"), open,
                                   app.reduce_motion ? 0.0f : kDrawerSlideSeconds, gui::ease_out_cubic);
  if (!app.drawer_app) return;
  const catalog::CatalogDetails* details = catalog::catalog_details(*app.drawer_app);
  if (details == nullptr) {
    // Both ids must go: with details_app left set, the next frame would start the drawer for the
    // same app again.
    app.details_app.reset();
    app.drawer_app.reset();
    return;
  }
  // Contents are dropped only once the closing slide has reached its end.
  if (t <= 0 && !open) {
    app.drawer_app.reset();
    return;
  }
  const theme::Palette& p = theme::active_palette(ctx);
  if (const AppEntry* found = app.entry(*app.drawer_app)) {
    const std::uint64_t n = details->screenshots.size();
    // The lightbox has no closing slide, so it goes at once, and a closing drawer reads no keys.
    if (!open) {
      app.lightbox_open = false;
    } else if (!app.modal) {
      // An open drop-down takes Escape for itself.
      if (ctx.key_pressed(gui::Key::Escape) && !ctx.any_popup_open()) {
        // Each press of Escape takes away one layer, the lightbox before the drawer.
        if (app.lightbox_open) app.lightbox_open = false;
        else app.details_app.reset();
      }
      // The arrows turn pictures only while no widget has the focus, so they stay free for the
      // focused one.
      if (n >= 2 && ctx.focused() == 0) {
        if (ctx.key_pressed(gui::Key::Right)) app.screenshot_index = step_next(app.screenshot_index, n);
        if (ctx.key_pressed(gui::Key::Left)) app.screenshot_index = step_previous(app.screenshot_index, n);
      }
    }
    const AppEntry entry = *found;  // the page may change the App's list while it draws
    const Rect s = window_rect(ctx);
    gui::AreaOptions scrim;
    scrim.layer = gui::Context::Layer::Middle;
    scrim.position = s.min;
    scrim.size = s.size();
    gui::area(ctx, "details-scrim", scrim, [&](gui::Ui& ui) {
      const gui::Response r = ui.interact(s, ui.make_id("scrim"), gui::Sense::Click);
      gui::paint_rect(ui.painter(), s, Color::black(alpha_of(p.dark ? 170.0f : 105.0f, t)));
      // This only starts the closing; `open` was read earlier, so the slide back begins in the
      // next frame.
      if (r.clicked) app.details_app.reset();
    });
    const Rect d = drawer_rect(s, t);
    std::vector<std::string_view> visible = visible_apps(app);
    const Neighbours around = drawer_neighbours(*app.drawer_app, visible);
    gui::AreaOptions o;
    o.layer = gui::Context::Layer::Foreground;
    o.position = d.min;
    o.size = d.size();
    o.opacity = std::clamp(t, 0.0f, 1.0f);
    const std::string app_id = *app.drawer_app;
    gui::area(ctx, "details-drawer", o, [&](gui::Ui& ui) {
      ImDrawList* dl = ui.painter();
      gui::paint_shadow_unclipped(dl, d, theme::window_shadow(p));
      gui::paint_rect(dl, d, p.background);
      gui::paint_outline_inside(dl, d, Stroke{1, p.border_strong});
      const catalog::Rgb a = p.dark ? entry.app->accent_light : entry.app->accent_dark;
      DetailsPageView view;
      view.card = card_frame(ctx.style().visuals, p.background, p.dark, Color{a.r, a.g, a.b, 255});
      // The view points at this function's local copy, so the page must not keep it beyond the
      // call.
      view.entry = &entry;
      view.details = details;
      view.palette = p;
      view.previous_app = around.previous;
      view.next_app = around.next;
      view.wide = d.width() >= METRICS.details_wide_from;
      // The app's id is part of the scroll area's id, so one app's scroll position is not carried
      // over to the next.
      gui::scroll_area(ui, gui::make_id(0, "details-scroll", app_id), d.size(), view.card.scroll, view.card.bars,
                       [&](gui::Ui& body) {
                         if (app.seams.details_page) app.seams.details_page(body, app, view, now);
                       });
    });
  }
  // lightbox_open is read again here, so an Escape handled above already hides the picture in this
  // frame.
  if (open && app.lightbox_open) draw_lightbox(app, ctx, *details, p);
}

}  // namespace orvane::ui::app

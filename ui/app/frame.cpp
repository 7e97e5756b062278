/*
 * Runs one frame of the window. app_frame first brings language, fonts, zoom, theme and motion up
 * to date, because everything drawn afterwards depends on them, then draws the panels, the drawer,
 * the modal, the toasts and the border in that order. The App remembers what was last applied, so
 * fonts, theme and motion styles are set again only after a change. The zoom and border helpers
 * work on plain values and keep no state.
 */
#include "ui/app/frame.h"

#include <algorithm>
#include <cmath>

#include "ui/app/chrome.h"
#include "ui/app/drawer.h"
#include "ui/app/footer.h"
#include "ui/gui/paint.h"
#include "ui/i18n/font_language.h"
#include "ui/i18n/system_locale.h"
#include "ui/theme/fonts.h"
#include "ui/theme/theme.h"

namespace orvane::ui::app {

namespace {

using gui::Color;
using gui::Rect;
using theme::METRICS;

// Without a backend the time is 0, and the frame is drawn all the same.
std::uint64_t backend_now(const App& app) { return app.backend ? app.backend->now_unix_secs() : 0; }

// The frame's language: the active language and, for Chinese and Japanese, its system font.
void apply_language(App& app, gui::Context& ctx) {
  const i18n::UiLocale* locale = &settings_locale(app.settings);
  auto language = i18n::font_language(*locale);
  // With no system font for the language, the whole interface falls back to English, and the
  // cleared language keeps the font step below from running.
  if (language && theme::find_cjk_font(*language, app.cjk_fonts) == nullptr) {
    locale = &i18n::english();
    language.reset();
  }
  i18n::set_active_locale(*locale);
  // fonts_locale keeps the last language that needed its own font, so switching to English and
  // back to that language installs nothing again.
  if (language && (app.fonts_locale == nullptr || app.fonts_locale->code != locale->code)) {
    theme::install_fonts(ctx, language, app.cjk_fonts);
    app.fonts_locale = locale;
    app.fonts_settled = false;
  }
}

void apply_zoom(App& app, gui::Context& ctx) {
  const float delta = usable_zoom_delta(ctx.input().zoom_delta);
  // While the notes are open, gestures and keys zoom their text and the window keeps its size.
  if (app.modal && app.modal->is<ModalKind::Notes>()) {
    const bool zero = ctx.consume_key(gui::Key::Num0, true);
    const bool plus = ctx.consume_key(gui::Key::Plus, true);
    // Plus and Equals mean the same step up, so Equals is left alone when Plus was already taken.
    const bool equals = !plus && ctx.consume_key(gui::Key::Equals, true);
    const bool minus = ctx.consume_key(gui::Key::Minus, true);
    app.notes_zoom = next_notes_zoom(app.notes_zoom, delta, zero, plus, equals, minus);
    return;
  }
  // 1 is also what an unusable delta was turned into, so both end here.
  if (delta == 1.0f) return;
  const float zoom = next_window_zoom(ctx.zoom_factor(), delta);
  // At a limit the clamped zoom equals the current one, and no repaint is asked for.
  if (zoom != ctx.zoom_factor()) {
    ctx.set_zoom_factor(zoom);
    ctx.request_repaint(0);
  }
}

void apply_motion(App& app, gui::Context& ctx, HostServices& host) {
  const double now = ctx.time();
  // The host is asked at most once a second, not in every frame.
  if (now >= app.next_animation_poll) {
    app.reduce_motion = host.os_animations_disabled();
    app.next_animation_poll = now + 1.0;
  }
  if (app.applied_reduce_motion == app.reduce_motion) return;
  const gui::Style defaults = gui::Style::default_dark();
  // Both the dark and the light style are changed, not just the active one. When motion comes
  // back, its values are taken from a fresh default style, since the old ones were overwritten.
  for (bool dark : {true, false}) {
    gui::Style s = ctx.style_of(dark);
    s.animation_time = app.reduce_motion ? 0.0f : defaults.animation_time;
    s.scroll_animation = app.reduce_motion ? gui::ScrollAnimation::none() : defaults.scroll_animation;
    ctx.set_style(dark, std::move(s));
  }
  app.applied_reduce_motion = app.reduce_motion;
}

void draw_toasts(App& app, gui::Context& ctx, const theme::Palette& p) {
  const double now = ctx.time();
  std::erase_if(app.toasts, [&](const Toast& t) { return t.expires_at <= now; });
  if (app.toasts.empty()) return;
  // Without input no new frame might come, so one is requested every quarter second to let toasts
  // expire.
  ctx.request_repaint(0.25);
  gui::AreaOptions o;
  o.layer = gui::Context::Layer::Foreground;
  o.anchor = gui::Anchor::BottomRight;
  o.position = ImVec2(ctx.input().screen_size.x - 20, ctx.input().screen_size.y - 46);
  o.width = METRICS.toast_width;
  std::optional<std::size_t> clicked;
  // The cards' shadows reach past the area, so they are cast from last frame's rectangles
  // before the cards are drawn.
  auto& cards = ctx.state<std::vector<Rect>>(gui::make_id(0, "toasts", "#cards"));
  const gui::Shadow shadow = theme::window_shadow(p);
  gui::area(ctx, "toasts", o, [&](gui::Ui& ui) {
    for (const Rect& c : cards) gui::paint_shadow_unclipped(ui.painter(), c, shadow);
    // The loop below fills the list again for the next frame; a new toast has no rectangle yet and
    // so no shadow in its first frame.
    cards.clear();
    ui.set_item_spacing(ImVec2(ui.item_spacing().x, 0));
    for (std::size_t i = 0; i < app.toasts.size(); ++i) {
      gui::Frame f = gui::Frame::with_margins(p.background, 14, 14, 10, 10);
      f.outline = gui::Stroke{1, p.border_strong};
      gui::Response r;
      const Toast& toast = app.toasts[i];
      cards.push_back(gui::framed(
          ui, f, [&](gui::Ui& inner) { toast_body(inner, toast.error ? p.error : p.success, toast, p.text); },
          gui::Sense::Click, &r));
      if (r.clicked) clicked = i;
      ui.add_space(theme::SPACE.sm);
    }
  });
  // The clicked toast is removed only after drawing, since erasing inside the loop would shift the
  // items still to be drawn.
  if (clicked) app.toasts.erase(app.toasts.begin() + static_cast<std::ptrdiff_t>(*clicked));
}

void draw_border(gui::Context& ctx, const theme::Palette& p) {
  const auto& w = ctx.input().window;
  // A state the window does not report counts as false, so the border is drawn.
  if (w.maximized.value_or(false) || w.fullscreen.value_or(false)) return;
  const Rect content{ImVec2(0, 0), ctx.input().screen_size};
  gui::paint_outline_inside(ImGui::GetForegroundDrawList(), content, gui::Stroke{1, p.border});
  ctx.chrome().resize_zones = true;
  const auto& pointer = ctx.input().pointer;
  if (!pointer || !content.contains(*pointer)) return;
  const auto zone = border_zone(content, *pointer);
  if (!zone) return;
  using gui::CursorIcon;
  using gui::ResizeDirection;
  // The order must match the values of ResizeDirection, because the zone is used as the index.
  static constexpr CursorIcon cursors[] = {CursorIcon::ResizeNorth,     CursorIcon::ResizeSouth,
                                           CursorIcon::ResizeEast,      CursorIcon::ResizeWest,
                                           CursorIcon::ResizeNorthWest, CursorIcon::ResizeNorthEast,
                                           CursorIcon::ResizeSouthWest, CursorIcon::ResizeSouthEast};
  ctx.set_cursor(cursors[static_cast<int>(*zone)]);
  // The resize starts where the button went down, wherever the pointer is by this frame.
  if (!ctx.primary_pressed() || !content.contains(ctx.press_position())) return;
  if (const auto pressed = border_zone(content, ctx.press_position()))
    ctx.send(gui::WindowCommand{gui::WindowCommand::Kind::BeginResize, false, *pressed});
}

}  // namespace

// Zero, negative, infinite and not-a-number factors become 1, which leaves a zoom unchanged.
float usable_zoom_delta(float delta) { return std::isfinite(delta) && delta > 0 ? delta : 1.0f; }

float next_notes_zoom(float zoom, float delta, bool zero, bool plus, bool equals, bool minus) {
  if (zero) return 1.0f;
  const bool up = plus || equals;
  // Up and down pressed together cancel out.
  const float step = up && !minus ? 0.1f : minus && !up ? -0.1f : 0.0f;
  // The step is added before the factor applies: zoom 1.0 with Plus and a delta of 1.1 gives 1.1 x
  // 1.1 = 1.21.
  return std::clamp(usable_zoom_delta(delta) * (zoom + step), 0.5f, 3.0f);
}

float next_window_zoom(float zoom, float delta) { return std::clamp(usable_zoom_delta(delta) * zoom, 0.2f, 5.0f); }

std::optional<gui::ResizeDirection> border_zone(const gui::Rect& c, ImVec2 p) {
  using gui::ResizeDirection;
  const float e = METRICS.resize_border, k = METRICS.resize_corner;
  const float left = p.x - c.min.x, top = p.y - c.min.y, right = c.max.x - p.x, bottom = c.max.y - p.y;
  // Corners come before edges and reach k along the edge but only e deep. If e were 5 and k 16, a
  // point 10 from the left and 3 from the top would be NorthWest rather than North.
  if ((left < k && top < e) || (left < e && top < k)) return ResizeDirection::NorthWest;
  if ((right < k && top < e) || (right < e && top < k)) return ResizeDirection::NorthEast;
  if ((bottom < e && left < k) || (bottom < k && left < e)) return ResizeDirection::SouthWest;
  if (bottom < e) {
    if (right < k) return ResizeDirection::SouthEast;
    // In a window so low that a point is near both edges, the top wins; the left wins in the same
    // way below.
    return top < e ? ResizeDirection::North : ResizeDirection::South;
  }
  if (right < e) {
    if (bottom < k) return ResizeDirection::SouthEast;
    return left < e ? ResizeDirection::West : ResizeDirection::East;
  }
  if (top < e) return ResizeDirection::North;
  if (left < e) return ResizeDirection::West;
  return std::nullopt;
}

void app_frame(App& app, gui::Context& ctx, HostServices& host) {
  // Command+M minimises under the macOS arrangement.
  if (host.title_bar_mode() == 2) {
    if (ctx.consume_command_key(gui::Key::M)) ctx.send(gui::WindowCommand{gui::WindowCommand::Kind::Minimize});
  }
  // Language and fonts; a font change leaves one empty frame.
  apply_language(app, ctx);
  // The flag is set before returning, so just one frame is skipped, and the repaint request brings
  // the next one at once.
  if (!app.fonts_settled) {
    app.fonts_settled = true;
    ctx.request_repaint(0);
    return;
  }
  apply_zoom(app, ctx);
  if (app.settings.theme != app.applied_theme) {
    theme::apply_theme(ctx, app.settings.theme);
    app.applied_theme = app.settings.theme;
  }
  apply_motion(app, ctx, host);
  // Must come before the footer is drawn, since its Discord link reads this field.
  app.community_link = host.community_link();
  const theme::Palette& p = theme::active_palette(ctx);
  const bool busy = std::any_of(app.apps.begin(), app.apps.end(),
                                [](const AppEntry& e) { return !e.activity.idle(); });
  // Running work asks for a new frame every 0.05 seconds so that its progress shows without input.
  if (busy || app.checking) ctx.request_repaint(0.05);
  const std::uint64_t now = backend_now(app);

  gui::top_panel(ctx, "header", METRICS.top_bar_height, gui::Frame::with_margins(p.background, 0, 0, 0, 0), true,
                 [&](gui::Ui& ui) { top_bar(ui, app, host); });
  gui::bottom_panel(ctx, "footer", METRICS.footer_height,
                    gui::Frame::with_margins(p.background, METRICS.footer_margin_x, METRICS.footer_margin_x, 0, 0),
                    true, [&](gui::Ui& ui) { footer_status(ui, app, now); });
  const gui::Frame page = gui::Frame::with_margins(p.background, METRICS.page_margin_x, METRICS.page_margin_x,
                                                   METRICS.page_margin_top, 0);
  gui::central_panel(ctx, page, [&](gui::Ui& ui) {
    // The page and the modal are hooks that may be unset; the panel then stays empty.
    if (app.seams.central_panel) app.seams.central_panel(ui, app, p, host, now);
  });
  details_drawer(app, ctx, now);
  if (app.seams.show_modal) app.seams.show_modal(app, ctx, host);
  if (!app.toasts.empty()) draw_toasts(app, ctx, theme::active_palette(ctx));
  // Only title bar mode 1 gets the drawn border and the resize handling that goes with it.
  if (host.title_bar_mode() == 1) draw_border(ctx, theme::active_palette(ctx));
}

}  // namespace orvane::ui::app

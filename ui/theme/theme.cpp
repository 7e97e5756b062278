/*
 * Turns the palettes and named sizes into the toolkit's styles. apply_theme fills both the dark
 * and the light style and then sets the preference, so a later change between looks finds its
 * style ready. active_palette gives custom drawing the palette that matches the look in force.
 * accent_scroll_style is separate: it derives looks for a single scroll area from the visuals and
 * colours passed in.
 */
#include "ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace orvane::ui::theme {

using gui::Stroke;
using gui::WidgetLook;

gui::Shadow window_shadow(const Palette& p) { return gui::Shadow{0, 8, 24, 0, Color::black(p.dark ? 140 : 36)}; }

gui::Visuals visuals_from_palette(const Palette& p) {
  // Starting from the toolkit's defaults for the same look matters because fields not assigned
  // below keep those values.
  gui::Visuals v = p.dark ? gui::Visuals::dark_defaults() : gui::Visuals::light_defaults();
  v.dark = p.dark;
  v.text_override = p.text;
  v.text_edit_background = p.surface;
  auto state = [](Color fill, Color outline, Color text) {
    return WidgetLook{fill, fill, Stroke{1, outline}, Stroke{1, text}, 0, 0};
  };
  v.widgets.non_interactive = state(p.background, p.border, p.text_muted);
  v.widgets.idle = state(p.background, p.border, p.text);
  v.widgets.hovered = state(p.surface, p.border_strong, p.text_strong);
  v.widgets.pressed = state(p.surface, p.border_strong, p.text_strong);
  v.widgets.open = state(p.surface, p.border_strong, p.text_strong);
  v.selection_fill = p.accent;
  v.selection_outline = Stroke{1, Color::white()};
  v.link = p.accent_text;
  v.faint_background = v.deep_background = v.code_background = p.surface;
  v.warning_text = p.warning;
  v.error_text = p.error;
  v.window_fill = v.panel_fill = p.background;
  v.window_outline = Stroke{1, p.border_strong};
  v.window_rounding = v.menu_rounding = 0;
  v.window_shadow = v.popup_shadow = window_shadow(p);
  return v;
}

void apply_text_styles(gui::Style& s) {
  using gui::TextStyle;
  // Replaces the whole table of text styles. The display and medium families named here are
  // registered by font_definitions, so the context needs those fonts installed.
  s.text_styles = {{TextStyle::Heading, {families::display, 24}},
                   {TextStyle::Body, {gui::family::proportional, 14}},
                   {TextStyle::Button, {families::medium, 13.5f}},
                   {TextStyle::Small, {gui::family::proportional, 12}},
                   {TextStyle::Monospace, {gui::family::monospace, 13}}};
  s.spacing.item_x = 8;
  s.spacing.item_y = 6;
  s.spacing.button_padding_x = 12;
  s.spacing.button_padding_y = 6;
  s.spacing.interact_min_height = METRICS.row_height;
  s.spacing.window_margin = 4;
  s.spacing.menu_margin = 4;
  s.spacing.icon_spacing = 10;
}

void apply_theme(gui::Context& ctx, ThemeChoice choice) {
  for (const Palette* p : {&DARK_PALETTE, &LIGHT_PALETTE}) {
    // Edits a copy of the context's current style and writes it back, which preserves settings
    // that neither helper touches.
    gui::Style s = ctx.style_of(p->dark);
    s.visuals = visuals_from_palette(*p);
    apply_text_styles(s);
    ctx.set_style(p->dark, s);
  }
  ctx.set_theme_preference(choice == ThemeChoice::Dark    ? gui::ThemePreference::Dark
                           : choice == ThemeChoice::Light ? gui::ThemePreference::Light
                                                          : gui::ThemePreference::System);
}

// Asks for the effective look rather than the stored choice, so it also works when the preference
// is System. Both palettes are constants, so the reference stays valid.
const Palette& active_palette(const gui::Context& ctx) { return ctx.effective_dark() ? DARK_PALETTE : LIGHT_PALETTE; }

// Returns two looks: the content keeps the area's own visuals, while the bars get a copy with an
// accent-tinted track and accent handles.
AccentScrollStyle accent_scroll_style(const gui::Visuals& area_look, Color b, bool dark, Color c) {
  AccentScrollStyle out;
  gui::ScrollStyle& s = out.scroll;
  s.floating = false;
  s.use_widget_fills = true;
  s.bar_width = 10;
  s.handle_min_length = 12;
  s.bar_inner_margin = 4;
  s.bar_outer_margin = 0;
  // Zero idle opacity for both track and handle leaves the bar unseen until it is hovered or
  // dragged.
  s.track_opacity_idle = 0, s.track_opacity_hovered = 0.4f, s.track_opacity_dragging = 0.7f;
  s.handle_opacity_idle = 0, s.handle_opacity_hovered = 0.6f, s.handle_opacity_dragging = 1.0f;
  out.content = area_look;
  out.bars = area_look;
  // The accent's weight out of 255 when laid over the track colour: about 14% on dark and 10% on
  // light.
  const int o = dark ? 36 : 26;
  auto channel = [o](int base, int accent) {
    // Adding 127 rounds the division to nearest. On dark, base 6 and accent 45 keep 5 and add 6,
    // giving 11.
    const int kept = (base * (255 - o) + 127) / 255;
    const int added = static_cast<int>(std::lround(accent * o / 255.0));
    return static_cast<std::uint8_t>(std::min(255, kept + added));
  };
  // Alpha is blended as if the accent were opaque: an opaque base on dark keeps 219 and gains 36,
  // which is 255 again.
  out.bars.deep_background = Color{channel(b.r, c.r), channel(b.g, c.g), channel(b.b, c.b),
                                   static_cast<std::uint8_t>(std::min(255, (b.a * (255 - o) + 127) / 255 + o))};
  out.bars.widgets.idle.fill = out.bars.widgets.idle.weak_fill = c.scaled(0.8f);
  out.bars.widgets.hovered.fill = out.bars.widgets.hovered.weak_fill = c;
  out.bars.widgets.pressed.fill = out.bars.widgets.pressed.weak_fill = c;
  return out;
}

}  // namespace orvane::ui::theme

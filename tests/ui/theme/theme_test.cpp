/*
 * Checks how the two palettes become the look of the interface: their colours, the visuals made
 * from them, the theme applied to a context and the accent-coloured scroll bars. Colours flow one
 * way, from a palette through visuals_from_palette into a style. Expected values are taken from
 * the palette where a slot is passed on, and written out as numbers where a colour is mixed. The
 * theme test relies on the order of its steps, since its calls share one context.
 */
#include <gtest/gtest.h>

#include "ui/gui/context.h"
#include "ui/theme/theme.h"

namespace orvane::ui::theme {
namespace {

using gui::Color;
using gui::WidgetState;

TEST(Palette, TranslucentSlotsAreTheTextColourAtTheirOpacityPremultiplied) {
  struct Case {
    const Palette* p;
    Color slot;
    Color text;
    int alpha;
  };
  // The alphas are 153, 97 and 102 of 255, which is 60, 38 and 40 percent of the text colour.
  const Case cases[] = {
      {&DARK_PALETTE, DARK_PALETTE.text_muted, DARK_PALETTE.text, 0x99},
      {&DARK_PALETTE, DARK_PALETTE.text_faint, DARK_PALETTE.text, 0x61},
      {&DARK_PALETTE, DARK_PALETTE.border_strong, DARK_PALETTE.text, 0x66},
      {&LIGHT_PALETTE, LIGHT_PALETTE.border_strong, LIGHT_PALETTE.text, 0x66},
  };
  for (const auto& c : cases) {
    // The alpha must match exactly, while the red channel may be one off, because scaling it by
    // the alpha rounds.
    EXPECT_EQ(c.slot.a, c.alpha);
    // Within one step of rounding of the unpremultiplied text colour.
    const Color expect = Color::from_rgb_alpha(c.text.r, c.text.g, c.text.b, static_cast<std::uint8_t>(c.alpha));
    EXPECT_NEAR(c.slot.r, expect.r, 1) << c.slot.to_hex();
  }
  // Slots can also be reached by number, so moving a colour within the palette changes what these
  // return.
  EXPECT_EQ(DARK_PALETTE.slot(0), Color::hex(0x121316FF));
  EXPECT_EQ(DARK_PALETTE.slot(14), Color::hex(0xFF6259FF));
  EXPECT_EQ(LIGHT_PALETTE.slot(9), Color::hex(0x1659C4FF));
  EXPECT_TRUE(DARK_PALETTE.dark);
  EXPECT_FALSE(LIGHT_PALETTE.dark);
}

TEST(Visuals, WidgetLookPerStateFromThePalette) {
  for (const Palette* p : {&DARK_PALETTE, &LIGHT_PALETTE}) {
    const gui::Visuals v = visuals_from_palette(*p);
    struct Row {
      WidgetState state;
      Color fill, outline, text;
    };
    // Non-interactive widgets differ from idle ones just in their muted text, and hovered, pressed
    // and open share one look.
    const Row rows[] = {
        {WidgetState::NonInteractive, p->background, p->border, p->text_muted},
        {WidgetState::Idle, p->background, p->border, p->text},
        {WidgetState::Hovered, p->surface, p->border_strong, p->text_strong},
        {WidgetState::Pressed, p->surface, p->border_strong, p->text_strong},
        {WidgetState::Open, p->surface, p->border_strong, p->text_strong},
    };
    for (const auto& r : rows) {
      const gui::WidgetLook& w = v.widgets.of(r.state);
      EXPECT_EQ(w.fill, r.fill);
      EXPECT_EQ(w.weak_fill, r.fill);
      EXPECT_EQ(w.outline, (gui::Stroke{1, r.outline}));
      EXPECT_EQ(w.text, (gui::Stroke{1, r.text}));
      EXPECT_EQ(w.rounding, 0);
      // With no expansion a widget keeps its size when its state changes.
      EXPECT_EQ(w.expansion, 0);
    }
    EXPECT_EQ(v.dark, p->dark);
    EXPECT_EQ(v.text_override, p->text);
    EXPECT_EQ(v.text_edit_background, p->surface);
    EXPECT_EQ(v.selection_fill, p->accent);
    EXPECT_EQ(v.selection_outline, (gui::Stroke{1, Color::white()}));
    EXPECT_EQ(v.link, p->accent_text);
    EXPECT_EQ(v.deep_background, p->surface);
    EXPECT_EQ(v.warning_text, p->warning);
    EXPECT_EQ(v.error_text, p->error);
    EXPECT_EQ(v.window_fill, p->background);
    EXPECT_EQ(v.window_outline, (gui::Stroke{1, p->border_strong}));
    EXPECT_EQ(v.window_rounding, 0);
    // The shadow is black at 140 of 255 on the dark palette and at 36 on the light one; the
    // geometry is the same for both.
    EXPECT_EQ(v.window_shadow, (gui::Shadow{0, 8, 24, 0, Color::hex(p->dark ? 0x0000008C : 0x00000024)}));
    EXPECT_EQ(v.popup_shadow, v.window_shadow);
  }
}

TEST(Theme, ChoiceSystemAndSwitchingKeepsTextStylesAndSpacing) {
  gui::Context ctx;
  gui::FrameInput in;
  // Runs one frame under the given system theme and returns whether it came out dark. The theme is
  // read between begin_frame, which takes in the input, and end_frame. Palettes are compared by
  // address, so active_palette must return one of the two constants and not a copy.
  auto dark_now = [&](std::optional<bool> system) {
    in.system_dark = system;
    ctx.begin_frame(in);
    const bool d = ctx.effective_dark();
    EXPECT_EQ(&active_palette(ctx), d ? &DARK_PALETTE : &LIGHT_PALETTE);
    EXPECT_EQ(ctx.style().visuals.dark, d);  // widgets and custom drawing agree
    ctx.end_frame();
    return d;
  };
  apply_theme(ctx, ThemeChoice::System);
  EXPECT_TRUE(dark_now(true));
  EXPECT_FALSE(dark_now(false));
  ctx.set_fallback_dark(false);
  EXPECT_FALSE(dark_now(std::nullopt));  // no system theme: the fallback
  // The last system theme seen was light, so a dark result here can come from the fallback alone
  // and not from a remembered value.
  ctx.set_fallback_dark(true);
  EXPECT_TRUE(dark_now(std::nullopt));

  apply_theme(ctx, ThemeChoice::Dark);
  // An explicit choice wins over the system theme, here and for Light below.
  EXPECT_TRUE(dark_now(false));
  // A copy, because the context's style changes with the calls that follow.
  const gui::Style dark = ctx.style();
  apply_theme(ctx, ThemeChoice::Light);
  EXPECT_FALSE(dark_now(true));
  const gui::Style light = ctx.style();
  apply_theme(ctx, ThemeChoice::Dark);
  apply_theme(ctx, ThemeChoice::Dark);  // twice is harmless
  EXPECT_TRUE(dark_now(false));
  // Going to light and back must restore the style completely, with nothing left over from the
  // light theme.
  EXPECT_EQ(ctx.style(), dark);
  EXPECT_NE(light.visuals, dark.visuals);
  EXPECT_EQ(light.text_styles, dark.text_styles);
  EXPECT_EQ(light.spacing, dark.spacing);

  using gui::TextStyle;
  EXPECT_EQ(dark.text_style(TextStyle::Heading), (gui::FontChoice{"display", 24}));
  EXPECT_EQ(dark.text_style(TextStyle::Body), (gui::FontChoice{gui::family::proportional, 14}));
  EXPECT_EQ(dark.text_style(TextStyle::Button), (gui::FontChoice{"medium", 13.5f}));
  EXPECT_EQ(dark.text_style(TextStyle::Small), (gui::FontChoice{gui::family::proportional, 12}));
  EXPECT_EQ(dark.text_style(TextStyle::Monospace), (gui::FontChoice{gui::family::monospace, 13}));
  // A text style that is added to the theme needs a line above and a new count here.
  EXPECT_EQ(dark.text_styles.size(), 5u);
  EXPECT_EQ(dark.spacing.item_x, 8);
  EXPECT_EQ(dark.spacing.item_y, 6);
  EXPECT_EQ(dark.spacing.button_padding_x, 12);
  EXPECT_EQ(dark.spacing.button_padding_y, 6);
  EXPECT_EQ(dark.spacing.interact_min_height, 34);
  // The theme leaves this one at the toolkit's default, so it is compared with a fresh Spacing and
  // not with a number.
  EXPECT_EQ(dark.spacing.interact_min_width, gui::Spacing{}.interact_min_width);
  EXPECT_EQ(dark.spacing.window_margin, 4);
  EXPECT_EQ(dark.spacing.menu_margin, 4);
  EXPECT_EQ(dark.spacing.icon_spacing, 10);
}

TEST(AccentScrollStyle, TrackAndHandleColoursAndTheSavedLook) {
  const gui::Visuals dark = visuals_from_palette(DARK_PALETTE);
  const auto d = accent_scroll_style(dark, Color::hex(0x121316FF), true, Color::hex(0x2D81FFFF));
  // The track is the background moved a little towards the accent: blue goes from 22 to 55, about
  // 14 percent of the way to 255.
  EXPECT_EQ(d.bars.deep_background.to_hex(), "#152237FF");
  // The accent at alpha 204, or 80 percent, stored premultiplied: 45, 129 and 255 become 36, 103
  // and 204. Hovered and pressed use the full accent.
  EXPECT_EQ(d.bars.widgets.idle.fill.to_hex(), "#2467CCCC");
  EXPECT_EQ(d.bars.widgets.hovered.fill, Color::hex(0x2D81FFFF));
  EXPECT_EQ(d.bars.widgets.pressed.fill, Color::hex(0x2D81FFFF));
  // The content keeps the look it had: a check box inside keeps the idle background fill.
  EXPECT_EQ(d.content, dark);
  EXPECT_EQ(d.content.widgets.idle.fill, DARK_PALETTE.background);
  const auto l = accent_scroll_style(visuals_from_palette(LIGHT_PALETTE), Color::hex(0xF2F1EEFF), false,
                                     Color::hex(0x2D81FFFF));
  // The light track takes a smaller share of the accent: red goes from 242 to 222, about 10
  // percent of the way to 45.
  EXPECT_EQ(l.bars.deep_background.to_hex(), "#DEE5F0FF");
  EXPECT_FALSE(d.scroll.floating);
  EXPECT_TRUE(d.scroll.use_widget_fills);
  EXPECT_EQ(d.scroll.bar_width, 10);
  EXPECT_EQ(d.scroll.handle_min_length, 12);
  EXPECT_EQ(d.scroll.bar_inner_margin, 4);
  EXPECT_EQ(d.scroll.bar_outer_margin, 0);
  // Both opacities rise from hovering to dragging, and the handle stays more opaque than the
  // track.
  EXPECT_FLOAT_EQ(d.scroll.track_opacity_hovered, 0.4f);
  EXPECT_FLOAT_EQ(d.scroll.track_opacity_dragging, 0.7f);
  EXPECT_FLOAT_EQ(d.scroll.handle_opacity_hovered, 0.6f);
  EXPECT_FLOAT_EQ(d.scroll.handle_opacity_dragging, 1.0f);
}

}  // namespace
}  // namespace orvane::ui::theme

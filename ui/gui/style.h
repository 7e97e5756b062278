#pragma once
// The layer's look: what a palette is turned into (per-state widget looks, windows, shadows,
// scroll bars), the text styles and the spacing. The theme module fills these; widgets read
// them from the Context every frame, so a theme switch shows on the next frame.

#include <map>
#include <string>

#include "ui/gui/color.h"

struct ImGuiStyle;

namespace orvane::ui::gui {

struct Stroke {
  float width = 0;
  Color color;
  bool operator==(const Stroke&) const = default;
};

struct Shadow {
  float offset_x = 0, offset_y = 0, blur = 0, spread = 0;
  Color color;
  bool operator==(const Shadow&) const = default;
};

// The look of one interaction state.
struct WidgetLook {
  Color fill;       // background fill
  Color weak_fill;  // secondary fill
  Stroke outline;   // frame outline
  Stroke text;      // text and glyph stroke
  float rounding = 0;
  float expansion = 0;  // growth of the frame in this state
  bool operator==(const WidgetLook&) const = default;
};

enum class WidgetState { NonInteractive, Idle, Hovered, Pressed, Open };

struct WidgetLooks {
  WidgetLook non_interactive, idle, hovered, pressed, open;
  const WidgetLook& of(WidgetState s) const;
  WidgetLook& of(WidgetState s);
  bool operator==(const WidgetLooks&) const = default;
};

// How scroll bars of an area are drawn.
struct ScrollStyle {
  bool floating = true;  // over the content, or taking their own space (solid)
  float bar_width = 10, handle_min_length = 12, bar_inner_margin = 4, bar_outer_margin = 0;
  bool use_widget_fills = false;  // handle and track take widget fills, not the text colour
  float track_opacity_idle = 0, track_opacity_hovered = 0.4f, track_opacity_dragging = 0.7f;
  float handle_opacity_idle = 0, handle_opacity_hovered = 0.6f, handle_opacity_dragging = 1.0f;
  bool operator==(const ScrollStyle&) const = default;
};

struct Visuals {
  bool dark = true;
  Color text_override;  // body text
  Color text_edit_background;
  WidgetLooks widgets;
  Color selection_fill;
  Stroke selection_outline;
  Color link;
  Color faint_background, deep_background, code_background;
  Color warning_text, error_text;
  Color window_fill, panel_fill;
  Stroke window_outline;
  float window_rounding = 0, menu_rounding = 0;
  Shadow window_shadow, popup_shadow;
  bool operator==(const Visuals&) const = default;

  static Visuals dark_defaults();
  static Visuals light_defaults();
};

// Font family names. The proportional and monospace families always exist; the others are
// added by whoever installs fonts.
namespace family {
inline constexpr const char* proportional = "proportional";
inline constexpr const char* monospace = "monospace";
}  // namespace family

struct FontChoice {
  std::string family = family::proportional;
  float size = 14;
  bool operator==(const FontChoice&) const = default;
};

// How a scroll area moves to a new offset: at a speed, but taking at least and at most the
// given time. none() jumps.
struct ScrollAnimation {
  float points_per_second = 1000;
  float min_duration = 0.1f, max_duration = 0.3f;
  static ScrollAnimation none() { return ScrollAnimation{1e30f, 0, 0}; }
  // Seconds a move of `distance` points takes.
  float duration(float distance) const;
  bool operator==(const ScrollAnimation&) const = default;
};

enum class TextStyle { Heading, Body, Button, Small, Monospace };

struct Spacing {
  float item_x = 8, item_y = 3;
  float button_padding_x = 4, button_padding_y = 1;
  float interact_min_height = 18, interact_min_width = 40;
  float window_margin = 6, menu_margin = 6;
  float icon_spacing = 4;
  bool operator==(const Spacing&) const = default;
};

struct Style {
  Visuals visuals;
  Spacing spacing;
  std::map<TextStyle, FontChoice> text_styles;
  ScrollStyle scroll;
  float animation_time = 1.0f / 12.0f;  // the default duration of eased values
  ScrollAnimation scroll_animation;
  bool operator==(const Style&) const = default;

  FontChoice text_style(TextStyle s) const;
  static Style default_dark();
  static Style default_light();
};

// Copies the look into Dear ImGui's style so its stock widgets (check boxes, combos, scroll
// bars) match.
void apply_to_imgui(const Style& style, ImGuiStyle& out);

enum class ThemePreference { System, Dark, Light };

}  // namespace orvane::ui::gui

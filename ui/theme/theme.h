#pragma once
// Turns a palette into the layer's widget look, sets the text styles and spacing, applies a
// theme choice to a context (dark and light styles plus the preference, so "Match system"
// switches by itself), and gives the accent scroll-bar style.

#include "native/storage/settings.h"
#include "ui/gui/context.h"
#include "ui/gui/style.h"
#include "ui/theme/metrics.h"
#include "ui/theme/palette.h"

namespace orvane::ui::theme {

using ThemeChoice = storage::ThemeChoice;

// Font family names beyond the proportional and monospace families.
namespace families {
inline constexpr const char* display = "display";
inline constexpr const char* medium = "medium";
inline constexpr const char* semibold = "semibold";
inline constexpr const char* mono = "mono";
inline constexpr const char* mono_bold = "mono-bold";
}  // namespace families

gui::Visuals visuals_from_palette(const Palette& p);
// The five text styles and the spacing, on one style.
void apply_text_styles(gui::Style& style);
void apply_theme(gui::Context& ctx, ThemeChoice choice);
// The palette of the context's effective theme.
const Palette& active_palette(const gui::Context& ctx);
// The one shadow under windows, popups, dialogs, the drawer and toasts.
gui::Shadow window_shadow(const Palette& p);

struct AccentScrollStyle {
  gui::ScrollStyle scroll;  // for the area's scroll bars
  gui::Visuals bars;        // the area's look with the accent applied (track and handle)
  gui::Visuals content;     // the look as it was, for the scrolling content
};
// base: the area's background; dark: the theme; accent: the scroll bars' colour.
AccentScrollStyle accent_scroll_style(const gui::Visuals& area_look, Color base, bool dark, Color accent);

}  // namespace orvane::ui::theme

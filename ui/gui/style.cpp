/*
 * Supplies the default dark and light looks, resolves per-state and per-text-style lookups, and
 * copies a finished Style into Dear ImGui's own style. The defaults are plain values built from
 * one another: light starts from dark, and both styles share one set of text sizes. Nothing here
 * keeps state, so a changed Style reaches the stock widgets only when apply_to_imgui is called
 * again.
 */
#include "ui/gui/style.h"

#include <algorithm>
#include <cmath>

#include <imgui.h>

namespace orvane::ui::gui {

float ScrollAnimation::duration(float distance) const {
  // A maximum of zero means jump, as ScrollAnimation::none() asks. Returning here also keeps a
  // positive minimum from reaching std::clamp with a smaller maximum, which is undefined.
  if (!(max_duration > 0)) return 0;
  // The floor on the speed prevents a division by zero. The sign of the distance does not matter.
  const float d = std::abs(distance) / std::max(points_per_second, 1e-6f);
  // With the default values, 50 points would take 0.05 s and is raised to 0.1, 200 points take 0.2
  // s, and 1000 points are cut to 0.3.
  return std::clamp(d, min_duration, max_duration);
}

const WidgetLook& WidgetLooks::of(WidgetState s) const {
  switch (s) {
    case WidgetState::NonInteractive: return non_interactive;
    case WidgetState::Idle: return idle;
    case WidgetState::Hovered: return hovered;
    case WidgetState::Pressed: return pressed;
    case WidgetState::Open: return open;
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new state is not handled.
  return idle;
}
// Shares the const version's switch. Casting the const away is valid because this overload runs
// only on a non-const object.
WidgetLook& WidgetLooks::of(WidgetState s) { return const_cast<WidgetLook&>(static_cast<const WidgetLooks&>(*this).of(s)); }

namespace {
// Gives both fills the same colour and fixes the rounding at 2, so the default states differ only
// in colours, strokes and expansion.
WidgetLook look(Color fill, Stroke outline, Stroke text, float expansion) {
  return WidgetLook{fill, fill, outline, text, 2, expansion};
}
}  // namespace

// The base looks the palettes extend: plain greys, rounded, with hover growth.
Visuals Visuals::dark_defaults() {
  Visuals v;
  v.dark = true;
  v.text_override = Color::hex(0xD2D2D2FF);
  v.text_edit_background = Color::hex(0x0A0A0AFF);
  v.widgets.non_interactive = look(Color::hex(0x1B1B1BFF), {1, Color::hex(0x3C3C3CFF)}, {1, Color::hex(0x8C8C8CFF)}, 0);
  // An outline of width 0 means no frame: paint_outline_inside draws nothing for it, and
  // apply_to_imgui takes its frame border width from this state.
  v.widgets.idle = look(Color::hex(0x3C3C3CFF), {0, Color{}}, {1, Color::hex(0xB4B4B4FF)}, 0);
  v.widgets.hovered = look(Color::hex(0x464646FF), {1, Color::hex(0x969696FF)}, {1.5f, Color::hex(0xF0F0F0FF)}, 1);
  v.widgets.pressed = look(Color::hex(0x373737FF), {1, Color::white()}, {2, Color::white()}, 1);
  v.widgets.open = look(Color::hex(0x2D2D2DFF), {1, Color::hex(0x3C3C3CFF)}, {1, Color::hex(0xD2D2D2FF)}, 0);
  v.selection_fill = Color::hex(0x005C80FF);
  v.selection_outline = {1, Color::hex(0xC0DEFFFF)};
  v.link = Color::hex(0x5AAAFFFF);
  v.faint_background = Color::hex(0x050505FF);
  v.deep_background = Color::hex(0x0A0A0AFF);
  v.code_background = Color::hex(0x404040FF);
  v.warning_text = Color::hex(0xFF8F00FF);
  v.error_text = Color::hex(0xFF0000FF);
  v.window_fill = Color::hex(0x1B1B1BFF);
  v.panel_fill = Color::hex(0x1B1B1BFF);
  v.window_outline = {1, Color::hex(0x3C3C3CFF)};
  v.window_rounding = 6;
  v.menu_rounding = 6;
  // The values go by position: offset x, offset y, blur, spread, colour. This one falls 10 to the
  // right and 20 down, and its edge fades over 15 points.
  v.window_shadow = {10, 20, 15, 0, Color::black(96)};
  v.popup_shadow = {6, 10, 8, 0, Color::black(96)};
  return v;
}

Visuals Visuals::light_defaults() {
  // Starting from dark means that a field not set below keeps its dark value. Today that is the
  // window and menu rounding; a colour added to the dark defaults must be set here too, or light
  // themes will show the dark one.
  Visuals v = dark_defaults();
  v.dark = false;
  v.text_override = Color::hex(0x505050FF);
  v.text_edit_background = Color::hex(0xFFFFFFFF);
  v.widgets.non_interactive = look(Color::hex(0xF8F8F8FF), {1, Color::hex(0xBEBEBEFF)}, {1, Color::hex(0x505050FF)}, 0);
  v.widgets.idle = look(Color::hex(0xE6E6E6FF), {0, Color{}}, {1, Color::hex(0x3C3C3CFF)}, 0);
  v.widgets.hovered = look(Color::hex(0xDCDCDCFF), {1, Color::hex(0x696969FF)}, {1.5f, Color::black()}, 1);
  v.widgets.pressed = look(Color::hex(0xA5A5A5FF), {1, Color::black()}, {2, Color::black()}, 1);
  v.widgets.open = look(Color::hex(0xDCDCDCFF), {1, Color::hex(0xA0A0A0FF)}, {1, Color::black()}, 0);
  v.selection_fill = Color::hex(0x90D1FFFF);
  v.selection_outline = {1, Color::hex(0x005C80FF)};
  v.link = Color::hex(0x009BFFFF);
  v.faint_background = Color::hex(0xFAFAFAFF);
  v.deep_background = Color::hex(0xE6E6E6FF);
  v.code_background = Color::hex(0xE6E6E6FF);
  v.warning_text = Color::hex(0xFF6400FF);
  v.error_text = Color::hex(0xFF0000FF);
  v.window_fill = Color::hex(0xF8F8F8FF);
  v.panel_fill = Color::hex(0xF8F8F8FF);
  v.window_outline = {1, Color::hex(0xBEBEBEFF)};
  v.window_shadow = {10, 20, 15, 0, Color::black(25)};
  v.popup_shadow = {6, 10, 8, 0, Color::black(25)};
  return v;
}

FontChoice Style::text_style(TextStyle s) const {
  auto it = text_styles.find(s);
  if (it != text_styles.end()) return it->second;
  // Covers a Style whose map lacks the entry, such as a default-constructed one with an empty map.
  // The size is then 14 for every style, not the sizes in base_style.
  return FontChoice{s == TextStyle::Monospace ? family::monospace : family::proportional, 14};
}

namespace {
// Spacing, scroll and animation settings keep the defaults of their member initialisers; only the
// visuals and text sizes are filled in.
Style base_style(Visuals v) {
  Style s;
  s.visuals = v;
  s.text_styles = {{TextStyle::Heading, {family::proportional, 18}},
                   {TextStyle::Body, {family::proportional, 12.5f}},
                   {TextStyle::Button, {family::proportional, 12.5f}},
                   {TextStyle::Small, {family::proportional, 9}},
                   {TextStyle::Monospace, {family::monospace, 12}}};
  return s;
}
}  // namespace

Style Style::default_dark() { return base_style(Visuals::dark_defaults()); }
Style Style::default_light() { return base_style(Visuals::light_defaults()); }

namespace {
ImVec4 v4(Color c) { return ImGui::ColorConvertU32ToFloat4(c.to_imgui()); }
}  // namespace

// Writes only to the given style, so the caller decides whether it is the live one. Dear ImGui has
// fewer distinctions than Visuals, so several of its fields share one source, and some values,
// such as shadows and expansion, are not carried over.
void apply_to_imgui(const Style& style, ImGuiStyle& out) {
  const Visuals& v = style.visuals;
  const Spacing& sp = style.spacing;
  // Starting from a fresh style keeps repeated calls from building on each other. It also discards
  // earlier changes to the target, including ScaleAllSizes, so scaling has to come after this
  // call.
  out = ImGuiStyle();
  // Fills the whole colour table first, so entries not assigned below still suit a dark or light
  // look. Without the pointer this would change the current context's style instead.
  if (v.dark) ImGui::StyleColorsDark(&out); else ImGui::StyleColorsLight(&out);
  out.ItemSpacing = ImVec2(sp.item_x, sp.item_y);
  out.FramePadding = ImVec2(sp.button_padding_x, sp.button_padding_y);
  out.WindowPadding = ImVec2(sp.window_margin, sp.window_margin);
  out.PopupRounding = v.menu_rounding;
  out.WindowRounding = v.window_rounding;
  out.ChildRounding = 0;
  out.FrameRounding = v.widgets.idle.rounding;
  out.GrabRounding = v.widgets.idle.rounding;
  out.WindowBorderSize = v.window_outline.width;
  out.PopupBorderSize = v.window_outline.width;
  // Dear ImGui has one frame border width for all states, so the idle one is used, and a width set
  // only for hovered or pressed has no effect on stock widgets.
  out.FrameBorderSize = v.widgets.idle.outline.width;
  out.ItemInnerSpacing = ImVec2(sp.icon_spacing, sp.item_y);
  out.ScrollbarSize = style.scroll.bar_width;
  out.GrabMinSize = style.scroll.handle_min_length;
  out.ScrollbarRounding = 0;
  auto* c = out.Colors;
  c[ImGuiCol_Text] = v4(v.text_override);
  c[ImGuiCol_TextDisabled] = v4(v.widgets.non_interactive.text.color);
  c[ImGuiCol_WindowBg] = v4(v.window_fill);
  // Fully transparent, so a child region shows the fill of the window behind it.
  c[ImGuiCol_ChildBg] = ImVec4(0, 0, 0, 0);
  c[ImGuiCol_PopupBg] = v4(v.window_fill);
  c[ImGuiCol_Border] = v4(v.window_outline.color);
  c[ImGuiCol_FrameBg] = v4(v.widgets.idle.fill);
  c[ImGuiCol_FrameBgHovered] = v4(v.widgets.hovered.fill);
  c[ImGuiCol_FrameBgActive] = v4(v.widgets.pressed.fill);
  c[ImGuiCol_Button] = v4(v.widgets.idle.fill);
  c[ImGuiCol_ButtonHovered] = v4(v.widgets.hovered.fill);
  c[ImGuiCol_ButtonActive] = v4(v.widgets.pressed.fill);
  // Headers, which Dear ImGui also uses for selected rows and open tree nodes, rest on the open
  // look instead of the idle one, so they stand out from plain buttons.
  c[ImGuiCol_Header] = v4(v.widgets.open.fill);
  c[ImGuiCol_HeaderHovered] = v4(v.widgets.hovered.fill);
  c[ImGuiCol_HeaderActive] = v4(v.widgets.pressed.fill);
  // Marks and slider grabs sit on top of the frame fill, so they take text colours; a widget fill
  // would make them vanish into the frame.
  c[ImGuiCol_CheckMark] = v4(v.widgets.idle.text.color);
  c[ImGuiCol_SliderGrab] = v4(v.widgets.idle.text.color);
  c[ImGuiCol_SliderGrabActive] = v4(v.widgets.pressed.text.color);
  c[ImGuiCol_TextSelectedBg] = v4(v.selection_fill);
  // The track takes the deep background, while the handle goes through the idle, hovered and
  // pressed fills as a button does. The opacities in ScrollStyle are not used here.
  c[ImGuiCol_ScrollbarBg] = v4(v.deep_background);
  c[ImGuiCol_ScrollbarGrab] = v4(v.widgets.idle.fill);
  c[ImGuiCol_ScrollbarGrabHovered] = v4(v.widgets.hovered.fill);
  c[ImGuiCol_ScrollbarGrabActive] = v4(v.widgets.pressed.fill);
  c[ImGuiCol_Separator] = v4(v.widgets.non_interactive.outline.color);
  c[ImGuiCol_NavHighlight] = v4(v.selection_outline.color);
}

}  // namespace orvane::ui::gui

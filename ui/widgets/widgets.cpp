/*
 * Draws the shared widgets: captions, pills, headings, buttons, progress bars and setting rows.
 * Most follow one path: lay the text out to learn its size, allocate a rectangle, paint with
 * colours that depend on the response, then record the widget by role and name. Width and colour
 * rules sit in functions that paint nothing, such as button_width, button_colors and
 * indeterminate_segments, and the drawing code calls them. Hover and click results go back to the
 * caller in the response.
 */
#include "ui/widgets/widgets.h"

#include <algorithm>
#include <cmath>

#include "ui/gui/paint.h"
#include "ui/theme/theme.h"

namespace orvane::ui::widgets {

namespace {

namespace fam = theme::families;

const theme::Palette& palette(const Ui& ui) { return theme::active_palette(ui.ctx()); }

Galley bold11(gui::Context& ctx, std::string_view text, Color color, const gui::TextOptions& options = {}) {
  return gui::layout_text(ctx, text, gui::TextFormat{{std::string(fam::mono_bold), theme::TYPE.caption}, color, 1.32f}, options);
}

// One row at most `width` wide, cut anywhere and ending in "…" when the text is longer.
gui::TextOptions one_row(float width) {
  gui::TextOptions o;
  // A negative width, as when padding exceeds the room, becomes zero.
  o.wrap_width = std::max(0.0f, width);
  o.max_rows = 1;
  o.break_anywhere = true;
  return o;
}

// Paints a galley at the left edge of its area, centred vertically.
void paint_left_centred(Ui& ui, const gui::Rect& r, const Galley& g) {
  gui::paint_galley(ui.painter(), ImVec2(r.min.x, r.center().y - g.size.y * 0.5f), g);
}

// The colour given here is used at painting time, so a text can be laid out before its final
// colour is known.
void paint_centred(Ui& ui, const gui::Rect& r, const Galley& g, Color color) {
  gui::paint_galley(ui.painter(), ImVec2(r.center().x - g.size.x * 0.5f, r.center().y - g.size.y * 0.5f), g, color);
}

Color halved(Color c) { return c.scaled(0.5f); }

}  // namespace

Galley layout_text(gui::Context& ctx, std::string_view text, float size, std::string_view family, float tracking,
                   Color color) {
  return gui::layout_text(ctx, text, gui::TextFormat{{std::string(family), size}, color, tracking});
}

Galley caption_text(gui::Context& ctx, std::string_view text, Color color) {
  return layout_text(ctx, text, theme::TYPE.caption, fam::mono, theme::TYPE.caption_tracking, color);
}

// Senses hover only, so the response is of use for position and tooltips, not for clicks.
Response text_button(Ui& ui, std::string_view text, Color color) {
  const Galley g = caption_text(ui.ctx(), text, color);
  Response r = ui.allocate(g.size, gui::Sense::Hover);
  paint_left_centred(ui, r.rect, g);
  ui.ctx().record(gui::Role::Label, g.text, r.rect, ui.enabled());
  return r;
}

Response mono_text(Ui& ui, std::string_view text, Color color, float max_width) {
  // The narrower of the room left and the caller's limit decides where the text is cut. The record
  // below takes the galley's text, while the tooltip shows the full one.
  const Galley g = gui::layout_text(ui.ctx(), text, gui::TextFormat{{fam::mono, theme::TYPE.caption}, color, theme::TYPE.caption_tracking},
                                    one_row(std::min(ui.available_size().x, max_width)));
  Response r = ui.allocate(g.size, gui::Sense::Hover);
  paint_left_centred(ui, r.rect, g);
  ui.ctx().record(gui::Role::Label, g.text, r.rect, ui.enabled());
  if (g.elided && r.hovered) ui.ctx().show_tooltip(std::string(text));
  return r;
}

float button_width(float label_width, float min_width) {
  const float natural = label_width + theme::METRICS.button_padding;
  // The explicit test makes a NaN label width give the minimum without relying on the argument
  // order of std::max, whose comparisons with NaN are all false. With a padding of 32, a label of
  // 60 and a minimum of 80 give 92; a minimum of 100 gives 100.
  return std::isnan(natural) ? min_width : std::max(min_width, natural);
}

float mono_bold_text(gui::Context& ctx, std::string_view text, float min_width) {
  // Uses the same font and width rule as primary_button, so callers can plan a row before drawing
  // it. White is arbitrary, since only the size is read.
  return button_width(bold11(ctx, text, Color::white()).size.x, min_width);
}

std::vector<gui::TextSection> display_text(std::string_view text, float size, Color color) {
  // Letter spacing tightens in proportion to the size: at 40 points it is -0.8.
  return {gui::TextSection{std::string(text), gui::TextFormat{{fam::display, size}, color, -0.02f * size}}};
}

Response status_pill(Ui& ui, std::string_view text, Color color, float max_width) {
  const theme::Palette& p = palette(ui);
  // The 12 points are the pill's side padding, 6 each side, added back when the space is
  // allocated. A limit of 100 leaves 88 for the text, and an infinite limit stays infinite, so
  // nothing is cut.
  const Galley g =
      gui::layout_text(ui.ctx(), text, gui::TextFormat{{std::string(fam::mono), theme::TYPE.pill}, color, 1.0f}, one_row(max_width - 12));
  Response r = ui.allocate(ImVec2(g.size.x + 12, 20), gui::Sense::Hover);
  gui::paint_rect(ui.painter(), r.rect, p.surface);
  gui::paint_outline_inside(ui.painter(), r.rect, gui::Stroke{1, p.border});
  paint_centred(ui, r.rect, g, color);
  ui.ctx().record(gui::Role::Label, std::string(text), r.rect, ui.enabled());
  if (g.elided && r.hovered) ui.ctx().show_tooltip(std::string(text));
  return r;
}

Response numbered_heading(Ui& ui, std::string_view number, std::string_view title) {
  const theme::Palette& p = palette(ui);
  Response row;
  const gui::Rect used = ui.child(gui::Layout::left_to_right(), [&](Ui& r) {
    // The separator text carries its own spaces, so item spacing would widen the gaps.
    r.set_item_spacing(ImVec2(0, 0));
    text_button(r, number, p.text_faint);
    text_button(r, " / ", p.text_faint);
    text_button(r, title, p.text_muted);
  }, ImVec2(ui.available_size().x, ui.style().spacing.interact_min_height));
  // The three texts respond separately; this gives the caller one hover response for the whole
  // row.
  row = ui.interact(used, 0, gui::Sense::Hover);
  return row;
}

ButtonColors button_colors(const theme::Palette& p, ButtonStyle style, bool hovered, bool enabled) {
  // Hover changes the look only while the button is enabled, so a disabled one stays still under
  // the pointer.
  const float f = hovered && enabled ? 0.8f : 1.0f;
  ButtonColors c;
  switch (style) {
    case ButtonStyle::Primary: c = {p.inverse_fill.scaled(f), std::nullopt, p.inverse_text}; break;
    case ButtonStyle::Secondary:
      // Secondary has no fill of its own to dim, so hovering swaps it to the inverted colours and
      // drops the outline.
      c = hovered && enabled ? ButtonColors{p.inverse_fill, std::nullopt, p.inverse_text}
                             : ButtonColors{p.background, p.border_strong, p.text};
      break;
    case ButtonStyle::Danger: c = {p.error.scaled(f), std::nullopt, Color::white()}; break;
  }
  if (!enabled) {
    c.fill = halved(c.fill);
    if (c.outline) c.outline = halved(*c.outline);
    // The label's channels are halved by integer division and its alpha is set to 128 whatever it
    // was: opaque white becomes 127, 127, 127, 128.
    c.label = Color{static_cast<std::uint8_t>(c.label.r / 2), static_cast<std::uint8_t>(c.label.g / 2),
                    static_cast<std::uint8_t>(c.label.b / 2), 128};
  }
  return c;
}

Response primary_button(Ui& ui, std::string_view label, ButtonStyle style, float min_width, float max_width) {
  gui::Context& ctx = ui.ctx();
  Galley g = bold11(ctx, label, Color::white());
  // The minimum is applied last and so wins over a smaller maximum. With a padding of 32, a label
  // of 100 and a maximum of 90, the natural 132 is cut to 90 and the label is laid out again in
  // 58. If the minimum were 120, the width would be 120 and the label would get 88.
  const float width = std::max(min_width, std::min(button_width(g.size.x, min_width), max_width));
  if (g.size.x + theme::METRICS.button_padding > width)
    g = bold11(ctx, label, Color::white(), one_row(width - theme::METRICS.button_padding));
  Response r = ui.allocate(ImVec2(width, theme::METRICS.row_height), gui::Sense::Click, ui.make_id("button", label));
  // Colours can be chosen only now, because the hover state comes from allocate; that is why the
  // label was laid out in white and is recoloured when painted.
  const ButtonColors c = button_colors(palette(ui), style, r.hovered, r.enabled);
  gui::paint_rect(ui.painter(), r.rect, c.fill);
  if (c.outline) gui::paint_outline_inside(ui.painter(), r.rect, gui::Stroke{1, *c.outline});
  paint_centred(ui, r.rect, g, c.label);
  ctx.record(gui::Role::Button, std::string(label), r.rect, r.enabled);
  if (r.enabled && r.hovered) ctx.set_cursor(gui::CursorIcon::PointingHand);
  if (g.elided && r.hovered) ctx.show_tooltip(std::string(label));
  return r;
}

Response icon_button(Ui& ui, IconGlyph glyph, std::string_view hover_text) {
  const theme::Palette& p = palette(ui);
  // The hover text serves as tooltip, recorded name and source of the id, so buttons side by side
  // need different texts.
  Response r = ui.allocate(ImVec2(theme::METRICS.icon_button, theme::METRICS.icon_button), gui::Sense::Click,
                           ui.make_id("icon", hover_text));
  ImDrawList* dl = ui.painter();
  Color ink = p.text_muted;
  if (r.hovered) {
    gui::paint_rect(dl, r.rect, p.inverse_fill);
    ink = p.inverse_text;
  } else {
    gui::paint_outline_inside(dl, r.rect, gui::Stroke{1, p.border});
  }
  const ImVec2 c = r.rect.center();
  // Only the glyph depends on having a draw list; the record, tooltip and response below happen
  // either way.
  if (dl) {
    if (glyph == IconGlyph::Pause) {
      // Two bars 2.5 wide and 10 high, with a gap of 3.5 between them.
      for (float x : {c.x - 3, c.x + 3})
        gui::paint_rect(dl, gui::Rect{ImVec2(x - 1.25f, c.y - 5), ImVec2(x + 1.25f, c.y + 5)}, ink);
    } else {
      gui::paint_line(dl, ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f), gui::Stroke{1.5f, ink});
      gui::paint_line(dl, ImVec2(c.x - 4.5f, c.y + 4.5f), ImVec2(c.x + 4.5f, c.y - 4.5f), gui::Stroke{1.5f, ink});
    }
  }
  ui.ctx().record(gui::Role::Button, std::string(hover_text), r.rect, r.enabled);
  if (r.hovered) {
    ui.ctx().show_tooltip(std::string(hover_text));
    ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
  }
  return r;
}

Response link_button(Ui& ui, std::string_view label, std::string_view url) {
  const theme::Palette& p = palette(ui);
  // The arrow is part of the text, so it counts in the measured width and in the recorded name.
  const std::string text = std::string(label) + " \u2197";
  const Galley g = caption_text(ui.ctx(), text, p.text_muted);
  Response r = ui.allocate(g.size, gui::Sense::Click, ui.make_id("link", url));
  gui::paint_galley(ui.painter(), r.rect.min, g, r.hovered ? p.text_strong : p.text_muted);
  ui.ctx().record(gui::Role::Link, text, r.rect, r.enabled, std::string(url));
  if (r.hovered) {
    ui.ctx().set_cursor(gui::CursorIcon::PointingHand);
    ui.ctx().show_tooltip(std::string(url));
  }
  if (r.clicked) ui.ctx().open_url(std::string(url));
  return r;
}

std::vector<Segment> indeterminate_segments(double time, float left, float width) {
  double whole;
  // Only the fractional part is kept, so the segment starts again every 1.25 seconds.
  const float phase = static_cast<float>(std::modf(time * 0.8, &whole));
  const float start = left + phase * width, len = 0.3f * width, right = left + width;
  std::vector<Segment> out;
  // The second start is one full width to the left and supplies the part that has wrapped round.
  // With left 0, width 100 and time 1, the phase is 0.8: the first piece is 80 to 100 and the
  // second, from -20, is clipped to 0 to 10. At time 0.5 the first is 40 to 70 and the second
  // falls wholly outside, so it is dropped. A zero width yields no pieces.
  for (float s : {start, start - width}) {
    const float a = std::max(s, left), b = std::min(s + len, right);
    if (b > a) out.push_back({a, b});
  }
  return out;
}

void progress_bar(Ui& ui, std::optional<float> fraction, std::string_view caption, Color fill, float width) {
  gui::Context& ctx = ui.ctx();
  const theme::Palette& p = palette(ui);
  Response r = ui.allocate(ImVec2(width, theme::METRICS.row_height), gui::Sense::Hover);
  // The bar takes the bottom 4 points of the row; the caption is centred 9 points below the top.
  const float top = r.rect.max.y - 4, bottom = r.rect.max.y, left = r.rect.min.x;
  ImDrawList* dl = ui.painter();
  gui::paint_rect(dl, gui::Rect{ImVec2(left, top), ImVec2(r.rect.max.x, bottom)}, p.border);
  if (fraction) {
    // NaN is replaced first because std::clamp would let it through. Values outside the range are
    // pinned, so 1.5 fills the bar.
    const float f = std::clamp(std::isnan(*fraction) ? 0.0f : *fraction, 0.0f, 1.0f);
    if (f > 0) gui::paint_rect(dl, gui::Rect{ImVec2(left, top), ImVec2(left + f * width, bottom)}, fill);
  } else {
    for (const Segment& s : indeterminate_segments(ctx.time(), left, width))
      gui::paint_rect(dl, gui::Rect{ImVec2(s.x0, top), ImVec2(s.x1, bottom)}, fill);
    // Nothing else here would trigger the next frame, so without this request the moving segment
    // could stand still.
    ctx.request_repaint(0);
  }
  // A caption longer than the bar ends in "…" instead of running under the buttons beside it.
  gui::TextOptions fit;
  fit.wrap_width = std::max(0.0f, width);
  fit.max_rows = 1;
  fit.break_anywhere = true;
  const Galley g = gui::layout_text(ctx, caption, gui::TextFormat{{fam::medium, theme::TYPE.small}, p.text_muted, 0}, fit);
  gui::paint_galley(dl, ImVec2(left, r.rect.min.y + 9 - g.size.y * 0.5f), g);
  if (g.elided && r.hovered) ctx.show_tooltip(std::string(caption));
  // The last value is a hash of the caption, so it changes with the caption, and bars with equal
  // captions share it.
  ctx.record(gui::Role::ProgressIndicator, std::string(caption), r.rect, r.enabled,
             std::to_string(gui::make_id(0, "progress", caption)));
}

void setting_row(Ui& ui, std::string_view label, float control_width, const std::function<void(Ui&)>& add_control) {
  gui::Context& ctx = ui.ctx();
  const gui::TextFormat body{ui.style().text_style(gui::TextStyle::Body), ui.style().visuals.text_override, 0};
  const float label_width = gui::text_width(ctx, label, body);
  // When label, gap and control do not fit side by side, the label wraps above and the control
  // goes below. For example, 120 + 8 + 200 = 328 does not fit in 300.
  if (control_width + label_width + ui.item_spacing().x > ui.available_size().x) {
    gui::TextOptions o;
    o.wrap_width = ui.available_size().x;
    ui.label(gui::layout_text(ctx, label, body, o));
    add_control(ui);
    return;
  }
  const bool rtl = ui.layout().prefers_right_to_left();
  ui.child(rtl ? gui::Layout::right_to_left() : gui::Layout::left_to_right(), [&](Ui& row) {
    row.label(gui::layout_text(ctx, label, body));
    // The inner layout runs against the row's direction, which pushes the control to the far edge
    // while the label stays at the near one.
    row.child(rtl ? gui::Layout::left_to_right() : gui::Layout::right_to_left(), add_control);
  }, ImVec2(ui.available_size().x, ui.style().spacing.interact_min_height));
}

Color setting_hint_color(bool dark) { return dark ? Color{145, 145, 143, 153} : Color{10, 10, 12, 158}; }

void setting_hint(Ui& ui, std::string_view text) {
  gui::TextOptions o;
  o.wrap_width = ui.available_size().x;
  // Keeps the body family but fixes the size at 12, whatever size the body style has.
  const gui::FontChoice font{ui.style().text_style(gui::TextStyle::Body).family, 12};
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{font, setting_hint_color(ui.ctx().effective_dark()), 0}, o));
}

bool clickable_area(Ui& ui, std::string_view text, bool enabled) {
  // Declared outside the lambda so that the button's response is still there for the checks below.
  Response inner;
  const gui::Rect used = ui.child(gui::Layout::left_to_right(), [&](Ui& scope) {
    scope.set_enabled(enabled);
    inner = primary_button(scope, text, ButtonStyle::Secondary, 0);
  });
  // The scope senses clicks under the button; a click on either counts.
  const Response scope = ui.ctx().interact(used, ui.clip_rect(), ui.make_id("clickable", text), gui::Sense::Hover,
                                           ui.enabled());
  // Tested before either kind of click, so a disabled area or a disabled parent reports nothing.
  if (!enabled || !ui.enabled()) return false;
  if (inner.clicked) return true;
  // The scope senses hover only, so a click beside the button is recognised from the pointer's
  // position together with the context's completed click.
  return scope.contains_pointer && ui.ctx().click_completed();
}

}  // namespace orvane::ui::widgets

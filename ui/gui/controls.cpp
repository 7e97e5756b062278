/*
 * Builds the interactive controls on top of Ui and Context: check box, popup menu with its rows,
 * combo box, one-line text field and spinner. A control takes its place in the layout, gets a
 * Response for it, changes the caller's value, paints if there is a painter and records itself for
 * the tests. What has to outlive a frame, such as a menu's last rectangle or a field's editor, is
 * kept in the Context's state under ids derived from the control's own. A combo opens its popup by
 * id, popup_menu then shows it and runs the body, and a clicked menu_item closes it again. Popups
 * and focus end unless they are kept alive in each frame, so an open menu or a focused field must
 * be called every frame.
 */
#include "ui/gui/controls.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

#include "native/core/utf8.h"
#include "ui/gui/paint.h"
#include "ui/gui/text.h"
#include "ui/gui/text_edit.h"

namespace orvane::ui::gui {

namespace {

TextFormat body_format(const Ui& ui, Color color) {
  return TextFormat{ui.style().text_style(TextStyle::Body), color, 0};
}

// The first match wins: disabled beats everything, and an open popup beats press and hover, so the
// control keeps its open look while the pointer is on it.
const WidgetLook& look_of(const Ui& ui, const Response& r, bool open = false) {
  const WidgetLooks& w = ui.style().visuals.widgets;
  if (!ui.enabled()) return w.non_interactive;
  if (open) return w.open;
  if (r.pressed) return w.pressed;
  if (r.hovered) return w.hovered;
  return w.idle;
}

void pointing_hand_when_hovered(Ui& ui, const Response& r) {
  if (r.hovered && r.enabled) ui.ctx().set_cursor(CursorIcon::PointingHand);
}

// A downward chevron centred at c.
void paint_chevron(ImDrawList* dl, ImVec2 c, const Stroke& s) {
  paint_line(dl, ImVec2(c.x - 4, c.y - 2), ImVec2(c.x, c.y + 2), s);
  paint_line(dl, ImVec2(c.x, c.y + 2), ImVec2(c.x + 4, c.y - 2), s);
}

}  // namespace

// Returns true only in the frame whose click flipped `checked`. Without an `id` the label is the
// id source, so boxes with equal labels in one scope need ids of their own.
bool checkbox(Ui& ui, std::string_view label, bool& checked, std::string_view id) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const Color text = ui.enabled() ? st.visuals.text_override : st.visuals.widgets.non_interactive.text.color;
  const float box = 16;
  const float gap = st.spacing.icon_spacing + 2;
  // A label longer than the space left wraps instead of running past its container.
  TextOptions wrap;
  // Never below 1, even where the container is narrower than the box and the gap. With 200 points
  // available and a gap of 6 the label wraps at 178.
  wrap.wrap_width = std::max(1.0f, ui.available_size().x - box - gap);
  const Galley g = layout_text(ctx, label, body_format(ui, text), wrap);
  // An empty label takes no gap, leaving a bare 16 by 16 box; a wrapped label makes the row taller
  // than the box.
  const ImVec2 size(box + (g.text.empty() ? 0 : gap + g.size.x), std::max(box, g.size.y));
  const ImGuiID gid = ui.make_id(id.empty() ? label : id, "#checkbox");
  const Response r = ui.allocate(size, Sense::Click, gid);
  pointing_hand_when_hovered(ui, r);
  bool changed = false;
  // Flipped before painting, so the new state already shows in this frame.
  if (r.clicked) checked = !checked, changed = true;
  const WidgetLook& look = look_of(ui, r);
  // Centred on the whole row: beside a label 40 points high the box starts 12 points below the
  // top.
  const Rect b = Rect::from_min_size(ImVec2(r.rect.min.x, r.rect.center().y - box / 2), ImVec2(box, box));
  if (ImDrawList* dl = ui.painter()) {
    if (checked) {
      paint_rect(dl, b, ui.enabled() ? st.visuals.selection_fill : look.weak_fill, look.rounding);
      const Stroke mark{2, ui.enabled() ? st.visuals.selection_outline.color : look.text.color};
      paint_line(dl, ImVec2(b.min.x + 3.5f, b.min.y + 8.5f), ImVec2(b.min.x + 6.5f, b.min.y + 11.5f), mark);
      paint_line(dl, ImVec2(b.min.x + 6.5f, b.min.y + 11.5f), ImVec2(b.min.x + 12.5f, b.min.y + 4.5f), mark);
    } else {
      paint_rect(dl, b, look.weak_fill, look.rounding);
    }
    // A look without an outline still gets a thin edge made from its text colour, so an unchecked
    // box can be seen.
    paint_outline_inside(dl, b, look.outline.width > 0 ? look.outline : Stroke{1, look.text.color.scaled(0.5f)},
                         look.rounding);
    if (!g.text.empty()) paint_galley(dl, ImVec2(b.max.x + gap, r.rect.center().y - g.size.y / 2), g);
  }
  ctx.record(Role::Checkbox, std::string(label), r.rect, ui.enabled(), std::string(id), checked);
  return changed;
}

// Returns true if the menu was shown in this frame, even when a row closed it meanwhile; false if
// it was not open or Escape or a press outside has just closed it. The size is known only after
// the body ran, so placement, shadow and the outside test use the rectangle stored by the previous
// showing.
bool popup_menu(Ui& ui, ImGuiID id, const Rect& anchor, float min_width, const std::function<void(Ui&)>& body) {
  Context& ctx = ui.ctx();
  if (!ctx.popup_open(id)) return false;
  ctx.keep_popup();
  const Style& st = ui.style();
  const std::string name = fmt::format("popup-{:08x}", id);
  const ImGuiID rect_id = make_id(id, "#popup-rect");
  // A copy, since the stored value is overwritten below. It is empty before the first showing and
  // is not cleared on closing, so a reopened menu starts with the size it had last time.
  const Rect last = ctx.state<Rect>(rect_id, Rect{});
  // Consumed, so that the same Escape does not also act on something drawn later in the frame.
  if (ctx.consume_key(Key::Escape)) {
    ctx.close_popup();
    return false;
  }
  // A press on the anchor does not count as outside. If it closed the menu here, the click
  // completed on release would find it closed and open it again, and a combo could not be shut by
  // clicking it.
  if (ctx.primary_pressed() && !last.contains(ctx.press_position()) && !anchor.contains(ctx.press_position())) {
    ctx.close_popup();
    return false;
  }
  AreaOptions o;
  o.layer = Context::Layer::Tooltip;
  o.position = ImVec2(anchor.min.x, anchor.max.y + 2);
  o.width = std::max(min_width, anchor.width());
  // Kept on the screen: moved left from the right edge, and above the anchor when it would
  // run past the bottom (by last frame's height); a menu that fits neither above nor below
  // ends at the bottom edge, over its anchor, so that every item can still be reached.
  const Rect screen = ctx.screen_rect();
  // On a screen from 0 to 1120 a menu 200 wide at x 1000 moves to 920; one wider than the screen
  // starts at its left edge.
  if (o.position.x + o.width > screen.max.x) o.position.x = std::max(screen.min.x, screen.max.x - o.width);
  // Without a known height the menu simply opens below. Example on a screen from 0 to 760 with the
  // anchor at y 700 to 728: a height of 120 would end at 850, so the menu goes above, to 578. A
  // height of 750 does not fit above either and starts at 10.
  if (last.height() > 0 && o.position.y + last.height() > screen.max.y) {
    if (anchor.min.y - 2 - last.height() >= screen.min.y) {
      o.position.y = anchor.min.y - 2 - last.height();
    } else {
      o.position.y = std::max(screen.min.y, screen.max.y - last.height());
    }
  }
  Frame f;
  f.fill = st.visuals.window_fill;
  f.outline = st.visuals.window_outline;
  f.rounding = st.visuals.menu_rounding;
  f.margin_left = f.margin_right = f.margin_top = f.margin_bottom = st.spacing.menu_margin;
  const Rect r = area(ctx, name, o, [&](Ui& inner) {
    // Last frame's rectangle casts the shadow, which reaches past the area.
    if (!last.empty()) paint_shadow_unclipped(inner.painter(), last, st.visuals.popup_shadow, f.rounding);
    // No vertical gap between rows, so the pointer passes from one straight to the next.
    inner.set_item_spacing(ImVec2(inner.item_spacing().x, 0));
    framed(inner, f, body);
  });
  ctx.state<Rect>(rect_id) = r;
  ctx.record(Role::Menu, name, r, true, name);
  return true;
}

// Returns true in the frame of the click, after closing whichever popup is open; the rows after it
// are still drawn in that frame. The label is also the id source, so rows of one menu need
// different labels.
bool menu_item(Ui& ui, std::string_view label, bool selected, bool enabled) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  // Only the `enabled` argument decides the row's state. The Ui is left switched on afterwards.
  ui.set_enabled(true);
  const Galley g = layout_text(ctx, label, body_format(ui, st.visuals.text_override));
  // Text 18 high with a padding of 4 gives a row of 34; shorter text still gets 28.
  const float h = std::max(g.size.y + 2 * st.spacing.button_padding_y + 8, 28.0f);
  const Rect row = ui.allocate_space(ImVec2(ui.available_size().x, h));
  // Space and interaction are requested separately so that this row's own `enabled` can be passed
  // on.
  const Response r = ctx.interact(row, ui.clip_rect(), ui.make_id(label, "#menu-item"), Sense::Click, enabled);
  pointing_hand_when_hovered(ui, r);
  const WidgetLooks& w = st.visuals.widgets;
  // Hover wins over selection, so the selected row also reacts to the pointer.
  const WidgetLook& look = !enabled ? w.non_interactive : r.hovered ? w.hovered : selected ? w.open : w.idle;
  if (ImDrawList* dl = ui.painter()) {
    if (r.hovered || selected) paint_rect(dl, row, look.fill, look.rounding);
    const Color text = !enabled ? w.non_interactive.text.color : (r.hovered || selected) ? look.text.color
                                                                                          : st.visuals.text_override;
    paint_galley(dl, ImVec2(row.min.x + 8, row.center().y - g.size.y / 2), g, text);
  }
  ctx.record(Role::MenuItem, std::string(label), row, enabled, {}, selected);
  if (r.clicked) {
    ctx.close_popup();
    return true;
  }
  return false;
}

// Returns true only when a row other than the current one was picked, with `selected` already
// updated. `closed_text` replaces what the closed box shows and is recorded, not the rows of the
// list.
bool combo(Ui& ui, std::string_view id, float width, std::span<const std::string> items, std::size_t& selected,
           std::optional<std::string_view> closed_text) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const ImGuiID gid = ui.make_id(id, "#combo");
  const ImGuiID popup = make_id(gid, "#list");
  const float h = st.spacing.interact_min_height;
  const Response r = ui.allocate(ImVec2(width, h), Sense::Click, gid);
  pointing_hand_when_hovered(ui, r);
  // The second click on the box closes the list here, because popup_menu ignores presses on its
  // anchor.
  if (r.clicked) {
    if (ctx.popup_open(popup)) ctx.close_popup();
    else ctx.open_popup(popup);
  }
  // Read after the toggle, so the open look appears in the frame of the click.
  const bool open = ctx.popup_open(popup);
  const WidgetLook& look = look_of(ui, r, open);
  // A `selected` past the end shows nothing instead of indexing out of range. The text is taken
  // before the list runs, so a new choice reaches the closed box in the next frame.
  const std::string shown = closed_text ? std::string(*closed_text)
                            : selected < items.size() ? items[selected]
                                                      : std::string();
  if (ImDrawList* dl = ui.painter()) {
    paint_rect(dl, r.rect, look.weak_fill.a ? look.weak_fill : look.fill, look.rounding);
    paint_outline_inside(dl, r.rect, look.outline.width > 0 ? look.outline : Stroke{1, look.text.color.scaled(0.4f)},
                         look.rounding);
    TextOptions opts;
    // The 36 points are 10 of left margin and 26 for the chevron: at width 200 the text ends by
    // 174 and the chevron begins at 180.
    opts.wrap_width = std::max(1.0f, width - 36);
    opts.max_rows = 1;
    const Galley g = layout_text(ctx, shown, body_format(ui, look.text.color), opts);
    {
      ClipScope clip(dl, r.rect.shrink(1));
      paint_galley(dl, ImVec2(r.rect.min.x + 10, r.rect.center().y - g.size.y / 2), g);
    }
    paint_chevron(dl, ImVec2(r.rect.max.x - 16, r.rect.center().y), Stroke{1.5f, look.text.color});
  }
  ctx.record(Role::ComboBox, shown, r.rect, ui.enabled(), std::string(id));
  bool changed = false;
  popup_menu(ui, popup, r.rect, width, [&](Ui& list) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Picking the row that is already selected closes the list without reporting a change.
      if (menu_item(list, items[i], i == selected) && i != selected) selected = i, changed = true;
    }
  });
  return changed;
}

namespace {

// What a text field keeps between frames.
struct FieldMemory {
  TextEditor editor;
  std::string seen;          // the text as the field last saw it
  float scroll = 0;          // points of the text scrolled out on the left
  CompositionEvent composing;  // the input method's text in progress, shown at the caret
};

// The keys a focused field takes for itself; nothing after it in the frame sees them.
bool field_key(const KeyPress& k) {
  // Combinations with Alt or Command stay in the input for others.
  if (k.alt || k.command) return false;
  switch (k.key) {
    case Key::Left:
    case Key::Right: return true;
    case Key::Up:
    case Key::Down:
    case Key::Home:
    case Key::End:
    case Key::Delete:
    case Key::Backspace:
    case Key::Enter:
    // With Ctrl these are left alone, while Left and Right accept it because edit_key turns it
    // into movement by words.
    case Key::Escape: return !k.ctrl;
    case Key::A:
    case Key::C:
    case Key::V:
    case Key::X:
    case Key::Y: return k.ctrl && !k.shift;
    case Key::Z: return k.ctrl;  // with Shift: redo
    default: return false;
  }
}

// Expects keys that field_key accepted: Z and Y are not checked for Ctrl here. None means that
// text_field handles the key itself, as it does Enter, Escape and the clipboard keys.
std::optional<EditKey> edit_key(const KeyPress& k) {
  switch (k.key) {
    case Key::Left: return k.ctrl ? EditKey::WordLeft : EditKey::Left;
    case Key::Right: return k.ctrl ? EditKey::WordRight : EditKey::Right;
    case Key::Up: return EditKey::Up;
    case Key::Down: return EditKey::Down;
    case Key::Home: return EditKey::Home;
    case Key::End: return EditKey::End;
    case Key::Delete: return EditKey::Delete;
    case Key::Backspace: return EditKey::Backspace;
    case Key::Z: return k.shift ? EditKey::Redo : EditKey::Undo;
    case Key::Y: return EditKey::Redo;
    default: return std::nullopt;
  }
}

// The code points of a text, as the input method counts them, to bytes.
std::size_t byte_of_code_point(std::string_view text, int index) {
  // Stops at the end of the text: in "aé", which is 1 + 2 bytes, index 1 gives 1, index 2 gives 3
  // and so does index 5. A negative index gives 0.
  std::size_t at = 0;
  for (int i = 0; i < index && at < text.size(); ++i) at += decode_utf8_step(text, at).length;
  return at;
}

std::size_t code_point_count(std::string_view text) {
  std::size_t n = 0;
  // Needs a decoded length of at least 1 for any bytes, malformed ones included, or the loop would
  // not end.
  for (std::size_t at = 0; at < text.size(); ++n) at += decode_utf8_step(text, at).length;
  return n;
}

}  // namespace

// The caller's string is the master copy and the remembered editor works on its own. The order
// matters: settle the focus, take over outside changes, apply pointer and typing, write edits
// back, enforce max_bytes, and only then lay out, scroll and paint, so that the frame shows the
// result of its own input.
TextFieldResult text_field(Ui& ui, std::string_view id, std::string& text, const TextFieldOptions& options) {
  Context& ctx = ui.ctx();
  const Style& st = ui.style();
  const ImGuiID gid = ui.make_id(id, "#text-field");
  TextFieldResult out;
  const float h = st.spacing.interact_min_height;
  out.response = ui.allocate(ImVec2(options.width, h), Sense::Click, gid);
  const Response& r = out.response;
  if (r.hovered && r.enabled) ctx.set_cursor(CursorIcon::Text);
  if (!ui.enabled() && ctx.focused() == gid) ctx.set_focus(0);
  // Focus comes with the press rather than the release, so the caret can be placed in the same
  // frame. A press elsewhere drops it, judged by where the button went down.
  if (r.clicked || (r.pressed && ui.enabled())) ctx.set_focus(gid);
  else if (ctx.focused() == gid && ctx.primary_pressed() && !r.rect.contains(ctx.press_position())) ctx.set_focus(0);

  const WidgetLooks& w = st.visuals.widgets;
  const Color text_colour = ui.enabled() ? st.visuals.text_override : w.non_interactive.text.color;
  const TextFormat format = body_format(ui, text_colour);
  // Inner margins of 10 points left and right; the text scrolls inside them.
  const Rect inner{ImVec2(r.rect.min.x + 10, r.rect.min.y), ImVec2(r.rect.max.x - 10, r.rect.max.y)};
  // The reference stays valid while other state is added, because std::map does not move its
  // elements. An id must always be used with the same type, since state() dereferences the result
  // of any_cast.
  FieldMemory& memory = ctx.state<FieldMemory>(make_id(gid, "#edit"));
  TextEditor& editor = memory.editor;
  // The field's own edits are stored in `seen` at the end of the frame, so they do not cause a
  // reset here.
  if (text != memory.seen) {  // changed from outside (a picked folder, "Use default")
    editor.reset(text);
    memory.seen = text;
  }
  // The function refers to locals of this call, so it has to be removed before returning; an early
  // return added below must do that too.
  editor.set_layout([&](std::string_view s) { return caret_stops(ctx, s, format); });
  // Uses the scroll of the previous frame, since that is the picture the pointer acted on. With
  // the inner edge at 110 and a scroll of 30, a pointer at 150 is 70 points into the text.
  const float origin = inner.min.x - memory.scroll;

  if (ctx.focused() == gid) {
    if (const auto& p = ctx.input().pointer; p && r.pressed) {
      // The frame of the press sets the caret where the button went down; later frames with the
      // button held extend the selection to the pointer.
      if (ctx.primary_pressed()) editor.click(ctx.press_position().x - origin);
      else editor.drag(p->x - origin);
    }
    if (r.double_clicked && ctx.input().pointer) editor.select_word_at(ctx.input().pointer->x - origin);
    for (const RawEvent& e : ctx.take_typing(field_key)) {
      if (ctx.focused() != gid) break;  // Escape ended the editing; the rest goes nowhere
      if (const auto* typed = std::get_if<TextEvent>(&e)) {
        // Committed text replaces the composition; left in place, it would be shown a second time
        // at the caret.
        memory.composing = {};
        out.changed |= editor.insert(typed->text, options.max_bytes);
        continue;
      }
      if (const auto* c = std::get_if<CompositionEvent>(&e)) {
        memory.composing = *c;
        continue;
      }
      const KeyPress& k = std::get<KeyPress>(e);
      // While a composition is in progress its keys belong to the input method.
      if (!memory.composing.text.empty()) continue;
      if (k.key == Key::Escape) {
        ctx.set_focus(0);
      } else if (k.key == Key::Enter) {
        out.submitted = true;
      } else if (k.key == Key::A) {
        editor.select_all();
      } else if (k.key == Key::C || k.key == Key::X) {
        // Copied before the cut removes it. Without a selection the clipboard keeps its content.
        if (editor.has_selection()) ctx.set_clipboard_text(editor.selected_text());
        if (k.key == Key::X) out.changed |= editor.cut();
      } else if (k.key == Key::V) {
        out.changed |= editor.insert(ctx.clipboard_text(), options.max_bytes);
      } else if (const auto edit = edit_key(k)) {
        // Keys that only move the caret must not report a change, so the text itself is compared.
        const std::string before = editor.text();
        editor.key(*edit, k.shift);
        out.changed |= editor.text() != before;
      }
    }
    // Only after an edit: the editor's copy may differ where the caller's bytes are not valid
    // UTF-8, and merely focusing the field must not rewrite them.
    if (out.changed) text = editor.text();
  }
  if (text.size() > options.max_bytes) {
    // Whole characters only: cut before the character that crosses the limit.
    std::size_t at = 0;
    // With a limit of 2, "aéb" is cut to "a": the second character would end at byte 3.
    while (at < text.size()) {
      const std::size_t next = at + decode_utf8_step(text, at).length;
      if (next > options.max_bytes) break;
      at = next;
    }
    text.resize(at);
    editor.reset(text);
  }
  memory.seen = text;
  // Asked again because Escape may have ended the focus during the loop. Losing it also discards
  // an unfinished composition.
  out.focused = ctx.focused() == gid;
  if (out.focused) ctx.keep_focus();
  else memory.composing = {};
  out.caret = editor.caret();
  out.selection = editor.selection();

  // What is shown: the text with the composition at the caret, or the hint while empty.
  const bool composing = out.focused && !memory.composing.text.empty();
  const std::size_t caret = editor.caret();
  std::string shown = editor.text();  // the text, but valid UTF-8 where the text is not
  // Byte offsets into `shown`. With the text "ab", the caret at 1 and "xyz" composed with its
  // cursor at 2, `shown` is "axyzb", the composition spans 1 to 4 and the caret is drawn at 3.
  std::size_t comp_from = caret, comp_to = caret, shown_caret = caret;
  if (composing) {
    const std::string& c = memory.composing.text;
    shown.insert(caret, c);
    comp_to = caret + c.size();
    shown_caret = caret + byte_of_code_point(c, std::max(0, memory.composing.cursor));
  }
  const bool hint = shown.empty();
  const Galley g = layout_text(ctx, hint ? std::string_view(options.hint) : std::string_view(shown),
                               hint ? body_format(ui, w.non_interactive.text.color.scaled(0.8f)) : format);
  // With the hint showing, the stops are those of an empty text, so the caret stands at the start
  // and not somewhere in the hint.
  const CaretStops stops = caret_stops(ctx, hint ? std::string_view() : std::string_view(shown), format);
  const auto x_at = [&](std::size_t byte) {
    // Stops are indexed by code point, not by byte, and offsets past the end use the last one. The
    // list must not be empty, or the subtraction would wrap around.
    const std::size_t i = std::min(code_point_count(std::string_view(shown).substr(0, byte)), stops.x.size() - 1);
    return stops.x[i];
  };

  // Scrolled so that the caret stays in view; an unfocused field shows its beginning.
  const float room = std::max(1.0f, inner.width() - 2);
  const float caret_x = x_at(shown_caret);
  if (!out.focused || hint || g.size.x <= room) {
    memory.scroll = 0;
  } else {
    // Moves no further than needed. With room 100 and a text 250 wide, a caret at 180 turns scroll
    // 0 into 80; when the caret then goes back to 60, the scroll becomes 60.
    memory.scroll = std::clamp(memory.scroll, caret_x - room, caret_x);
    // Leaves no empty space after the end of the text. The upper bound is positive because this
    // branch is reached only by text wider than the room, and std::clamp needs ordered bounds.
    memory.scroll = std::clamp(memory.scroll, 0.0f, g.size.x - room);
  }
  const float left = inner.min.x - memory.scroll;
  const float top = r.rect.center().y - g.size.y / 2;
  // Half a point past a whole one, so the line one point wide covers exactly one step: 143.3
  // becomes 143.5 and covers 143 to 144.
  const float caret_screen_x = std::round(left + caret_x) + 0.5f;
  const Rect caret_rect{ImVec2(caret_screen_x - 0.5f, r.rect.center().y - 8), ImVec2(caret_screen_x + 0.5f, r.rect.center().y + 8)};
  if (out.focused) ctx.set_text_input_rect(caret_rect);

  const WidgetLook& look = !ui.enabled() ? w.non_interactive : out.focused ? w.open : r.hovered ? w.hovered : w.idle;
  if (ImDrawList* dl = ui.painter()) {
    paint_rect(dl, r.rect, st.visuals.text_edit_background, look.rounding);
    const Stroke edge = out.focused ? Stroke{1, st.visuals.selection_fill}
                        : look.outline.width > 0 ? look.outline
                                                 : Stroke{1, look.text.color.scaled(0.4f)};
    paint_outline_inside(dl, r.rect, edge, look.rounding);
    ClipScope clip(dl, inner);
    paint_galley(dl, ImVec2(left, top), g);
    // Not while composing: the editor's offsets do not count the inserted composition and would
    // mark the wrong part of `shown`.
    if (out.focused && !composing && editor.has_selection()) {
      // The selection: the accent fill with the text over it in the selection's own colour.
      const auto [from, to] = editor.selection();
      const Rect sel{ImVec2(left + x_at(from), top), ImVec2(left + x_at(to), top + g.size.y)};
      paint_rect(dl, sel, st.visuals.selection_fill, 0);
      // Cut to the inner rectangle as well, so that a selection scrolled partly out of view does
      // not paint over the margins.
      ClipScope on_selection(dl, sel.intersect(inner));
      paint_galley(dl, ImVec2(left, top), g, st.visuals.selection_outline.color);
    }
    if (composing) {
      const float y = std::round(top + g.size.y) - 1.5f;
      paint_line(dl, ImVec2(left + x_at(comp_from), y), ImVec2(left + x_at(comp_to), y), Stroke{1, text_colour});
    }
    if (out.focused) {
      paint_line(dl, ImVec2(caret_screen_x, caret_rect.min.y), ImVec2(caret_screen_x, caret_rect.max.y),
                 Stroke{1, st.visuals.text_override});
    }
  }
  editor.set_layout(nullptr);  // it draws with this frame's fonts only
  // Records the real text, so an empty field is recorded as empty and not with its hint.
  ctx.record(Role::TextField, text, r.rect, ui.enabled(), std::string(id));
  return out;
}

// Draws an arc of 252 degrees turning at 4 radians per second, about 1.57 seconds per turn. The
// angle follows from the frame time alone, so nothing is remembered between frames.
void spinner(Ui& ui, float size, Color color) {
  Context& ctx = ui.ctx();
  const Response r = ui.allocate(ImVec2(size, size), Sense::Hover);
  // Keeps the stroke inside the square: size 20 gives radius 8.5, and the stroke 2 wide reaches
  // 9.5 of the 10 available.
  const float radius = size * 0.5f - 1.5f;
  const double start = std::fmod(ctx.time() * 4.0, 2 * std::numbers::pi);
  if (ImDrawList* dl = ui.painter()) {
    dl->PathArcTo(r.rect.center(), radius, static_cast<float>(start), static_cast<float>(start + std::numbers::pi * 1.4), 24);
    dl->PathStroke(color.to_imgui(), 0, 2.0f);
  }
  // Asks for the next frame at once, so the animation runs for as long as the spinner is drawn and
  // ends when it no longer is.
  ctx.request_repaint(0);
  ctx.record(Role::Spinner, {}, r.rect, ui.enabled());
}

}  // namespace orvane::ui::gui

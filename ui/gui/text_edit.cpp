/*
 * Edits one line of text by driving the stb text editor over a string of code points. Keys, pastes
 * and mouse positions become stb calls made through Impl::run, which afterwards moves the caret
 * and selection onto allowed stops and refreshes the UTF-8 copy. stb works in code-point indices,
 * while callers get byte offsets into that copy. Caret positions come from a layout callback and
 * are measured again only when needed after the text or the callback changes.
 */
#include "ui/gui/text_edit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "native/core/utf8.h"

// The stb editor is compiled here, in a namespace of its own, over our string type. This file
// stays out of unity batches: imgui_internal.h declares the editor's state for Dear ImGui's own
// character type, and a second declaration in the same batch would be skipped by its guard.

namespace orvane::ui::gui::stb {

struct EditString;

}  // namespace orvane::ui::gui::stb

// The stb header is included twice: first for its types, which the callbacks below need, then with
// the implementation switched on, once those callbacks and their macros exist.
#define STB_TEXTEDIT_CHARTYPE char32_t
#define STB_TEXTEDIT_POSITIONTYPE int
#define STB_TEXTEDIT_STRING ::orvane::ui::gui::stb::EditString
#define STB_TEXTEDIT_memmove std::memmove

namespace orvane::ui::gui::stb {
#include <imstb_textedit.h>

// Decides where word jumps and double-click selections end. An ASCII apostrophe is not a word
// character, so "don't" is two words with a separator between them.
bool is_word_char(char32_t c) {
  if (c < 0x80) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  // No-break space, the general punctuation block (spaces, dashes, quotes) and the CJK
  // space and stops separate words; every other letter of another script belongs to one.
  if (c == 0xA0 || (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x3003)) return false;
  return true;
}

// The string stb edits through the callbacks below. `x` and `stop` are derived from `chars`, so
// whatever changes `chars` has to set `stale`; `edits` grows with each stb change and tells
// callers whether a call altered the text.
struct EditString {
  std::u32string chars;
  std::vector<float> x;  // caret x before each code point, and at the end
  std::vector<bool> stop;
  bool stale = true;
  const CaretLayout* layout = nullptr;
  std::uint64_t edits = 0;

  std::string utf8() const {
    std::string out;
    for (char32_t c : chars) append_utf8(out, c);
    return out;
  }
  // Call before reading `x` or `stop`. Without a layout, or when its answer does not have one
  // entry per code point plus the end, each character counts as one unit wide: "abc" gets 0, 1, 2,
  // 3. The size check keeps later indexing in range.
  void ensure() {
    if (!stale) return;
    stale = false;
    const std::size_t n = chars.size();
    if (layout && *layout) {
      CaretStops s = (*layout)(utf8());
      if (s.x.size() == n + 1 && s.stop.size() == n + 1) {
        x = std::move(s.x);
        stop = std::move(s.stop);
        return;
      }
    }
    x.resize(n + 1);
    for (std::size_t i = 0; i <= n; ++i) x[i] = static_cast<float>(i);
    stop.assign(n + 1, true);
  }
  int length() const { return static_cast<int>(chars.size()); }
};

int string_length(const EditString* s) { return s->length(); }

// Reports everything from `n` to the end as a single row of height 1, so stb never finds a second
// line.
void layout_row(StbTexteditRow* r, EditString* s, int n) {
  s->ensure();
  r->x0 = s->x[static_cast<std::size_t>(n)];
  r->x1 = s->x.back();
  r->baseline_y_delta = 1;
  r->ymin = 0;
  r->ymax = 1;
  r->num_chars = s->length() - n;
}

// `n` is the start of the row and `i` the index in it. A mark has the same x as the character
// after its cluster, so its width is 0 and the letter before it has the whole width.
float char_width(EditString* s, int n, int i) {
  s->ensure();
  const auto at = static_cast<std::size_t>(n + i);
  return s->x[at + 1] - s->x[at];
}

void delete_chars(EditString* s, int at, int n) {
  s->chars.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
  s->stale = true;
  ++s->edits;
}

// The 1 tells stb that the insertion succeeded. Nothing is refused here: the byte limit is applied
// before, in TextEditor::insert.
int insert_chars(EditString* s, int at, const char32_t* text, int n) {
  s->chars.insert(static_cast<std::size_t>(at), text, static_cast<std::size_t>(n));
  s->stale = true;
  ++s->edits;
  return 1;
}

}  // namespace orvane::ui::gui::stb

#define STB_TEXTEDIT_STRINGLEN(s) string_length(s)
#define STB_TEXTEDIT_LAYOUTROW(r, s, n) layout_row(r, s, n)
#define STB_TEXTEDIT_GETWIDTH(s, n, i) char_width(s, n, i)
#define STB_TEXTEDIT_KEYTOTEXT(k) -1  // text comes through paste, never as a key
#define STB_TEXTEDIT_GETCHAR(s, i) ((s)->chars[static_cast<std::size_t>(i)])
#define STB_TEXTEDIT_NEWLINE U'\n'
// stb's word jumps look for spaces; counting every non-word character as one makes them stop at
// punctuation too.
#define STB_TEXTEDIT_IS_SPACE(c) (!is_word_char(c))
#define STB_TEXTEDIT_DELETECHARS(s, i, n) delete_chars(s, i, n)
#define STB_TEXTEDIT_INSERTCHARS(s, i, c, n) insert_chars(s, i, c, n)
// A bit that none of the key codes below uses, so it can be combined with any of them and still be
// told apart.
#define STB_TEXTEDIT_K_SHIFT 0x400000
#define STB_TEXTEDIT_K_LEFT 0x10001
#define STB_TEXTEDIT_K_RIGHT 0x10002
#define STB_TEXTEDIT_K_UP 0x10003
#define STB_TEXTEDIT_K_DOWN 0x10004
#define STB_TEXTEDIT_K_PGUP 0x10005
#define STB_TEXTEDIT_K_PGDOWN 0x10006
#define STB_TEXTEDIT_K_LINESTART 0x10007
#define STB_TEXTEDIT_K_LINEEND 0x10008
#define STB_TEXTEDIT_K_TEXTSTART 0x10009
#define STB_TEXTEDIT_K_TEXTEND 0x1000A
#define STB_TEXTEDIT_K_DELETE 0x1000B
#define STB_TEXTEDIT_K_BACKSPACE 0x1000C
#define STB_TEXTEDIT_K_UNDO 0x1000D
#define STB_TEXTEDIT_K_REDO 0x1000E
#define STB_TEXTEDIT_K_WORDLEFT 0x1000F
#define STB_TEXTEDIT_K_WORDRIGHT 0x10010
#define STB_TEXTEDIT_IMPLEMENTATION

#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#endif
namespace orvane::ui::gui::stb {
#include <imstb_textedit.h>
}  // namespace orvane::ui::gui::stb
#if defined(__GNUC__) || defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace orvane::ui::gui {

namespace {

// Includes the tab, DEL, the C1 controls and the Unicode line and paragraph separators.
bool is_line_break_or_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

std::size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// A malformed sequence becomes U+FFFD, so encoding the result again may give other bytes than
// those passed in.
std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = decode_utf8_step(utf8, at);
    out.push_back(step.code_point.value_or(U'\uFFFD'));
    at += step.length;
  }
  return out;
}

}  // namespace

// Drops line breaks, controls and malformed sequences without putting anything in their place:
// "a", a newline and "b" give "ab".
std::string single_line_text(std::string_view utf8) {
  std::string out;
  for (std::size_t at = 0; at < utf8.size();) {
    const Utf8Step step = decode_utf8_step(utf8, at);
    if (step.code_point && !is_line_break_or_control(*step.code_point)) append_utf8(out, *step.code_point);
    at += step.length;
  }
  return out;
}

// The state behind the editor. `state` holds code-point indices into `str`, and `utf8` has to
// equal `str` encoded, because byte offsets computed from one are used to cut the other.
struct TextEditor::Impl {
  stb::EditString str;
  stb::STB_TexteditState state{};
  std::string utf8;
  CaretLayout layout;

  int length() const { return str.length(); }
  // Adds up encoded lengths from the start: in "aé€", index 2 is byte 3. An index past the end
  // gives the full length.
  std::size_t index_to_byte(int index) const {
    std::size_t bytes = 0;
    for (int i = 0; i < index && i < length(); ++i) bytes += utf8_length(str.chars[static_cast<std::size_t>(i)]);
    return bytes;
  }
  // A position inside a cluster moves to its edge in the direction it moved.
  int snap(int p, bool forward) {
    // Both ends of the text are accepted whatever `stop` says, so the walk always finishes. With
    // stops at 0 and 3 only, position 1 goes to 3 forward and to 0 backward.
    str.ensure();
    p = std::clamp(p, 0, length());
    while (p > 0 && p < length() && !str.stop[static_cast<std::size_t>(p)]) p += forward ? 1 : -1;
    return p;
  }
  // Runs one stb call and keeps its positions on caret stops and the UTF-8 text current.
  template <typename F>
  void run(F&& call) {
    // The positions from before the call give each one its own direction; one that did not move
    // counts as moving backward.
    const int cursor = state.cursor, start = state.select_start, end = state.select_end;
    const std::uint64_t edits = str.edits;
    call(&str, &state);
    state.cursor = snap(state.cursor, state.cursor > cursor);
    state.select_start = snap(state.select_start, state.select_start > start);
    state.select_end = snap(state.select_end, state.select_end > end);
    if (str.edits != edits) utf8 = str.utf8();
  }
};

TextEditor::TextEditor(std::string_view text) : impl_(std::make_shared<Impl>()) {
  // The string only points at the layout. Both are members of the same heap object, so the pointer
  // holds for as long as that object lives.
  impl_->str.layout = &impl_->layout;
  reset(text);
}

const std::string& TextEditor::text() const { return impl_->utf8; }

void TextEditor::reset(std::string_view text) {
  Impl& m = *impl_;
  m.str.chars = code_points(text);
  m.str.stale = true;
  m.utf8 = m.str.utf8();
  // Initialising clears the undo history and puts the caret at 0, so the caret is moved to the end
  // afterwards. The 1 selects single-line mode.
  stb::stb_textedit_initialize_state(&m.state, 1);
  m.state.cursor = m.state.select_start = m.state.select_end = m.length();
}

void TextEditor::set_layout(CaretLayout layout) {
  impl_->layout = std::move(layout);
  // Nothing is measured yet; the new layout is called at the next use of caret positions.
  impl_->str.stale = true;
}

void TextEditor::key(EditKey key, bool shift) {
  Impl& m = *impl_;
  int code = 0;
  bool moves = true;
  switch (key) {
    case EditKey::Left: code = STB_TEXTEDIT_K_LEFT; break;
    case EditKey::Right: code = STB_TEXTEDIT_K_RIGHT; break;
    case EditKey::Up: code = STB_TEXTEDIT_K_UP; break;
    case EditKey::Down: code = STB_TEXTEDIT_K_DOWN; break;
    case EditKey::Home: code = STB_TEXTEDIT_K_LINESTART; break;
    case EditKey::End: code = STB_TEXTEDIT_K_LINEEND; break;
    case EditKey::WordLeft: code = STB_TEXTEDIT_K_WORDLEFT; break;
    case EditKey::WordRight: code = STB_TEXTEDIT_K_WORDRIGHT; break;
    case EditKey::Delete: code = STB_TEXTEDIT_K_DELETE, moves = false; break;
    case EditKey::Backspace: code = STB_TEXTEDIT_K_BACKSPACE, moves = false; break;
    case EditKey::Undo: code = STB_TEXTEDIT_K_UNDO, moves = false; break;
    case EditKey::Redo: code = STB_TEXTEDIT_K_REDO, moves = false; break;
  }
  // Shift extends a selection only with keys that move the caret; for edits, undo and redo it is
  // ignored.
  if (shift && moves) code |= STB_TEXTEDIT_K_SHIFT;
  if (key == EditKey::Delete && !has_selection() && m.state.cursor < m.length()) {
    // Delete takes the whole cluster after the caret (a letter with its marks).
    const int next = m.snap(m.state.cursor + 1, true);
    // The cluster is selected so that stb deletes it as one piece: a letter at 0 with two marks
    // gives the selection 0 to 3. Backspace has no such step and removes a single code point, so a
    // mark goes before its letter.
    if (next > m.state.cursor + 1) m.state.select_start = m.state.cursor, m.state.select_end = next;
  }
  const bool history = key == EditKey::Undo || key == EditKey::Redo;
  m.run([&](stb::EditString* s, stb::STB_TexteditState* st) {
    // Tells an undo or redo that changed the text from one with nothing to do, which leaves the
    // selection alone.
    const std::uint64_t edits = s->edits;
    stb::stb_textedit_key(s, st, code);
    // stb leaves the old selection's ends behind, pointing into the text it changed.
    if (history && s->edits != edits) st->select_start = st->select_end = st->cursor;
  });
}

// Replaces the selection with as much of the cleaned text as fits in `max_bytes`, cut between code
// points. When nothing fits it returns false and the selection stays.
bool TextEditor::insert(std::string_view utf8, std::size_t max_bytes) {
  Impl& m = *impl_;
  const std::u32string wanted = code_points(single_line_text(utf8));
  const auto [from, to] = selection();
  const std::size_t kept = m.utf8.size() - (to - from);
  // The test avoids unsigned wrap-around when the kept text is already over the limit. With 9
  // bytes, 2 of them selected and a limit of 10, 3 bytes are free: of "aé€", "aé" goes in.
  std::size_t room = max_bytes > kept ? max_bytes - kept : 0;
  std::u32string fits;
  for (char32_t c : wanted) {
    // Stops at the first character that does not fit; skipping it for shorter ones would leave a
    // gap in the text.
    if (utf8_length(c) > room) break;
    room -= utf8_length(c);
    fits.push_back(c);
  }
  if (fits.empty()) return false;
  m.run([&](stb::EditString* s, stb::STB_TexteditState* st) {
    const int n = static_cast<int>(fits.size());
    stb::stb_textedit_clamp(s, st);
    if (st->select_start == st->select_end) {
      stb::stb_textedit_paste(s, st, fits.data(), n);
      return;
    }
    // stb's paste records the deletion of the selection and the insertion as two undo steps,
    // and the first undo would show the text without either; one replace record is one step.
    const int at = std::min(st->select_start, st->select_end);
    const int old = std::max(st->select_start, st->select_end) - at;
    // The undo record copies the old characters out of the string, so it has to be made before
    // they are deleted.
    stb::stb_text_makeundo_replace(s, st, at, old, n);
    stb::delete_chars(s, at, old);
    stb::insert_chars(s, at, fits.data(), n);
    st->cursor = st->select_start = st->select_end = at + n;
    st->has_preferred_x = 0;
  });
  return true;
}

// Only deletes the selection, and returns false when there is none. A caller that wants the text
// has to take selected_text() first.
bool TextEditor::cut() {
  Impl& m = *impl_;
  bool cut = false;
  m.run([&](stb::EditString* s, stb::STB_TexteditState* st) { cut = stb::stb_textedit_cut(s, st) != 0; });
  return cut;
}

// x is in the layout's coordinates; y is 0 because the only row spans 0 to 1.
void TextEditor::click(float x) {
  impl_->run([&](stb::EditString* s, stb::STB_TexteditState* st) { stb::stb_textedit_click(s, st, x, 0); });
}

// Extends the selection from where the preceding click put the caret.
void TextEditor::drag(float x) {
  impl_->run([&](stb::EditString* s, stb::STB_TexteditState* st) { stb::stb_textedit_drag(s, st, x, 0); });
}

void TextEditor::select_word_at(float x) {
  Impl& m = *impl_;
  const int n = m.length();
  if (n == 0) return;
  m.str.ensure();
  // The last stop at or left of x: a point before the text hits the first character, one past the
  // end the last cluster.
  int hit = 0;
  for (int i = 0; i < n; ++i)
    if (m.str.stop[static_cast<std::size_t>(i)] && m.str.x[static_cast<std::size_t>(i)] <= x) hit = i;
  const bool word = stb::is_word_char(m.str.chars[static_cast<std::size_t>(hit)]);
  const auto same = [&](int i) { return stb::is_word_char(m.str.chars[static_cast<std::size_t>(i)]) == word; };
  // Grows both ways over characters of the same kind. In "ab, cd", a hit on "a" selects "ab" and a
  // hit on the comma selects the comma and the space. The ends are then snapped outward to whole
  // clusters.
  int from = hit, to = hit + 1;
  while (from > 0 && same(from - 1)) --from;
  while (to < n && same(to)) ++to;
  m.state.select_start = m.snap(from, false);
  m.state.select_end = m.state.cursor = m.snap(to, true);
  m.state.has_preferred_x = 0;
}

void TextEditor::select_all() {
  Impl& m = *impl_;
  // No snapping is needed, as both ends of the text are valid positions. Empty text gives equal
  // ends, which means no selection.
  m.state.select_start = 0;
  m.state.select_end = m.state.cursor = m.length();
}

std::size_t TextEditor::caret() const { return impl_->index_to_byte(impl_->state.cursor); }

bool TextEditor::has_selection() const { return impl_->state.select_start != impl_->state.select_end; }

// Byte offsets in ascending order, even when the selection was made leftward. Without one, both
// are the caret, so insert() finds nothing to replace.
std::pair<std::size_t, std::size_t> TextEditor::selection() const {
  if (!has_selection()) return {caret(), caret()};
  const int a = std::min(impl_->state.select_start, impl_->state.select_end);
  const int b = std::max(impl_->state.select_start, impl_->state.select_end);
  return {impl_->index_to_byte(a), impl_->index_to_byte(b)};
}

std::string TextEditor::selected_text() const {
  const auto [from, to] = selection();
  return impl_->utf8.substr(from, to - from);
}

}  // namespace orvane::ui::gui

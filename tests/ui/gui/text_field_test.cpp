// The text field edits as a desktop field does: a table of editing cases, each driven by key,
// text and pointer events through a windowless frame and checked for the text, the caret and
// the selection; the keys it takes; its scrolling; and an input method's composition.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "gui_fixture.h"
#include "ui/gui/controls.h"
#include "ui/gui/text_edit.h"
#include "ui/gui/window.h"

namespace orvane::ui::gui {
namespace {

using testing::Headless;

// One frame's input.
struct Type {
  // UTF-8 text delivered as one text event; the undo cases count each such event as one edit.
  std::string text;
};
struct Press {
  Key key;
  // Filled by position as key, ctrl, shift, so a press with Shift alone has to give false for ctrl
  // first.
  bool ctrl = false, shift = false;
};
struct Compose {
  std::string text;
  // The input method's own caret inside its text: 5 in "nihon" is after the last letter, 2 is
  // after "ni".
  int cursor = 0;
};
using Input = std::variant<Type, Press, Compose>;
struct Frame {
  // All of these reach the field in a single frame, in this order, so a case can test that text
  // and keys interleave correctly.
  std::vector<Input> inputs;
};
// Pointer steps at the caret position before byte `at` of the text shown.
struct Click {
  // A byte offset into the UTF-8 text. Field::at counts the characters that start before it, so an
  // offset inside a character lands after that character, and one past the end lands at the end.
  std::size_t at;
};
struct DragTo {
  // The drag may run backwards: {8, 2} presses at 8 and releases at 2, which leaves the caret at 2
  // and the selection 2 to 8.
  std::size_t from, to;
};
struct DoubleClick {
  std::size_t at;
};
using Step = std::variant<Frame, Click, DragTo, DoubleClick>;

// Drives one text field over many frames. Each step draws the field once more under the same
// names, and what it returned, where it stands and the frame's output are kept here for the
// checks.
struct Field {
  Headless h;
  // The caller's text, which the field edits in place. A test that assigns to it between frames
  // plays the part of a program changing the text from outside.
  std::string text;
  TextFieldResult result;
  std::size_t max_bytes = 1024;
  float width = 300;
  // Where the field stood in the last frame that showed it. It is unset before the first step, so
  // no pointer can be aimed at the field until then.
  Rect rect;
  FrameOutput last;

  // Runs one frame with exactly this input. Events and keys replace those of the step before, so
  // leaving them out means that nothing is typed or pressed, and the same key is not delivered
  // twice.
  FrameOutput step(std::optional<ImVec2> pointer, bool down, std::vector<RawEvent> events = {},
                   std::vector<KeyPress> keys = {}) {
    // Time moves only by these 0.05 seconds a step. The two presses of a double click are two
    // steps apart, so 0.1 seconds lie between them.
    h.clock.advance(0.05);
    h.input.pointer = pointer;
    h.input.primary_down = down;
    h.input.events = std::move(events);
    h.input.keys = std::move(keys);
    last = h.frame(
        [&](Context& ctx) {
          // The qualifier is needed: this file has a Frame of its own for a frame's input, and the
          // plain name would be ambiguous here.
          top_panel(ctx, "form", 600, gui::Frame::with_margins(Color::hex(0x121316FF), 10, 10, 10, 0), false,
                    [&](Ui& ui) { result = text_field(ui, "field", text, TextFieldOptions{width, "Hint", max_bytes}); });
        },
        1);
    // The place is read back from the reported widgets, not computed, so the pointer steps follow
    // the panel's layout.
    for (const auto& w : last.widgets)
      if (w.role == Role::TextField) rect = w.rect;
    return last;
  }
  // Gives the field the focus by a click, which leaves the caret wherever the centre falls in the
  // text. A failed ASSERT here returns from this helper alone, not from the test that called it.
  void focus() {
    // The first frame only lays the field out. Without it rect would still be unset and the click
    // below would go elsewhere.
    step(std::nullopt, false);
    step(rect.center(), false);
    step(rect.center(), true);
    step(rect.center(), false);
    ASSERT_TRUE(result.focused);
  }
  // As the window delivers them: every key both as an event and among the frame's keys.
  FrameOutput send(const std::vector<Input>& inputs) {
    // Text and compositions travel as events only; presses go into both lists, and the events
    // alone keep the order between texts and keys.
    std::vector<RawEvent> events;
    std::vector<KeyPress> keys;
    for (const Input& in : inputs) {
      if (const auto* t = std::get_if<Type>(&in)) events.emplace_back(TextEvent{t->text});
      if (const auto* c = std::get_if<Compose>(&in))
        events.emplace_back(CompositionEvent{c->text, c->cursor, 0});
      if (const auto* p = std::get_if<Press>(&in)) {
        const KeyPress k{p->key, p->ctrl, p->shift};
        events.emplace_back(k);
        keys.push_back(k);
      }
    }
    // The pointer rests on the field with the button up, so typing is not mixed with a click.
    return step(rect.center(), false, std::move(events), std::move(keys));
  }
  // Where the caret stands before byte `at`, on screen (the text fits: no scrolling).
  ImVec2 at(std::size_t byte) {
    ImVec2 out;
    // This frame measures and draws no field, so input still held in h.input cannot be typed a
    // second time.
    h.frame(
        [&](Context& ctx) {
          // The stops are right only while the field draws its text in the Body style without
          // tracking; a change of its format must be made here too.
          const TextFormat f{ctx.style().text_style(TextStyle::Body), Color::white(), 0};
          const CaretStops stops = caret_stops(ctx, text, f);
          std::size_t cp = 0;
          // Stops are indexed by character, offsets are bytes, so UTF-8 continuation bytes
          // (10xxxxxx) are skipped. In kThai, byte 9 follows three characters of three bytes and
          // gives stop 3.
          for (std::size_t b = 0; b < byte && b < text.size(); ++b)
            if ((static_cast<unsigned char>(text[b]) & 0xC0) != 0x80) ++cp;
          // The 10 is the inset between the field's edge and its text, the same that the scrolling
          // test uses for its inner edges.
          out = ImVec2(rect.min.x + 10 + stops.x[cp], rect.center().y);
        },
        1);
    return out;
  }
  void run(const Step& s) {
    if (const auto* f = std::get_if<Frame>(&s)) {
      send(f->inputs);
    } else if (const auto* c = std::get_if<Click>(&s)) {
      // Measured before the pointer moves, since at runs a frame of its own.
      const ImVec2 p = at(c->at);
      step(p, false);
      step(p, true);
      step(p, false);
    } else if (const auto* d = std::get_if<DragTo>(&s)) {
      const ImVec2 a = at(d->from), b = at(d->to);
      step(a, false);
      step(a, true);
      // A stop halfway and 3 points lower makes this a gradual drag that also strays vertically,
      // not a jump from one end to the other.
      step(ImVec2((a.x + b.x) / 2, a.y + 3), true);
      step(b, true);
      step(b, false);
    } else if (const auto* d = std::get_if<DoubleClick>(&s)) {
      // A little right of the position: inside the character that starts there.
      const ImVec2 p(at(d->at).x + 2, rect.center().y);
      step(p, false);
      step(p, true);
      step(p, false);
      step(p, true);
      step(p, false);
    }
  }
};

struct EditCase {
  const char* name;
  std::vector<Step> steps;
  std::string text;
  // All three are byte offsets, not characters: after Backspace in kThai two characters of three
  // bytes stand before the caret, hence 6.
  std::size_t caret, from, to;  // from == to: nothing selected
  std::string clipboard = "";   // on the clipboard before the first step
  std::size_t max_bytes = 1024;
};

Press key(Key k) { return Press{k}; }
Press ctrl(Key k) { return Press{k, true}; }
Press shift(Key k) { return Press{k, false, true}; }
Press ctrl_shift(Key k) { return Press{k, true, true}; }

const std::string kPath = "C:\\Users\\me\\AppData";  // words start at 0, 3, 9 and 12
const std::string kThai = "\xE0\xB8\x81\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x82";  // one cluster of three, then one

TEST(TextField, EditsAsADesktopField) {
  // Limits count bytes. With a limit of 8, "ab" and the pasted "cd" make 4, the two-byte letter
  // makes 6, and the three-byte euro sign would make 9, so the paste ends before it and the x
  // behind it is dropped too. With a limit of 5, four bytes and a two-byte letter would make 6, so
  // nothing is inserted. A paste over eight selected bytes first frees them, so eight of its nine
  // digits fit.
  const std::vector<EditCase> cases = {
      {"keys and texts of one frame in their order",
       {Frame{{Type{"abc"}, key(Key::Home), Type{"X"}, key(Key::End), key(Key::Left), Type{"Y"}}}},
       "XabYc", 4, 4, 4},
      {"keys held over several frames",
       {Frame{{Type{"abc"}}}, Frame{{key(Key::Home)}}, Frame{{Type{"X"}}}, Frame{{key(Key::End)}},
        Frame{{key(Key::Left)}}, Frame{{Type{"Y"}}}},
       "XabYc", 4, 4, 4},
      {"Backspace and Delete at the caret",
       {Frame{{Type{"abcd"}, key(Key::Left), key(Key::Left), key(Key::Backspace), key(Key::Delete)}}},
       "ad", 1, 1, 1},
      {"Right stops at the end, Left at the start",
       {Frame{{Type{"ab"}, key(Key::Right), key(Key::Left), key(Key::Left), key(Key::Left), key(Key::Backspace)}}},
       "ab", 0, 0, 0},
      {"Ctrl+Left and Ctrl+Right move by words of a path",
       {Frame{{Type{kPath}, ctrl(Key::Left), ctrl(Key::Left), ctrl(Key::Right)}}}, kPath, 12, 12, 12},
      {"Ctrl+Left and Ctrl+Right move by words of a sentence",
       {Frame{{Type{"open the app"}, ctrl(Key::Left), ctrl(Key::Left), ctrl(Key::Left), ctrl(Key::Right)}}},
       "open the app", 5, 5, 5},
      {"Shift and the arrows select", {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), shift(Key::Left)}}},
       "abcdef", 3, 3, 6},
      {"Shift+Ctrl+Left selects a word", {Frame{{Type{"open the app"}, ctrl_shift(Key::Left)}}}, "open the app", 9, 9,
       12},
      {"Shift+Home selects to the start", {Frame{{Type{"abcdef"}, key(Key::Left), shift(Key::Home)}}}, "abcdef", 0, 0, 5},
      {"an arrow without Shift ends a selection at its edge",
       {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), key(Key::Left)}}}, "abcdef", 4, 4, 4},
      {"typing replaces the selection", {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), Type{"X"}}}},
       "abcdX", 5, 5, 5},
      {"Delete removes the selection", {Frame{{Type{"abcdef"}, key(Key::Home), key(Key::Right), shift(Key::Right),
                                               shift(Key::Right), key(Key::Delete)}}},
       "adef", 1, 1, 1},
      {"Ctrl+A selects everything", {Frame{{Type{"abc"}, key(Key::Home), ctrl(Key::A)}}}, "abc", 3, 0, 3},
      {"Ctrl+A and typing replace everything", {Frame{{Type{kPath}, ctrl(Key::A), Type{"D:\\"}}}}, "D:\\", 3, 3, 3},
      {"a click places the caret", {Frame{{Type{"install folder"}}}, Click{3}}, "install folder", 3, 3, 3},
      {"a drag selects", {Frame{{Type{"install folder"}}}, DragTo{8, 2}}, "install folder", 2, 2, 8},
      {"a double click selects a word", {Frame{{Type{"install folder"}}}, DoubleClick{9}}, "install folder", 14, 8,
       14},
      {"a double click selects a path's word", {Frame{{Type{kPath}}}, DoubleClick{4}}, kPath, 8, 3, 8},
      {"Ctrl+V pastes at the caret", {Frame{{Type{"ab"}, key(Key::Left), ctrl(Key::V)}}}, "aXYb", 3, 3, 3, "XY"},
      {"a pasted path loses its line break",
       {Frame{{ctrl(Key::V)}}}, "C:\\Games\\Orvane", 15, 15, 15, "C:\\Games\\Orvane\r\n"},
      {"pasted lines join and control characters go",
       {Frame{{ctrl(Key::V)}}}, "twolinesand atab", 16, 16, 16, "two\nlines\u2028and a\ttab\x7f"},
      {"the byte limit cuts a paste before the character that crosses it",
       {Frame{{Type{"ab"}, ctrl(Key::V)}}}, "abcd\xC3\xA9", 6, 6, 6, "cd\xC3\xA9\xE2\x82\xACx", 8},
      {"a paste over a selection has the selection's bytes",
       {Frame{{Type{"abcdefgh"}, ctrl(Key::A), ctrl(Key::V)}}}, "12345678", 8, 8, 8, "123456789", 8},
      {"at the limit a typed character goes nowhere", {Frame{{Type{"abcd"}, key(Key::Home), Type{"\xC3\xA9"}}}}, "abcd",
       0, 0, 0, "", 5},
      {"Ctrl+X cuts and Ctrl+V puts it back elsewhere",
       {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), ctrl(Key::X), key(Key::Home), ctrl(Key::V)}}},
       "efabcd", 2, 2, 2},
      {"Ctrl+C copies without changing the text",
       {Frame{{Type{"abcdef"}, shift(Key::Home), ctrl(Key::C), key(Key::End), ctrl(Key::V)}}}, "abcdefabcdef", 12, 12,
       12},
      {"Ctrl+Z undoes the last edit", {Frame{{Type{"abc"}, ctrl(Key::V), ctrl(Key::Z)}}}, "abc", 3, 3, 3, "xyz"},
      {"Ctrl+Z brings back what Delete took",
       {Frame{{Type{"abc"}, ctrl(Key::A), key(Key::Delete), ctrl(Key::Z)}}}, "abc", 3, 3, 3},
      {"one Ctrl+Z undoes a paste over a selection",
       {Frame{{Type{"abcdef"}, ctrl(Key::A), ctrl(Key::V), ctrl(Key::Z)}}}, "abcdef", 6, 6, 6, "xyz"},
      {"one Ctrl+Z undoes typing over a selection",
       {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), Type{"X"}, ctrl(Key::Z)}}}, "abcdef", 6, 6, 6},
      {"Ctrl+Z steps back one edit at a time",
       {Frame{{Type{"abc"}, ctrl(Key::A), ctrl(Key::V), Type{"!"}, ctrl(Key::Z)}}, Frame{{ctrl(Key::Z)}}}, "abc", 3,
       3, 3, "xyz"},
      {"Ctrl+Y redoes what Ctrl+Z undid",
       {Frame{{Type{"abc"}, ctrl(Key::V), ctrl(Key::Z), ctrl(Key::Y)}}}, "abcxyz", 6, 6, 6, "xyz"},
      {"Ctrl+Shift+Z redoes too",
       {Frame{{Type{"abc"}, ctrl(Key::V), ctrl(Key::Z)}}, Frame{{ctrl_shift(Key::Z)}}}, "abcxyz", 6, 6, 6, "xyz"},
      {"a redo puts a paste over a selection back in one step",
       {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), ctrl(Key::V), ctrl(Key::Z), ctrl(Key::Y)}}},
       "abcdXY", 6, 6, 6, "XY"},
      {"redo steps forward as far as undo went back",
       {Frame{{Type{"ab"}, Type{"cd"}, Type{"ef"}, ctrl(Key::Z), ctrl(Key::Z), ctrl(Key::Z), ctrl(Key::Y),
               ctrl(Key::Y)}}},
       "abcd", 4, 4, 4},
      {"an edit after an undo ends what redo can bring back",
       {Frame{{Type{"abc"}, ctrl(Key::V), ctrl(Key::Z), Type{"d"}, ctrl(Key::Y)}}}, "abcd", 4, 4, 4, "xyz"},
      {"Ctrl+Y with nothing undone keeps the text and the selection",
       {Frame{{Type{"abcdef"}, shift(Key::Left), shift(Key::Left), ctrl(Key::Y)}}}, "abcdef", 4, 4, 6},
      {"an undo ends the selection at the caret it gives",
       {Frame{{Type{"abc"}, Type{"def"}, shift(Key::Home), ctrl(Key::Z)}}}, "abc", 3, 3, 3},
      {"Right ends a selection at its right edge",
       {Frame{{Type{"abcdef"}, shift(Key::Home), key(Key::Right)}}}, "abcdef", 6, 6, 6},
      {"the arrows step over a Thai cluster", {Frame{{Type{kThai}, key(Key::Left), key(Key::Left)}}}, kThai, 0, 0, 0},
      {"Delete takes a whole cluster", {Frame{{Type{kThai}, key(Key::Home), key(Key::Delete)}}}, "\xE0\xB8\x82", 0, 0,
       0},
      {"Backspace takes the last mark", {Frame{{Type{kThai}, key(Key::Left), key(Key::Backspace)}}},
       "\xE0\xB8\x81\xE0\xB8\xB5\xE0\xB8\x82", 6, 6, 6},
  };
  // Each case has a fresh field and context, so no undo history, focus or caret carries over from
  // the case before.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    f.max_bytes = c.max_bytes;
    // Set even when empty, before any step, so that Ctrl+V finds what the case states.
    f.h.ctx->set_clipboard_text(c.clipboard);
    f.focus();
    for (const Step& s : c.steps) f.run(s);
    f.step(std::nullopt, false);  // the result is what the next frame shows
    ASSERT_TRUE(f.result.focused);
    EXPECT_EQ(f.text, c.text);
    EXPECT_EQ(f.result.caret, c.caret);
    EXPECT_EQ(f.result.selection, std::make_pair(c.from, c.to));
  }
}

TEST(TextField, TheKeysItUsesAreGoneForWhatComesAfterItInTheFrame) {
  Field f;
  std::vector<Key> seen;
  // Draws the field under the same names as Field::step, so the focus won by focus() counts here
  // too, and then asks for the keys as a later widget in the same frame would.
  const auto draw = [&](Context& ctx) {
    top_panel(ctx, "form", 600, gui::Frame::with_margins(Color::hex(0x121316FF), 10, 10, 10, 0), false,
              [&](Ui& ui) { f.result = text_field(ui, "field", f.text, TextFieldOptions{300, "Hint", 64}); });
    // Cleared at each draw, so the list holds only what the latest frame let through.
    seen.clear();
    for (Key k : {Key::Left, Key::Right, Key::Home, Key::Escape, Key::Tab})
      if (ctx.key_pressed(k)) seen.push_back(k);
  };
  const auto press_all = [&] {
    f.h.clock.advance(0.05);
    // Unlike send, this fills only the frame's key list and leaves no events from an earlier step.
    f.h.input.events.clear();
    f.h.input.keys = {KeyPress{Key::Left}, KeyPress{Key::Right}, KeyPress{Key::Home}, KeyPress{Key::Tab}};
    f.h.frame(draw, 1);
  };
  f.step(std::nullopt, false);
  press_all();  // unfocused: the lightbox and the list still get them
  EXPECT_EQ(seen, (std::vector<Key>{Key::Left, Key::Right, Key::Home, Key::Tab}));
  f.focus();
  press_all();
  // Left, Right and Home are taken by the focused field; Tab is left for what follows.
  EXPECT_EQ(seen, (std::vector<Key>{Key::Tab}));
  // Escape ends the editing and is not seen by the dialog behind the field.
  f.h.input.keys = {KeyPress{Key::Escape}};
  f.h.frame(draw, 1);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(f.result.focused);
}

TEST(TextField, ALongTextScrollsSoThatTheCaretStaysInView) {
  Field f;
  f.width = 200;
  f.focus();
  // The caret's place on screen, from the rectangle the frame reports for text input. If none is
  // reported the check fails, and the empty rectangle lets the test go on without reading a
  // missing value.
  const auto caret = [&] {
    EXPECT_TRUE(f.last.text_input_rect.has_value());
    return f.last.text_input_rect.value_or(Rect{}).center().x;
  };
  f.send({Type{"C:\\Users\\someone\\AppData\\Local\\Programs\\Orvane"}});
  const float inner_left = f.rect.min.x + 10, inner_right = f.rect.max.x - 10;
  EXPECT_GT(caret(), inner_right - 4);  // at the end of the text, at the right edge
  EXPECT_LE(caret(), inner_right);
  f.send({key(Key::Home)});
  EXPECT_GE(caret(), inner_left);
  EXPECT_LT(caret(), inner_left + 2);
  // From the start, the next words begin at bytes 3, 9 and 17, so the caret ends up before
  // AppData.
  for (int i = 0; i < 3; ++i) f.send({ctrl(Key::Right)});  // stays where it was: in view
  const float middle = caret();
  EXPECT_GT(middle, inner_left + 40);
  EXPECT_LT(middle, inner_right);
  f.send({key(Key::End)});
  EXPECT_LE(caret(), inner_right);
  f.send({key(Key::Left)});
  EXPECT_LT(caret(), inner_right - 3);  // the view stays; the caret moves inside it
}

TEST(TextField, ATextChangedFromOutsideTakesTheCaretToItsEnd) {
  Field f;
  f.focus();
  // Home puts the caret at 0, so the end expected below can't be just the place where it already
  // was.
  f.send({Type{"abc"}, key(Key::Home)});
  f.text = "D:\\Apps";  // a picked folder
  f.step(std::nullopt, false);
  // The text was replaced without the field's doing, so the old caret 0 gives way to 7, the length
  // of the new text.
  EXPECT_EQ(f.result.caret, f.text.size());
  f.send({ctrl(Key::Z)});  // nothing of the old text comes back
  EXPECT_EQ(f.text, "D:\\Apps");
  // A text that is not UTF-8 is shown and edited as its characters, never cut inside one.
  f.text = "a\xFFz";
  // Left puts the caret between the invalid byte and the z. The composition is shown there, but
  // the text keeps its three bytes.
  f.send({key(Key::Left), Compose{"x", 1}});
  EXPECT_EQ(f.text, "a\xFFz");
  // The empty composition has to come first: while one is open, Backspace would belong to the
  // input method. Then Backspace removes the invalid byte as one character.
  f.send({Compose{""}, key(Key::Backspace)});
  EXPECT_EQ(f.text, "az");
}

// No input method runs under Xvfb or Wine: the window's composition events are injected.
TEST(TextField, AnInputMethodsCompositionShowsAtTheCaretAndItsCommitArrives) {
  Field f;
  f.focus();
  f.send({Type{"ab"}, key(Key::Left)});
  // Sums the vertices of every draw list of a frame, which shows that something more was drawn
  // without looking at pixels.
  const auto vertices = [](const FrameOutput& out) {
    int n = 0;
    for (int i = 0; i < out.draw_data->CmdListsCount; ++i) n += out.draw_data->CmdLists[i]->VtxBuffer.Size;
    return n;
  };
  // The baseline with "ab" alone. Dear ImGui draws a glyph as a quad of four vertices, so five
  // composed letters add at least 20.
  const int plain = vertices(f.last);
  const Rect before = f.last.text_input_rect.value_or(Rect{});
  f.send({Compose{"nihon", 5}});
  EXPECT_EQ(f.text, "ab");
  EXPECT_FALSE(f.result.changed);
  const Rect during = f.last.text_input_rect.value_or(Rect{});
  EXPECT_GT(during.min.x, before.min.x + 20);  // after the composition, where the candidates go
  EXPECT_GE(vertices(f.last), plain + 5 * 4);  // its five letters and their underline
  // Keys while composing are the input method's: neither the text nor the caret moves.
  f.send({key(Key::Backspace), key(Key::Left), key(Key::Home)});
  EXPECT_EQ(f.text, "ab");
  EXPECT_EQ(f.last.text_input_rect.value_or(Rect{}), during);
  f.send({Compose{"nihon", 2}});  // its own caret, inside it
  EXPECT_LT(f.last.text_input_rect.value_or(Rect{}).min.x, during.min.x);
  // The commit arrives as ordinary text while the composition is still open, and the empty
  // composition then closes it. Text must therefore be accepted in a state where keys are ignored.
  f.send({Type{"\xE6\x97\xA5\xE6\x9C\xAC"}, Compose{""}});
  // The literal is split before the b, which is a hex digit and would otherwise be read as part of
  // the last escape.
  EXPECT_EQ(f.text, "a\xE6\x97\xA5\xE6\x9C\xAC" "b");
  // One byte for the a and three for each of the two committed characters.
  EXPECT_EQ(f.result.caret, 7u);
  EXPECT_TRUE(f.result.changed);
}

TEST(WindowPixels, ARectangleOfPointsCoversItsPixels) {
  // The upper left corner is rounded down and the lower right one up, so partly covered pixels are
  // included: 10.2 gives 10 and 11.2 gives 12.
  EXPECT_EQ(window_pixels(Rect{ImVec2(10.2f, 5.5f), ImVec2(11.2f, 21.5f)}, 1), (Rect{ImVec2(10, 5), ImVec2(12, 22)}));
  // The scale is applied before the rounding: 11 points are 16.5 pixels and give 17, while 20
  // points are exactly 30 and gain no extra pixel.
  EXPECT_EQ(window_pixels(Rect{ImVec2(10, 4), ImVec2(11, 20)}, 1.5f), (Rect{ImVec2(15, 6), ImVec2(17, 30)}));
}

}  // namespace
}  // namespace orvane::ui::gui

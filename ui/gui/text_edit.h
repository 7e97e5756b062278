#pragma once
// The editing of one line of text: caret, selection, word moves, undo and redo, kept by the stb
// editor that Dear ImGui's own text fields are built on (imstb_textedit.h), working on the
// text's code points and on the caret positions our text engine lays out (text.h), so that the
// caret stands where our own glyphs are and never inside a cluster.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "ui/gui/text.h"

namespace orvane::ui::gui {

// The caret positions of a text as it would be drawn.
using CaretLayout = std::function<CaretStops(std::string_view utf8)>;

enum class EditKey { Left, Right, Up, Down, Home, End, WordLeft, WordRight, Delete, Backspace, Undo, Redo };

// Texts typed or pasted into one line: line breaks and control characters removed.
std::string single_line_text(std::string_view utf8);

class TextEditor {
 public:
  TextEditor() : TextEditor(std::string_view()) {}
  explicit TextEditor(std::string_view text);

  const std::string& text() const;
  // A text changed from outside: the caret goes to its end, without a selection or undo.
  void reset(std::string_view text);
  // Where the caret may stand; without a layout every code point is one point wide.
  void set_layout(CaretLayout layout);

  void key(EditKey key, bool shift = false);
  // Replaces the selection (or inserts at the caret) with the text made one line, as much of
  // it as keeps the whole text within `max_bytes`, cut before the character that crosses it.
  // One undo step, a replaced selection included. False when nothing changed.
  bool insert(std::string_view utf8, std::size_t max_bytes);
  // Removes the selection; false when there is none.
  bool cut();
  // The pointer at `x` points from the text's left edge: a press puts the caret there, a
  // drag moves the selection's end there.
  void click(float x);
  void drag(float x);
  // The word (or the run of spaces and punctuation) under `x`.
  void select_word_at(float x);
  void select_all();

  // In bytes of text().
  std::size_t caret() const;
  std::pair<std::size_t, std::size_t> selection() const;  // ordered; equal when nothing is selected
  bool has_selection() const;
  std::string selected_text() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;  // shared: the context's remembered state must be copyable
};

}  // namespace orvane::ui::gui

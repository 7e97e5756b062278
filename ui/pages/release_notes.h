#pragma once
// Release notes as authors write them on the code-hosting service, drawn with a small fixed
// line subset: headings, "- "/"* " bullets with their pull-request link, paragraphs, blank
// lines, and "**Full Changelog**: " lines turned into links at the end. Anything else
// (emphasis, numbered lists, quotes, inline links) stays literal text. Long change lists fold
// after six bullets.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/gui/ui.h"

namespace orvane::ui::pages {

struct NoteBlock {
  enum class Kind : std::uint8_t { Heading, Bullet, Paragraph, Blank };
  Kind kind = Kind::Blank;
  std::string_view text;                // heading, paragraph, or the bullet's change text
  std::optional<std::string_view> link;  // bullets: "https://…" taken from " in https://…"
  friend bool operator==(const NoteBlock&, const NoteBlock&) = default;
};

struct ParsedNotes {
  std::vector<NoteBlock> blocks;            // in line order
  std::vector<std::string_view> changelogs;  // the safe addresses of the full-changelog lines
};

// One pass over the lines of the trimmed text; every text is a slice of `notes`.
ParsedNotes parse_release_notes(std::string_view notes);

// Where the list folds: the index of the 7th bullet and the number of bullets beyond six,
// with 8 or more bullets; none otherwise.
struct NotesFold {
  std::size_t first_folded = 0;
  std::size_t more = 0;
};
std::optional<NotesFold> notes_fold(const std::vector<NoteBlock>& blocks);

// The change text without the author credit (before the last " by @").
std::string_view bullet_change_text(std::string_view text);
// "#" and the part of the address after its last "/".
std::string pull_link_label(std::string_view link);

// Draws the notes into `ui` with every text size times `zoom`.
void render_release_notes(gui::Ui& ui, std::string_view notes, float zoom);
// The notes in a nested area at the caller's place, at text scale `scale` (1 = normal).
void release_notes_view(gui::Ui& ui, std::string_view notes, float scale);

}  // namespace orvane::ui::pages

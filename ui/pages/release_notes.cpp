/*
 * Draws release notes in three steps: the text is cut into typed blocks, the block list is checked
 * for a fold, and the blocks are drawn in order, with the changelog links last. Parsing works line
 * by line and copies no text, so the string behind `notes` must outlive the parsed result. The
 * parser does not check bullet links; they are tested at drawing time, whereas a changelog address
 * is tested while parsing.
 */
#include "ui/pages/release_notes.h"

#include <fmt/format.h>

#include "native/core/white_space.h"
#include "native/release/release_checks.h"
#include "ui/gui/disclosure.h"
#include "ui/i18n/lookup.h"
#include "ui/theme/theme.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::pages {

namespace {

constexpr std::string_view kPullMarker = " in https://";
constexpr std::string_view kCreditMarker = " by @";
constexpr std::string_view kChangelogPrefix = "**Full Changelog**: ";

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

NoteBlock bullet(std::string_view body) {
  NoteBlock b{NoteBlock::Kind::Bullet, body, std::nullopt};
  const std::size_t at = body.rfind(kPullMarker);
  if (at == std::string_view::npos) return b;
  const std::string_view after = body.substr(at + kPullMarker.size());
  // A space after the marker means the address is not the end of the line, so the bullet keeps its
  // whole text and gets no link.
  if (after.find(' ') != std::string_view::npos) return b;
  b.text = body.substr(0, at);
  b.link = body.substr(at + kPullMarker.size() - (sizeof("https://") - 1));
  return b;
}

}  // namespace

ParsedNotes parse_release_notes(std::string_view notes) {
  ParsedNotes out;
  std::string_view rest = trim_white_space(notes);
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // The last line has no line feed; emptying `rest` then ends the loop. Otherwise the next round
    // starts just past the line feed.
    rest = lf == std::string_view::npos ? std::string_view{} : rest.substr(lf + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_white_space(line);
    if (line.empty()) {
      out.blocks.push_back({NoteBlock::Kind::Blank, {}, std::nullopt});
    } else if (line.front() == '#') {
      // A line of nothing but "#" yields npos here. The `std::min` below turns that into an empty
      // heading, where `substr` with npos would throw.
      const std::size_t text = line.find_first_not_of('#');
      out.blocks.push_back(
          {NoteBlock::Kind::Heading, trim_white_space(line.substr(std::min(text, line.size()))), std::nullopt});
    } else if (starts_with(line, "- ") || starts_with(line, "* ")) {
      out.blocks.push_back(bullet(line.substr(2)));
    } else if (starts_with(line, kChangelogPrefix) &&
               release::is_safe_https_url(trim_white_space(line.substr(kChangelogPrefix.size())))) {
      out.changelogs.push_back(trim_white_space(line.substr(kChangelogPrefix.size())));
    } else {
      out.blocks.push_back({NoteBlock::Kind::Paragraph, line, std::nullopt});
    }
  }
  return out;
}

// Counts bullets only, but the fold position is a block index, so headings and paragraphs after
// the seventh bullet fold as well. Ten bullets give `more` = 4; seven give no fold, so the header
// never stands for a single bullet.
std::optional<NotesFold> notes_fold(const std::vector<NoteBlock>& blocks) {
  std::size_t bullets = 0, seventh = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind != NoteBlock::Kind::Bullet) continue;
    if (++bullets == 7) seventh = i;
  }
  if (bullets < 8) return std::nullopt;
  return NotesFold{seventh, bullets - 6};
}

// Uses the last marker, so an earlier " by @" inside the change text survives.
std::string_view bullet_change_text(std::string_view text) {
  const std::size_t at = text.rfind(kCreditMarker);
  return at == std::string_view::npos ? text : text.substr(0, at);
}

// An address ending in "/pull/12" becomes "#12"; one without a slash is shown whole after the "#".
std::string pull_link_label(std::string_view link) {
  const std::size_t slash = link.rfind('/');
  return "#" + std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

namespace {

void wrapped(gui::Ui& ui, std::string_view text, const gui::FontChoice& font, gui::Color color) {
  gui::TextOptions o;
  // The width is kept at 1 or more, so a full or very narrow row still gives the layout a positive
  // wrap width.
  o.wrap_width = std::max(1.0f, ui.available_size().x);
  ui.label(gui::layout_text(ui.ctx(), text, gui::TextFormat{font, color, 0}, o));
}

void draw_block(gui::Ui& ui, const NoteBlock& b, float z, const theme::Palette& p) {
  const gui::FontChoice body = [&] {
    gui::FontChoice f = ui.style().text_style(gui::TextStyle::Body);
    f.size *= z;
    return f;
  }();
  switch (b.kind) {
    case NoteBlock::Kind::Heading: {
      ui.add_space(theme::SPACE.sm);
      gui::TextOptions o;
      o.wrap_width = std::max(1.0f, ui.available_size().x);
      ui.label(gui::layout_text(ui.ctx(), widgets::display_text(b.text, theme::TYPE.name * z, p.text_strong), o));
      break;
    }
    case NoteBlock::Kind::Paragraph:
      wrapped(ui, b.text, body, p.text_muted);
      break;
    case NoteBlock::Kind::Blank:
      ui.add_space(theme::SPACE.xxs);
      break;
    case NoteBlock::Kind::Bullet:
      ui.child(gui::Layout::left_to_right(gui::Align::Min).with_wrap(), [&](gui::Ui& row) {
        row.set_item_spacing(ImVec2(4, 4));
        row.set_row_height(0);
        row.label(gui::layout_text(row.ctx(), "\u2022", gui::TextFormat{body, p.text_faint, 0}));
        wrapped(row, bullet_change_text(b.text), body, p.text);
        // The parser only cut this address out of the text; without the check, whatever followed
        // the marker would become clickable.
        if (b.link && release::is_safe_https_url(*b.link)) {
          // Sits on the text's baseline rather than its top.
          row.child(gui::Layout::top_down(), [&](gui::Ui& cell) {
            cell.add_space(1.6f * z);
            gui::hyperlink(cell, pull_link_label(*b.link), *b.link, gui::FontChoice{body.family, theme::TYPE.small * z});
          });
        }
      });
      break;
  }
}

}  // namespace

void render_release_notes(gui::Ui& ui, std::string_view notes, float zoom) {
  const theme::Palette& p = theme::active_palette(ui.ctx());
  gui::FontChoice body = ui.style().text_style(gui::TextStyle::Body);
  body.size *= zoom;
  // Text of white space alone parses to no blocks at all, so without this branch the area would
  // stay empty with no explanation.
  if (trim_white_space(notes).empty()) {
    wrapped(ui, i18n::t("No notes were published with this release."), body, p.text_muted);
    return;
  }
  const ParsedNotes parsed = parse_release_notes(notes);
  const std::optional<NotesFold> fold = notes_fold(parsed.blocks);
  // Without a fold this is the block count, so the first loop draws everything. With one, the
  // second loop resumes at exactly this index.
  const std::size_t shown = fold ? fold->first_folded : parsed.blocks.size();
  for (std::size_t i = 0; i < shown; ++i) draw_block(ui, parsed.blocks[i], zoom, p);
  if (fold) {
    const std::string title = i18n::fill_placeholders(i18n::t("Show {n} more changes"),
                                                      {{"n", fmt::format("{}", fold->more)}});
    // The id depends on the length of the notes, so notes of different lengths get their own
    // header id under the same parent.
    const ImGuiID id = ui.make_id(fmt::format("notes-fold-{}", notes.size()));
    if (gui::collapsing_header(ui, id, title, body, p.text)) {
      for (std::size_t i = shown; i < parsed.blocks.size(); ++i) draw_block(ui, parsed.blocks[i], zoom, p);
    }
  }
  // Drawn outside the fold, so these links stay visible while the list is collapsed.
  for (std::string_view address : parsed.changelogs) {
    ui.add_space(theme::SPACE.sm);
    gui::hyperlink(ui, i18n::t("Full changelog"), address, body);
  }
}

void release_notes_view(gui::Ui& ui, std::string_view notes, float scale) {
  ui.child(gui::Layout::top_down(), [&](gui::Ui& inner) { render_release_notes(inner, notes, scale); });
}

}  // namespace orvane::ui::pages

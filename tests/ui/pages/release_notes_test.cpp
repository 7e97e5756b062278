// The notes renderer: the line forms, the fold, the links, and the sizes under zoom.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/ui/fonts_present.h"
#include "tests/ui/gui/gui_fixture.h"
#include "ui/pages/release_notes.h"

namespace orvane::ui::pages {
namespace {

using Kind = NoteBlock::Kind;

// Checks the release-notes parser on plain strings and the notes view by drawing frames in a
// windowless context. The parser tests pass blocks from parse_release_notes on to notes_fold and
// need no fonts; the drawing tests run in a fixture and look widgets up by label in the frame's
// output. The bullets helper feeds both halves, so the fold is checked as data and as what is
// shown. Each LineCase row pairs one line of notes with the block it must become.
struct LineCase {
  const char* text;
  Kind kind;
  const char* block_text;
  const char* link;  // nullptr: none
};

TEST(ReleaseNotesParse, LineForms) {
  const LineCase cases[] = {
      {"# Title", Kind::Heading, "Title", nullptr},
      {"##   Title  ", Kind::Heading, "Title", nullptr},
      {"###", Kind::Heading, "", nullptr},
      {"- Fix the thing", Kind::Bullet, "Fix the thing", nullptr},
      {"* Fix by @ann in https://github.com/q/r/pull/42", Kind::Bullet, "Fix by @ann",
       "https://github.com/q/r/pull/42"},
      {"- a in https://x.org/1 then in https://x.org/2", Kind::Bullet, "a in https://x.org/1 then",
       "https://x.org/2"},
      {"- a in https://x.org/ has space", Kind::Bullet, "a in https://x.org/ has space", nullptr},
      {"    - nested bullet", Kind::Bullet, "nested bullet", nullptr},
      {"-", Kind::Paragraph, "-", nullptr},
      {"*", Kind::Paragraph, "*", nullptr},
      {"-no space", Kind::Paragraph, "-no space", nullptr},
      {"+ other bullet", Kind::Paragraph, "+ other bullet", nullptr},
      {"1. numbered", Kind::Paragraph, "1. numbered", nullptr},
      {"> quote", Kind::Paragraph, "> quote", nullptr},
      {"**bold** and [a](https://x.org)", Kind::Paragraph, "**bold** and [a](https://x.org)", nullptr},
      {"**Full Changelog**: http://x.org/compare", Kind::Paragraph, "**Full Changelog**: http://x.org/compare",
       nullptr},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The plain "x" line takes block 0, so the tested line is block 1; a form that vanishes or
    // splits in two fails the size check.
    const std::string notes = std::string("x\n") + c.text;
    const ParsedNotes p = parse_release_notes(notes);
    ASSERT_EQ(p.blocks.size(), 2u);
    EXPECT_EQ(p.blocks[1].kind, c.kind);
    EXPECT_EQ(p.blocks[1].text, c.block_text);
    if (c.link) EXPECT_EQ(p.blocks[1].link, std::string_view(c.link));
    else EXPECT_FALSE(p.blocks[1].link);
  }
}

TEST(ReleaseNotesParse, LinesChangelogsAndCredits) {
  // Mixes CRLF and LF ends, an indented heading, and extra spaces around an address. The leading
  // empty line gives no block, while the one after the heading stays as a Blank. Changelog lines
  // leave the blocks for their own list, so "one" and "two" become neighbours.
  const ParsedNotes p = parse_release_notes(
      "\n  ## What's new\r\n\r\n- one\r\n**Full Changelog**:  https://x.org/a...b \n- two\n"
      "**Full Changelog**: https://x.org/c\n");
  ASSERT_EQ(p.blocks.size(), 4u);  // heading, blank, one, two: no trailing blank
  EXPECT_EQ(p.blocks[0].text, "What's new");
  EXPECT_EQ(p.blocks[1].kind, Kind::Blank);
  EXPECT_EQ(p.blocks[2].text, "one");
  EXPECT_EQ(p.blocks[3].text, "two");
  ASSERT_EQ(p.changelogs.size(), 2u);
  EXPECT_EQ(p.changelogs[0], "https://x.org/a...b");
  EXPECT_EQ(p.changelogs[1], "https://x.org/c");

  // Only the last credit is cut, so a "by @a" that belongs to the change's own text survives.
  EXPECT_EQ(bullet_change_text("Fix by @a by @bob"), "Fix by @a");
  EXPECT_EQ(bullet_change_text("No credit"), "No credit");
  EXPECT_EQ(pull_link_label("https://github.com/q/r/pull/42"), "#42");
}

// The heading is block 0, so change i is block i up to the 7th. `between` goes in after that one
// and is dropped when n is below 7.
std::string bullets(int n, const char* between = "") {
  std::string s = "# Changes\n";
  for (int i = 1; i <= n; ++i) {
    s += "- change " + std::to_string(i) + "\n";
    if (i == 7) s += between;
  }
  return s;
}

TEST(ReleaseNotesParse, Folds) {
  // Six bullets stay visible in a fold, so folding seven would hide just one; eight is the
  // smallest count that folds, hiding two.
  EXPECT_FALSE(notes_fold(parse_release_notes(bullets(7)).blocks));
  const auto eight = notes_fold(parse_release_notes(bullets(8)).blocks);
  ASSERT_TRUE(eight);
  EXPECT_EQ(eight->first_folded, 7u);  // after the heading and six bullets
  EXPECT_EQ(eight->more, 2u);
  const auto twenty = notes_fold(parse_release_notes(bullets(20, "## Later\nplain\n")).blocks);
  ASSERT_TRUE(twenty);
  // The 23 blocks less the 7 shown leave 16 folded; without the heading and the paragraph that is
  // 20 - 6 = 14 changes.
  EXPECT_EQ(twenty->more, 14u);  // the heading and paragraph after the 7th are folded, not counted
}

class ReleaseNotesDraw : public ::testing::Test {
 protected:
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  gui::testing::Headless h;

  // A click takes two frames, press then release, and the release frame is returned. The pointer
  // stays where it was clicked, and `h` lives as long as the test, so a fold opened by one draw is
  // still open in the next.
  gui::FrameOutput draw(const std::string& notes, float zoom, ImVec2* click = nullptr) {
    if (click) h.input.pointer = *click;
    auto body = [&](gui::Context& ctx) {
      gui::central_panel(ctx, gui::Frame{}, [&](gui::Ui& ui) { release_notes_view(ui, notes, zoom); });
    };
    if (click) {
      h.input.primary_down = true;
      h.frame(body);
      h.input.primary_down = false;
    }
    return h.frame(body);
  }
  // The result points into `out`, so it is valid only while that output lives and is not
  // reassigned.
  static const gui::RecordedWidget* find(const gui::FrameOutput& out, std::string_view label) {
    for (const auto& w : out.widgets)
      if (w.label == label) return &w;
    return nullptr;
  }
};

TEST_F(ReleaseNotesDraw, EmptyNotesSayNothingWasPublished) {
  for (const char* notes : {"", " \n\t "}) {
    const auto out = draw(notes, 1);
    EXPECT_TRUE(find(out, "No notes were published with this release.")) << '"' << notes << '"';
  }
}

TEST_F(ReleaseNotesDraw, BulletShowsChangeAndPullLinkWithoutCredit) {
  const auto out = draw("* Faster export by @ann in https://github.com/q/r/pull/42\n"
                        "- Unsafe in https://user@x.org/7\n",
                        1);
  EXPECT_TRUE(find(out, "\u2022"));
  EXPECT_TRUE(find(out, "Faster export"));
  const auto* link = find(out, "#42");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->role, gui::Role::Link);
  EXPECT_EQ(link->id, "https://github.com/q/r/pull/42");
  EXPECT_TRUE(find(out, "Unsafe"));
  // An address with a user name before its host gets no link, though the bullet's text is still
  // drawn.
  EXPECT_FALSE(find(out, "#7"));
}

TEST_F(ReleaseNotesDraw, FoldOpensAndChangelogLinksComeLast) {
  const std::string notes = bullets(8) + "**Full Changelog**: https://x.org/compare\n";
  auto out = draw(notes, 1);
  EXPECT_TRUE(find(out, "change 6"));
  EXPECT_FALSE(find(out, "change 7"));
  const auto* fold = find(out, "Show 2 more changes");
  ASSERT_TRUE(fold);
  // The fold's widget carries its state in the id, as the label is the same open or closed.
  EXPECT_EQ(fold->id, "closed");
  ASSERT_EQ(out.widgets.back().label, "Full changelog");
  EXPECT_EQ(out.widgets.back().id, "https://x.org/compare");
  EXPECT_GE(out.widgets.back().rect.min.y, fold->rect.max.y + 6);

  // Taken before `out` is assigned again, which replaces the widgets `fold` points into.
  ImVec2 at = fold->rect.center();
  draw(notes, 1, &at);
  out = draw(notes, 1);
  EXPECT_TRUE(find(out, "change 8"));
  EXPECT_EQ(find(out, "Show 2 more changes")->id, "open");
  EXPECT_GT(out.widgets.back().rect.min.y, find(out, "change 8")->rect.max.y);
}

TEST_F(ReleaseNotesDraw, HeadingsAreAlikeAndZoomScalesEverySize) {
  const std::string notes = "# One\n## One\npara\n- b in https://x.org/pull/5\n";
  const auto one = draw(notes, 1);
  const auto two = draw(notes, 2);
  std::vector<const gui::RecordedWidget*> heads;
  for (const auto& w : one.widgets)
    if (w.label == "One") heads.push_back(&w);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0]->rect.height(), heads[1]->rect.height());
  for (const char* label : {"One", "para", "#5"}) {
    SCOPED_TRACE(label);
    const float h1 = find(one, label)->rect.height(), h2 = find(two, label)->rect.height();
    // The slack accepts ratios from 1.85 to 2.15, so heights need not double exactly.
    EXPECT_NEAR(h2 / h1, 2.0f, 0.15f);
  }
  // Heading 16, link 12, body 14 at zoom 1: the link is the smallest.
  EXPECT_LT(find(one, "#5")->rect.height(), find(one, "para")->rect.height());
  // The added 0.01 lets a heading's row be as tall as the body text's, but not shorter.
  EXPECT_LT(find(one, "para")->rect.height(), find(one, "One")->rect.height() + 0.01f);
}

}  // namespace
}  // namespace orvane::ui::pages

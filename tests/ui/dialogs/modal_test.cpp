// The modal host under the recorder: the close rules in their order, the write-back of edited
// data, bodies that open another dialog, and the feed alerts.
#include <gtest/gtest.h>

#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/fonts_present.h"
#include "ui/gui/controls.h"
#include "ui/widgets/widgets.h"

namespace orvane::ui::dialogs {
namespace {

using app::ModalKind;
using backend::BackendCommand;
using gui::Role;
using testing::Dialogs;

// Every kind's body draws one "OK" button that sets the close flag.
DialogContents ok_contents() {
  // Captures nothing, so each body below can hold its own copy after this function has returned.
  const auto ok = [](gui::Ui& ui, bool& close) {
    if (widgets::primary_button(ui, "OK", widgets::ButtonStyle::Primary, 110).clicked) close = true;
  };
  DialogContents c;
  c.notes = [ok](gui::Ui& ui, app::App&, std::string_view, bool& close) { ok(ui, close); };
  // Notes and uninstall bodies take the same parameters, so one callable serves both.
  c.uninstall = c.notes;
  c.install = [ok](gui::Ui& ui, app::App&, std::string&, std::string&, app::HostServices&, bool& close) {
    ok(ui, close);
  };
  c.install_review = [ok](gui::Ui& ui, app::App&, bool& close) { ok(ui, close); };
  c.replace = [ok](gui::Ui& ui, app::App&, std::string&, std::string&, bool& close) { ok(ui, close); };
  c.settings = [ok](gui::Ui& ui, app::App&, app::HostServices&, bool& close) { ok(ui, close); };
  c.launcher_update = [ok](gui::Ui& ui, app::App&, app::ReleaseState&, bool& close) { ok(ui, close); };
  // Draws the notice's title as well as the button, because the alert test tells notices apart by
  // that label.
  c.feed_alert = [ok](gui::Ui& ui, gui::Context&, const feed::FeedNotice& n, gui::Color, gui::Color, bool& close) {
    gui::TextFormat f{{gui::family::proportional, 14}, gui::Color::white(), 0};
    ui.label(gui::layout_text(ui.ctx(), n.title, f));
    ok(ui, close);
  };
  return c;
}

app::ReleaseState launcher_release() { return {app::testing::release_of("orvane", "2.0.0")}; }

std::vector<ModalKind> every_kind() {
  // The order matters: the id and margin test pairs these with its expected list by position. The
  // ids "lumivar" and the release's version end up in the window ids.
  return {ModalKind{ModalKind::Notes{"lumivar"}},
          ModalKind{ModalKind::Uninstall{"lumivar"}},
          ModalKind{ModalKind::Install{"lumivar", "C:\\Apps"}},
          ModalKind{ModalKind::InstallReview{}},
          ModalKind{ModalKind::Replace{"C:\\Apps\\Lumivar", "lumivar"}},
          ModalKind{ModalKind::Settings{}},
          ModalKind{ModalKind::LauncherUpdate{launcher_release()}}};
}

TEST(ModalHost, WindowIdsAndMarginsByKind) {
  const std::vector<std::pair<std::string, float>> expected{
      {"dialog/notes/lumivar", 0},   {"dialog/uninstall/lumivar", 24}, {"dialog/install/lumivar", 24},
      {"dialog/install-review/", 0}, {"dialog/replace/lumivar", 24},   {"dialog/settings/", 0},
      {"dialog/launcher-update/v2.0.0", 24}};
  const auto kinds = every_kind();
  // The loop runs over the kinds and indexes the expected list, so a kind added to every_kind()
  // needs an entry at the same place there, or this reads past the end.
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(modal_window_id(kinds[i]), expected[i].first);
    EXPECT_EQ(modal_inner_margin(kinds[i]), expected[i].second) << expected[i].first;
  }
}

// Each way of closing, for every kind: only the install review takes back its review.
TEST(ModalHost, EscapeBackdropAndBodyCloseEveryKind) {
  ORVANE_SKIP_WITHOUT_FONTS();
  enum class Way { Escape, Backdrop, Body };
  for (const Way way : {Way::Escape, Way::Backdrop, Way::Body}) {
    for (const ModalKind& kind : every_kind()) {
      Dialogs d;
      d.contents = ok_contents();
      d.h.app.modal = kind;
      // Set for every kind, not just the install review, so the other kinds can show that closing
      // them leaves a prepared review alone.
      d.h.app.prepared_review = app::PreparedReview{std::string(64, 'a'), {}};
      d.settle();
      ASSERT_TRUE(d.find(Role::Button, "OK")) << kind.name();
      // Guards the checks below: if settling alone closed the dialog, each way of closing would
      // seem to work.
      EXPECT_TRUE(d.h.app.modal) << "a frame alone closes nothing";
      if (way == Way::Escape) d.press({gui::Key::Escape});
      // A point near the window's corner, well outside a small centred dialog, so the click lands
      // on the backdrop.
      if (way == Way::Backdrop) d.click_at(ImVec2(4, 4));
      if (way == Way::Body) d.click(Role::Button, "OK");
      EXPECT_FALSE(d.h.app.modal) << kind.name() << " " << static_cast<int>(way);
      const auto sent = d.h.take_commands();
      if (kind.is<ModalKind::InstallReview>()) {
        // One command exactly: closing the review must tell the backend to discard it once, and
        // the app's own copy must go with it.
        ASSERT_EQ(sent.size(), 1u) << static_cast<int>(way);
        EXPECT_TRUE(std::holds_alternative<BackendCommand::DiscardReview>(sent[0].value));
        EXPECT_FALSE(d.h.app.prepared_review);
      } else {
        EXPECT_TRUE(sent.empty()) << kind.name();
        EXPECT_TRUE(d.h.app.prepared_review);
      }
    }
  }
}

TEST(ModalHost, ClicksInsideTheFrameAndModifiedEscapeKeepTheDialog) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  d.contents = ok_contents();
  d.h.app.modal = ModalKind{ModalKind::Uninstall{"lumivar"}};
  d.settle();
  const auto ok = d.find(Role::Button, "OK");
  ASSERT_TRUE(ok);
  d.click_at(ImVec2(ok->rect.min.x - 12, ok->rect.center().y));  // inside the 24-point margin
  EXPECT_TRUE(d.h.app.modal);
  // Each press sets one modifier flag. Only a plain Escape closes, so the dialog must outlast
  // both.
  d.press({gui::Key::Escape, true});
  d.press({gui::Key::Escape, false, true});
  EXPECT_TRUE(d.h.app.modal);
  // The dialog is centred once its size is known.
  const gui::Rect screen = d.h.ctx->screen_rect();
  EXPECT_NEAR(ok->rect.center().x, screen.center().x, 1.0f);
}

// A dialog is centred from its first frame, on the size its content takes in that frame: the
// frame, the widgets drawn in it and what takes the next frame's pointer. Every kind with a
// small body, and the program's install dialog and settings window.
TEST(ModalHost, ADialogIsCentredFromItsFirstFrame) {
  ORVANE_SKIP_WITHOUT_FONTS();
  struct Case {
    ModalKind kind;
    bool program_body;
    const char* button;
  };
  std::vector<Case> cases;
  for (const ModalKind& kind : every_kind()) cases.push_back({kind, false, "OK"});
  cases.push_back({ModalKind{ModalKind::Install{"hesperel", ""}}, true, "Cancel"});
  cases.push_back({ModalKind{ModalKind::Settings{}}, true, "Done"});
  for (const Case& c : cases) {
    SCOPED_TRACE(modal_window_id(c.kind));
    Dialogs d;
    // The cases marked program_body keep the contents the fixture starts with, so real dialogs of
    // real size are measured too.
    if (!c.program_body) d.contents = ok_contents();
    d.h.app.modal = c.kind;
    // A single frame rather than settle(), since settling would hide a dialog that starts off
    // centre and moves into place later.
    d.frame();
    const gui::Rect screen = d.h.ctx->screen_rect();
    const auto frame = d.find(Role::Area, modal_window_id(c.kind));
    const auto button = d.find(Role::Button, c.button);
    ASSERT_TRUE(frame && button);
    EXPECT_NEAR(frame->rect.center().x, screen.center().x, 1.0f);
    EXPECT_NEAR(frame->rect.center().y, screen.center().y, 1.0f);
    EXPECT_TRUE(frame->rect.contains(button->rect.min) && frame->rect.contains(button->rect.center()));
    // Clicks where the first frame drew the button, with no settling between. If the dialog moved
    // in the next frame, or took its pointer from another rectangle, the click would miss and the
    // dialog would stay open.
    d.click_at(button->rect.center());
    EXPECT_FALSE(d.h.app.modal);
  }
}

TEST(ModalHost, EscapeWithAPopupOpenLeavesTheDialogOpen) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  d.contents = ok_contents();
  // Replaces the settings body with one that holds a combo box, which gives the test a popup to
  // open inside the dialog.
  d.contents.settings = [](gui::Ui& ui, app::App&, app::HostServices&, bool&) {
    static const std::vector<std::string> items{"One", "Two"};
    std::size_t choice = 0;
    gui::combo(ui, "combo", 120, items, choice);
  };
  d.h.app.modal = ModalKind{ModalKind::Settings{}};
  d.settle();
  d.click(Role::ComboBox, "combo");
  ASSERT_TRUE(d.h.ctx->any_popup_open());
  // The same key is pressed twice and means something different each time: first it closes the
  // popup, and only with no popup left does it close the dialog.
  d.press({gui::Key::Escape});
  EXPECT_FALSE(d.h.ctx->any_popup_open());  // the list took the key
  EXPECT_TRUE(d.h.app.modal);
  d.press({gui::Key::Escape});
  EXPECT_FALSE(d.h.app.modal);
}

TEST(ModalHost, ABodyThatOpensAnotherDialogClosesNothing) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  d.contents = ok_contents();
  // Sets the close flag and a new dialog in the same frame. Honouring the flag would close the
  // uninstall dialog that was just opened.
  d.contents.install_review = [](gui::Ui&, app::App& app, bool& close) {
    close = true;  // ignored: the body also set another dialog
    app.modal = ModalKind{ModalKind::Uninstall{"strakel"}};
  };
  d.h.app.modal = ModalKind{ModalKind::InstallReview{}};
  d.h.app.prepared_review = app::PreparedReview{std::string(64, 'a'), {}};
  // Queued for the very frame in which the body swaps the dialog, so the swap has to win over
  // Escape as well as over the close flag.
  d.input.keys.push_back({gui::Key::Escape});
  d.frame();
  EXPECT_EQ(d.h.app.modal, (ModalKind{ModalKind::Uninstall{"strakel"}}));
  // Closing an install review sends DiscardReview and drops the prepared review, so no command and
  // a review still in place show that the close path did not run.
  EXPECT_TRUE(d.h.take_commands().empty());
  EXPECT_TRUE(d.h.app.prepared_review);
}

TEST(ModalHost, EditedFolderLastsToTheNextFrame) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  std::vector<std::string> seen;
  // Records the folder before changing it, so each entry shows what the frame before wrote back.
  // The first frame sees "C:\", the second "C:\x" and the third "C:\xx".
  d.contents.install = [&](gui::Ui&, app::App&, std::string&, std::string& folder, app::HostServices&, bool&) {
    seen.push_back(folder);
    folder += "x";
  };
  d.h.app.modal = ModalKind{ModalKind::Install{"lumivar", "C:\\"}};
  d.frame();
  d.frame();
  d.frame();
  EXPECT_EQ(seen, (std::vector<std::string>{"C:\\", "C:\\x", "C:\\xx"}));
  // One x more than the last folder seen, because the third frame's edit is written back too,
  // although no later frame reads it.
  EXPECT_EQ(d.h.app.modal, (ModalKind{ModalKind::Install{"lumivar", "C:\\xxx"}}));
}

TEST(ModalHost, FeedAlertsInOrderOnlyWithoutADialogAndOnlyThroughTheirButton) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  d.contents = ok_contents();
  const auto notice = [](std::string id, std::string title) {
    feed::FeedNotice n;
    n.id = std::move(id);
    n.title = std::move(title);
    return n;
  };
  d.h.app.feed_alerts = {notice("a", "First"), notice("b", "Second"), notice("c", "Third")};
  // The middle notice is dismissed before anything is drawn, so the queue has to step over it and
  // go from the first to the third.
  d.h.app.settings.dismissed_notices = {"b"};
  d.h.app.modal = ModalKind{ModalKind::Settings{}};
  d.settle();
  EXPECT_FALSE(d.find(Role::Label, "First")) << "no alert over a dialog";
  d.h.app.modal.reset();
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "First"));
  // Escape and a backdrop click close a dialog, but an alert must ignore both: it stays up and the
  // dismissed set stays at "b" alone.
  d.press({gui::Key::Escape});
  d.click_at(ImVec2(4, 4));
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "First"));
  EXPECT_EQ(d.h.app.settings.dismissed_notices, (std::set<std::string>{"b"}));
  d.click(Role::Button, "OK");
  // OK records the shown notice's id beside the one already there. That set decides which alert
  // comes next, so with "a" and "b" in it the third is due.
  EXPECT_EQ(d.h.app.settings.dismissed_notices, (std::set<std::string>{"a", "b"}));
  d.settle();
  EXPECT_TRUE(d.find(Role::Label, "Third"));
  d.click(Role::Button, "OK");
  d.settle();
  EXPECT_TRUE(d.out.widgets.empty()) << "every alert dismissed: nothing is drawn";
}

}  // namespace
}  // namespace orvane::ui::dialogs

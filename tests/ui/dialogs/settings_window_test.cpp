// The window's sizes, columns and footer, and which sections show on which host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/dialogs/settings_fixture.h"
#include "ui/dialogs/modal.h"
#include "tests/ui/fonts_present.h"

namespace orvane::ui::dialogs {
namespace {

using testing::Settings;

TEST(SettingsSize, WindowAndFooterArithmetic) {
  struct Case {
    ImVec2 screen, window;
  };
  // The margins take 64 points off the width and 48 off the height, the caps are 1000 and 820, and
  // neither side goes below 1. So 900 x 700 gives 836 x 652, 1200 x 900 leaves 1136 x 852 and is
  // capped, and 64 x 48 leaves nothing and becomes 1 x 1.
  for (const Case& c : {Case{{1200, 900}, {1000, 820}}, Case{{900, 700}, {836, 652}}, Case{{50, 40}, {1, 1}},
                        Case{{64, 48}, {1, 1}}, Case{{5000, 5000}, {1000, 820}}}) {
    const ImVec2 w = settings_window_size(c.screen);
    EXPECT_EQ(w.x, c.window.x) << c.screen.x;
    EXPECT_EQ(w.y, c.window.y) << c.screen.y;
  }
  const ImVec2 gap(8, 3);
  // Exactly fitting still counts as one row: 100 + 90 for the buttons, 8 for the gap and twice 24
  // for the insets make 246. Half a point less, in the next check, stacks the buttons and raises
  // the footer from 66 to 103.
  EXPECT_EQ(settings_footer(100, 90, gap, 246, true), (SettingsFooter{false, 66}));
  EXPECT_EQ(settings_footer(100, 90, gap, 245.5f, true), (SettingsFooter{true, 103}));
  EXPECT_EQ(settings_footer(900, 90, gap, 300, false), (SettingsFooter{false, 66}));  // only "Done": never stacks
}

class SettingsWindow : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests on this fixture need no
  // font check of their own. The size test above draws nothing and runs even without fonts.
  void SetUp() override { ORVANE_SKIP_WITHOUT_FONTS(); }
  Settings s;
};

TEST_F(SettingsWindow, TwoColumnsFromW760AndOneBelow) {
  const std::vector<std::string> all{"Language", "Updates", "Appearance", "Default install folder",
                                     "Installing on Windows", "Running in the background", "Community"};
  // Less the 64 points of margin, 824 leaves a window of exactly 760 and 823 one of 759, so the
  // last two widths sit on either side of the switch.
  for (float screen_w : {1200.0f, 824.0f, 823.0f}) {
    s.input.screen_size = ImVec2(screen_w, 900);
    s.draw();
    // The order of the titles is the same in both layouts; only their places differ.
    EXPECT_EQ(s.titles(), all) << screen_w;
    const auto* lang = s.find("Language");
    const auto* folder = s.find("Default install folder");
    ASSERT_TRUE(lang && folder);
    // In two columns the first three sections stand on the left and the folder section opens the
    // right column, level with Language. In one column it follows Appearance, the last of those
    // three.
    if (screen_w >= 824) {
      EXPECT_LT(lang->rect.max.x, folder->rect.min.x) << screen_w;
      EXPECT_NEAR(lang->rect.min.y, folder->rect.min.y, 1) << screen_w;
    } else {
      EXPECT_NEAR(lang->rect.min.x, folder->rect.min.x, 1);
      EXPECT_LT(s.find("Appearance")->rect.max.y, folder->rect.min.y);
    }
  }
}

TEST_F(SettingsWindow, HeaderFooterAndAStackedFooterOnANarrowScreen) {
  s.draw();
  EXPECT_TRUE(s.find("Settings"));
  EXPECT_TRUE(s.find("Orvane 0.1.0"));
  EXPECT_TRUE(s.find("bytes://../../../assets/orvane/compass.svg"));
  const auto* quit = s.find("Quit Orvane");
  const auto* done = s.find("Done");
  ASSERT_TRUE(quit && done);
  // One row: Done ends 24 points inside the 1000-point window, Quit at its left.
  EXPECT_NEAR(done->rect.min.y, quit->rect.min.y, 1);
  // Both insets of 24 come off the 1000 points, so the row spans 952.
  EXPECT_NEAR(done->rect.max.x - quit->rect.min.x, 1000 - 48, 1);
  EXPECT_EQ(done->rect.width(), 90);
  EXPECT_LE(done->rect.max.y, 820 + 1);

  // 300 - 64 = 236 points cannot hold both buttons: Done goes under Quit, still at the right.
  s.input.screen_size = ImVec2(300, 700);
  s.draw();
  // Looked up again, because the earlier pointers came from the wide layout.
  quit = s.find("Quit Orvane");
  done = s.find("Done");
  ASSERT_TRUE(quit && done);
  EXPECT_GT(done->rect.min.y, quit->rect.max.y);
  EXPECT_NEAR(done->rect.max.x - quit->rect.min.x, 236 - 48, 1);
  EXPECT_LE(done->rect.max.y, 652 + 1);

  // A screen smaller than the margins: a 1 x 1 window, nothing of negative size.
  s.input.screen_size = ImVec2(50, 40);
  s.draw();
  for (const auto& w : s.last.widgets) EXPECT_GE(w.rect.height(), 0) << w.label;
}

TEST_F(SettingsWindow, SectionsPerHostAndBackend) {
  struct Case {
    Os os;
    bool manages, tray, desktop;
    // Empty when the host has no setting for starting with the system. A value of false still
    // means that the setting exists, so it is enough to bring up the background section.
    std::optional<bool> login;
    std::vector<std::string> titles;
  };
  const std::string L = "Language", U = "Updates", A = "Appearance", F = "Default install folder",
                    W = "Installing on Windows", X = "Installing on Linux", B = "Running in the background",
                    C = "Community";
  // The background section needs managed installs and at least one of tray, desktop or a login
  // value. FreeBsd gets no installing section, and without managed installs four titles remain
  // whatever the host offers.
  const std::vector<Case> cases{
      {Os::Windows, true, false, false, false, {L, U, A, F, W, B, C}},
      {Os::Windows, true, false, false, std::nullopt, {L, U, A, F, W, C}},
      {Os::Linux, true, true, false, std::nullopt, {L, U, A, F, X, B, C}},
      {Os::Linux, true, false, true, std::nullopt, {L, U, A, F, X, B, C}},
      {Os::Linux, true, false, false, std::nullopt, {L, U, A, F, X, C}},
      {Os::FreeBsd, true, false, false, true, {L, U, A, F, B, C}},
      {Os::Windows, false, true, true, true, {L, U, A, C}},
      {Os::Linux, false, true, false, false, {L, U, A, C}},
      {Os::FreeBsd, false, false, false, std::nullopt, {L, U, A, C}},
  };
  for (const Case& c : cases) {
    // The fixture is shared by all rows, so each round sets all five values again and nothing
    // carries over from the row before.
    s.app.host_os = c.os;
    s.app.backend_info.manages_installs = c.manages;
    s.host.tray = c.tray;
    s.host.current_desktop = c.desktop;
    s.host.start_with_system = c.login;
    s.draw();
    const auto where = ::testing::Message() << static_cast<int>(c.os) << c.manages << c.tray << c.desktop
                                             << c.login.has_value();
    EXPECT_EQ(s.titles(), c.titles) << where;
    EXPECT_EQ(s.find("Quit Orvane") != nullptr, c.manages) << where;
    EXPECT_TRUE(s.find("Done")) << where;
    // Automatic updates only with managed installs (here always locked: reviews are required).
    EXPECT_EQ(s.find("Automatically download and install updates") != nullptr, c.manages) << where;
    // The section's title shows for any one of its settings, so each row inside it is checked
    // against its own condition.
    EXPECT_EQ(s.find("Keep running in the tray when the window is closed") != nullptr, c.manages && c.tray) << where;
    EXPECT_EQ(s.find("Show the window on the current desktop") != nullptr, c.manages && c.desktop) << where;
  }
}

TEST_F(SettingsWindow, DoneAndQuitSendNothing) {
  s.draw();
  s.press("Quit Orvane");
  // Quitting goes to the host as a request and leaves the window's close flag alone; only Done
  // sets that.
  EXPECT_EQ(s.host.quit_requests, 1);
  EXPECT_FALSE(s.close);
  s.input.pointer = s.find("Done")->rect.center();
  // Three frames make the click: the pointer arrives, the button goes down, the button comes up.
  s.frame(s.body());
  s.input.primary_down = true;
  s.frame(s.body());
  s.input.primary_down = false;
  s.frame(s.body());
  EXPECT_TRUE(s.close);
  EXPECT_TRUE(s.take_commands().empty());
}

}  // namespace
}  // namespace orvane::ui::dialogs

namespace orvane::ui::dialogs {
namespace {

TEST(SettingsModal, TheDispatcherDrawsItAndEscapeFirstClosesTheOpenList) {
  ORVANE_SKIP_WITHOUT_FONTS();
  testing::Dialogs d;
  install_dialogs(d.h.app.seams);
  d.h.app.modal = app::ModalKind{app::ModalKind::Settings{}};
  d.settle();
  ASSERT_TRUE(d.find(gui::Role::Button, "Done"));
  ASSERT_TRUE(d.find(gui::Role::Label, "Default install folder"));  // the seams are filled
  d.click(gui::Role::ComboBox, "language");
  ASSERT_TRUE(d.h.ctx->any_popup_open());
  // The open list takes the first Escape, so the modal has to survive it; the second one, with no
  // list open, closes the modal.
  d.press(gui::KeyPress{gui::Key::Escape});
  EXPECT_TRUE(d.h.app.modal);
  d.frame();
  d.press(gui::KeyPress{gui::Key::Escape});
  EXPECT_FALSE(d.h.app.modal);
  EXPECT_TRUE(d.h.take_commands().empty());
}

}  // namespace
}  // namespace orvane::ui::dialogs

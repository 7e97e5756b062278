// The small dialogs as the modal host draws them: the program's table of bodies and the seams.
#include <gtest/gtest.h>

#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/fonts_present.h"

namespace orvane::ui::dialogs {
namespace {

using app::ModalKind;
using backend::BackendCommand;
using testing::Dialogs;

// An uninstall is reviewed through ReviewAppRequests and an install through ReviewReleaseRequests;
// the flag picks which is counted.
std::size_t count_reviews(const std::vector<BackendCommand>& commands, bool maintenance) {
  std::size_t n = 0;
  for (const auto& c : commands)
    n += maintenance ? std::holds_alternative<BackendCommand::ReviewAppRequests>(c.value)
                     : std::holds_alternative<BackendCommand::ReviewReleaseRequests>(c.value);
  return n;
}

// A single frame is drawn and nothing is clicked: the uninstall modal replaces itself with the
// review while it is being drawn.
TEST(HostedDialogs, UninstallOpensTheReviewOfThatAppInTheSameFrame) {
  Dialogs d;
  d.h.app.modal = ModalKind{ModalKind::Uninstall{"strakel"}};
  d.frame();
  EXPECT_EQ(count_reviews(d.h.take_commands(), true), 1u);
  EXPECT_EQ(d.h.app.selection, std::set<std::string>{"strakel"});
  ASSERT_TRUE(d.h.app.modal);
  EXPECT_TRUE(d.h.app.modal->is<ModalKind::InstallReview>());
}

// The folder text lives in the modal's own value, which starts empty, so the picked path must be
// found there after the frames of the first click. Only the Install button copies it to the
// settings, and the review then takes the modal's place.
TEST(HostedDialogs, InstallKeepsTheFolderBetweenFramesAndHandsOverToTheReview) {
  ORVANE_SKIP_WITHOUT_FONTS();
  Dialogs d;
  d.h.host.picked_folder = "/data/apps";
  d.h.app.modal = ModalKind{ModalKind::Install{"lumivar", ""}};
  d.settle();
  d.click(gui::Role::Button, "Browse\u2026");
  ASSERT_TRUE(d.h.app.modal);
  ASSERT_TRUE(d.h.app.modal->is<ModalKind::Install>());
  EXPECT_EQ(std::get<ModalKind::Install>(d.h.app.modal->value).folder, "/data/apps");
  d.click(gui::Role::Button, "Install");
  EXPECT_EQ(d.h.app.settings.install_locations.per_app.at("lumivar"), "/data/apps");
  EXPECT_EQ(count_reviews(d.h.take_commands(), false), 1u);
  ASSERT_TRUE(d.h.app.modal);
  EXPECT_TRUE(d.h.app.modal->is<ModalKind::InstallReview>());
}

// Checks only that both seams are filled; neither is called.
TEST(HostedDialogs, TheSeamsCarryTheBanner) {
  app::FrameSeams seams;
  install_dialogs(seams);
  EXPECT_TRUE(seams.show_modal);
  EXPECT_TRUE(seams.launcher_update_banner);
}

}  // namespace
}  // namespace orvane::ui::dialogs

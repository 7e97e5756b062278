#include "ui/dialogs/install_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/dialogs/dialog_fixture.h"
#include "tests/ui/fonts_present.h"

namespace orvane::ui::dialogs {
namespace {

using backend::BackendCommand;
using testing::Dialog;
using ::testing::ElementsAre;

struct FolderCase {
  const char* name;
  std::string folder;
  std::optional<std::string> hint;
  std::optional<std::string> picked;  // the picker's answer; none: cancelled
  std::optional<std::string> start;   // where the picker was asked to start
  std::string after;
};

TEST(InstallFolderRow, BrowseStartsInTheFolderElseTheHintAndKeepsTheTextOnCancel) {
  const FolderCase cases[] = {
      {"folder set", "/home/u/Apps", std::string("/opt"), std::string("/srv/x"), std::string("/home/u/Apps"), "/srv/x"},
      {"root hint", "", std::string("/opt/belmuth"), std::string("/opt/belmuth/a"), std::string("/opt/belmuth"),
       "/opt/belmuth/a"},
      {"system default hint", "", std::string("System default"), std::nullopt, std::string("System default"), ""},
      {"no hint (settings)", "", std::nullopt, std::string("/d"), std::nullopt, "/d"},
      {"cancel keeps text", "/kept", std::nullopt, std::nullopt, std::string("/kept"), "/kept"},
  };
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog d;
    std::string folder = c.folder;
    d.h.host.picked_folder = c.picked;
    d.body = [&](gui::Ui& ui) { install_folder_row(ui, folder, c.hint, d.h.host); };
    d.settle();
    d.click("Browse\u2026");
    ASSERT_EQ(d.h.host.picker_starts.size(), 1u);
    EXPECT_EQ(d.h.host.picker_starts[0], c.start);
    EXPECT_EQ(folder, c.after);
  }
}

TEST(InstallFolderRow, ShowsTheHintOrSystemDefaultAndUseDefaultEmptiesTheField) {
  Dialog d;
  std::string folder = "/somewhere";
  d.body = [&](gui::Ui& ui) { install_folder_row(ui, folder, std::nullopt, d.h.host); };
  d.settle();
  const auto field = d.find(gui::Role::TextField, "install_folder");
  ASSERT_TRUE(field);
  EXPECT_TRUE(d.find(gui::Role::Label, "Install folder"));
  EXPECT_TRUE(d.find(gui::Role::Label, "Apps are placed inside this folder."));
  d.click("Use default");
  EXPECT_EQ(folder, "");
  EXPECT_TRUE(d.h.host.picker_starts.empty());
}

}  // namespace
}  // namespace orvane::ui::dialogs

/*
 * Draws the install folder row and the install, uninstall and replace dialogs one at a time,
 * clicks their buttons by label and checks what they leave behind. A dialog reports through its
 * close flag, the folder text, the app's settings and modal, and the commands sent to the backend.
 * The folder and the flag belong to the test and are passed by reference, because the body that
 * draws the dialog runs again on every frame. A test therefore sets the body, settles the layout
 * so that the recorded rectangles hold still, and only then clicks.
 */
#include "ui/dialogs/install_dialogs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/ui/dialogs/content_fixture.h"
#include "tests/ui/fonts_present.h"

namespace orvane::ui::dialogs {
namespace {

using backend::BackendCommand;
using testing::Content;
using ::testing::ElementsAre;

// One press of Browse: what the row is given, what the picker answers, and what must be in the
// field afterwards.
struct FolderCase {
  const char* name;
  std::string folder;
  std::optional<std::string> hint;
  std::optional<std::string> picked;  // the picker's answer; none: cancelled
  std::optional<std::string> start;   // where the picker was asked to start
  std::string after;
};

// The start is the field's text if there is any, else the hint exactly as given, else nothing.
// With an empty field and the hint /opt/belmuth the picker starts there, and its answer
// /opt/belmuth/a becomes the text. Even the words "System default" are passed on as the start. A
// cancelled picker leaves /kept as it was.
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
    Content d;
    std::string folder = c.folder;
    d.h.host.picked_folder = c.picked;
    d.body = [&](gui::Ui& ui) { install_folder_row(ui, folder, c.hint, d.h.host); };
    d.settle();
    d.click("Browse\u2026");
    // The click takes three frames, and the picker may open on only one of them.
    ASSERT_EQ(d.h.host.picker_starts.size(), 1u);
    EXPECT_EQ(d.h.host.picker_starts[0], c.start);
    EXPECT_EQ(folder, c.after);
  }
}

// Without a hint the row still draws its label and explanation. Use default empties the text by
// itself and never asks the picker.
TEST(InstallFolderRow, ShowsTheHintOrSystemDefaultAndUseDefaultEmptiesTheField) {
  Content d;
  std::string folder = "/somewhere";
  d.body = [&](gui::Ui& ui) { install_folder_row(ui, folder, std::nullopt, d.h.host); };
  d.settle();
  // The field is found by its id, since find accepts either a label or an id.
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

namespace orvane::ui::dialogs {
namespace {

using backend::BackendCommand;
using testing::Content;

// Copies the payloads of one kind of command in the order they were sent, so back() is the latest.
// As they are copies, the result outlives a temporary list passed in.
template <typename T>
std::vector<T> commands_of(const std::vector<BackendCommand>& all) {
  std::vector<T> out;
  for (const auto& c : all)
    if (const auto* v = std::get_if<T>(&c.value)) out.push_back(*v);
  return out;
}

// The buttons are pressed in the order listed. An empty stored value means that the app has no
// entry of its own at all, not an entry with empty text.
struct InstallCase {
  const char* name;
  std::string folder;
  std::vector<const char*> clicks;
  std::optional<std::string> stored;  // per_app entry of the app afterwards
  bool review;                        // an install review of the app was started
};

// Every case begins with /old saved for the app. Installing with an empty folder erases that
// entry, and installing with /data/apps replaces it. Use default changes only the text in the
// dialog, so a Cancel after it still leaves /old.
TEST(InstallDialog, StoresTheFolderOnlyOnInstallThenStartsTheReview) {
  ORVANE_SKIP_WITHOUT_FONTS();
  const InstallCase cases[] = {
      {"empty folder removes the saved one", "", {"Install"}, std::nullopt, true},
      {"set folder replaces it", "/data/apps", {"Install"}, std::string("/data/apps"), true},
      {"cancel stores nothing", "/data/apps", {"Cancel"}, std::string("/old"), false},
      {"use default then cancel", "/data/apps", {"Use default", "Cancel"}, std::string("/old"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Content d;
    d.h.app.settings.install_locations.per_app["lumivar"] = "/old";
    std::string folder = c.folder;
    bool close = false;
    d.body = [&](gui::Ui& ui) {
      // Once the dialog has asked to close it is not drawn again, as a click draws further frames
      // and a closed dialog must not act in them.
      if (!close) install_dialog(d.h.app, ui, "lumivar", folder, d.h.host, close);
    };
    d.settle();
    for (const char* b : c.clicks) d.click(b);
    EXPECT_TRUE(close);
    const auto& per_app = d.h.app.settings.install_locations.per_app;
    const auto it = per_app.find("lumivar");
    // Turns a missing entry into an empty optional, so that removed and kept folders are checked
    // by one comparison.
    EXPECT_EQ(it == per_app.end() ? std::nullopt : std::optional<std::string>(it->second), c.stored);
    const auto commands = d.h.take_commands();
    const auto reviews = commands_of<BackendCommand::ReviewReleaseRequests>(commands);
    ASSERT_EQ(reviews.size(), c.review ? 1u : 0u);
    if (!c.review) continue;
    EXPECT_EQ(d.h.app.selection, std::set<std::string>{"lumivar"});
    ASSERT_TRUE(d.h.app.modal);
    EXPECT_TRUE(d.h.app.modal->is<app::ModalKind::InstallReview>());
    // The backend hears the folder before the review is asked for.
    const auto settings = commands_of<BackendCommand::UpdateSettings>(commands);
    ASSERT_FALSE(settings.empty());
    // The whole map is compared, so an entry that was erased must be gone from what the backend
    // receives too.
    EXPECT_EQ(settings.back().settings.install_locations.per_app, per_app);
    // Install only starts the review; no direct install command goes out beside it.
    EXPECT_TRUE(commands_of<BackendCommand::InstallOrUpdateApp>(commands).empty());
  }
}

// One flag sets two independent things to save a loop: true means a root folder on Linux, false
// means no root on Windows. The AppImage note follows the system, and the picker's start follows
// the root.
TEST(InstallDialog, BrowseStartsAtTheRootOrSystemDefaultAndTheLinuxNoteFollowsTheHost) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const bool with_root : {true, false}) {
    Content d;
    if (with_root) d.h.app.settings.install_locations.root = "/srv/apps";
    d.h.app.host_os = with_root ? Os::Linux : Os::Windows;
    std::string folder;
    bool close = false;
    d.body = [&](gui::Ui& ui) { install_dialog(d.h.app, ui, "lumivar", folder, d.h.host, close); };
    d.settle();
    EXPECT_EQ(d.find(gui::Role::Label, "Custom folders use AppImage on Linux.").has_value(), with_root);
    d.click("Browse\u2026");
    ASSERT_EQ(d.h.host.picker_starts.size(), 1u);
    EXPECT_EQ(d.h.host.picker_starts[0], std::optional<std::string>(with_root ? "/srv/apps" : "System default"));
    EXPECT_FALSE(close);
  }
}

// An id that is not in the catalog makes each dialog ask to close on its first frame, before it
// draws a button, sends a command or opens another modal.
TEST(SmallDialogs, AnUnknownAppDrawsNothingAndCloses) {
  Content d;
  std::string folder;
  // Gives the three dialogs one signature so that the loop can draw them alike; each takes the
  // close flag of its own round.
  const std::function<void(gui::Ui&, bool&)> dialogs[] = {
      [&](gui::Ui& ui, bool& c) { install_dialog(d.h.app, ui, "nope", folder, d.h.host, c); },
      [&](gui::Ui& ui, bool& c) { uninstall_dialog(d.h.app, ui, "nope", c); },
      [&](gui::Ui& ui, bool& c) { replace_dialog(d.h.app, ui, "nope", "/x", c); },
  };
  for (const auto& draw : dialogs) {
    bool close = false;
    d.body = [&](gui::Ui& ui) { draw(ui, close); };
    d.frame();
    EXPECT_TRUE(close);
    EXPECT_TRUE(d.labels(gui::Role::Button).empty());
    EXPECT_TRUE(d.h.take_commands().empty());
    EXPECT_FALSE(d.h.app.modal);
  }
}

// Two other apps are selected beforehand to show that they do not slip into the request, which
// names lumivar alone. The close flag stays false because the modal already holds the review, and
// that has to stay open.
TEST(UninstallDialog, WithReviewsItHandsThatOneAppToTheReviewInTheSameFrame) {
  Content d;
  d.h.app.selection = {"strakel", "vantrel"};
  bool close = false;
  d.body = [&](gui::Ui& ui) { uninstall_dialog(d.h.app, ui, "lumivar", close); };
  d.frame();
  EXPECT_FALSE(close);
  EXPECT_TRUE(d.labels(gui::Role::Button).empty());
  const auto reviews = commands_of<BackendCommand::ReviewAppRequests>(d.h.take_commands());
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(reviews[0].apps, (std::vector<backend::MaintenanceRequest>{{"lumivar", true}}));
  ASSERT_TRUE(d.h.app.modal);
  EXPECT_TRUE(d.h.app.modal->is<app::ModalKind::InstallReview>());
}

// The explanation depends on the kind number of the installation. Kinds 3 and 5 share a text,
// while no installation, 0 and 6 get the general one.
TEST(UninstallDialog, WithoutReviewsItExplainsByKindAndSendsTheUninstall) {
  ORVANE_SKIP_WITHOUT_FONTS();
  const std::pair<std::optional<std::uint8_t>, std::string_view> kinds[] = {
      {std::nullopt, "The app will be removed. Your documents and settings stay."},
      {1, "The app will be moved to the Trash. Your documents and settings stay."},
      {2, "Windows will remove it like any installed program. Your documents and settings stay."},
      {3, "Your system's package manager will remove it, and may ask for your password. Your documents and settings stay."},
      {5, "Your system's package manager will remove it, and may ask for your password. Your documents and settings stay."},
      {0, "The app will be removed. Your documents and settings stay."},
      {6, "The app will be removed. Your documents and settings stay."},
  };
  for (const auto& [kind, text] : kinds) {
    std::optional<backend::InstalledApp> installed;
    if (kind) installed = backend::InstalledApp{"C:\\x", std::nullopt, std::nullopt, *kind};
    // The kind is a byte and would be printed as a character, so it is turned into an int; -1
    // stands for no installation.
    EXPECT_EQ(uninstall_explanation(installed), text) << (kind ? int(*kind) : -1);
  }
  Content d;
  // With reviews off the dialog draws its own text and button instead of handing over. This has to
  // be set before the first frame, since the handover needs no click.
  d.h.backend->reviewed = false;
  d.h.entry("strakel").installed = backend::InstalledApp{"C:\\x", std::nullopt, std::nullopt, 2};
  bool close = false;
  d.body = [&](gui::Ui& ui) { uninstall_dialog(d.h.app, ui, "strakel", close); };
  d.settle();
  EXPECT_TRUE(d.find(gui::Role::Label, kinds[2].second));
  d.click("Uninstall");
  EXPECT_TRUE(close);
  // The full list is compared: the uninstall is the one command sent.
  EXPECT_EQ(d.h.take_commands(), (std::vector<BackendCommand>{{BackendCommand::UninstallApp{"strakel"}}}));
}

// The warning names both the existing path and the app. Replace closes the dialog but leaves the
// review as the modal; Cancel closes it with no review and no modal.
TEST(ReplaceDialog, ReplaceBecomesAReviewOfTheAppAndCancelSendsNothing) {
  ORVANE_SKIP_WITHOUT_FONTS();
  for (const char* button : {"Replace", "Cancel"}) {
    Content d;
    bool close = false;
    d.body = [&](gui::Ui& ui) {
      if (!close) replace_dialog(d.h.app, ui, "lumivar", "C:\\Apps\\Lumivar", close);
    };
    d.settle();
    EXPECT_TRUE(d.find(gui::Role::Label, "C:\\Apps\\Lumivar already exists. Installing Lumivar will overwrite it."));
    d.click(button);
    EXPECT_TRUE(close);
    // The view makes this a comparison of the text and not of two pointers.
    const bool replace = std::string_view(button) == "Replace";
    EXPECT_EQ(commands_of<BackendCommand::ReviewReleaseRequests>(d.h.take_commands()).size(), replace ? 1u : 0u);
    EXPECT_EQ(d.h.app.modal.has_value(), replace);
  }
}

}  // namespace
}  // namespace orvane::ui::dialogs

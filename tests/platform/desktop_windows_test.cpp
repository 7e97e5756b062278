// Notifications as balloons of the notification area, and the folder dialog driven from
// outside as a user would: cancelled, and a folder chosen.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dlgs.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <future>

#include "platform/tray.h"
#include "platform/tray_windows.h"
#include "tests/platform/desktop_windows_test_support.h"
#include "tests/support/test_support.h"

namespace orvane::platform {
namespace {

using namespace tray_windows;
using test::own_windows;
using test::shell_knows;

Notification update_note() { return {"Orvane", "Ilmarin 2.1 is available", "Orvane", "app.orvane.manager"}; }

class NotificationWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::wait_for_notification_area()) GTEST_SKIP() << "this desktop has no notification area";
  }
};

TEST_F(NotificationWindowsTest, WithoutATrayIconABalloonComesWithAnIconOfItsOwnThatGoesWithIt) {
  // What ends a balloon, as the shell reports it.
  for (UINT end : {NIN_BALLOONTIMEOUT, NIN_BALLOONUSERCLICK, NIN_BALLOONHIDE}) {
    auto shown = system_notifications()->show(update_note());
    ASSERT_TRUE(shown) << shown.error();
    auto windows = own_windows(kNotificationWindowClass, false);
    ASSERT_EQ(windows.size(), 1u);
    HWND window = windows.front();
    EXPECT_TRUE(shell_knows(window));
    // Its own balloon showing, and clicks on the icon, leave it.
    ::SendMessageW(window, kCallbackMessage, 0, MAKELPARAM(NIN_BALLOONSHOW, kIconId));
    ::SendMessageW(window, kCallbackMessage, 0, MAKELPARAM(WM_LBUTTONUP, kIconId));
    EXPECT_TRUE(::IsWindow(window));
    ::SendMessageW(window, kCallbackMessage, 0, MAKELPARAM(end, kIconId));
    EXPECT_FALSE(::IsWindow(window)) << "end 0x" << std::hex << end;
    EXPECT_FALSE(shell_knows(window));
  }
}

TEST_F(NotificationWindowsTest, WithATrayIconTheBalloonComesFromIt) {
  auto icon = system_tray()->create_icon({"Orvane", test::solid_picture(64, 64), {{false, "Quit Orvane", true}}});
  ASSERT_TRUE(icon) << icon.error();
  auto shown = system_notifications()->show(update_note());
  ASSERT_TRUE(shown) << shown.error();
  EXPECT_TRUE(own_windows(kNotificationWindowClass, false).empty());
  // A summary alone is the balloon's text.
  EXPECT_TRUE(system_notifications()->show({"Orvane", "", "Orvane", "app.orvane.manager"}));
  // Titles and texts longer than their fields are cut.
  EXPECT_TRUE(system_notifications()->show({std::string(100, 's'), std::string(400, 'b'), "Orvane", ""}));
}

TEST_F(NotificationWindowsTest, ANotificationWithoutTextOrWithBrokenTextIsRefused) {
  auto none = system_notifications()->show({"", "", "Orvane", "app.orvane.manager"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the notification has no text");
  auto broken = system_notifications()->show({"Orvane", "\xc3", "Orvane", "app.orvane.manager"});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "the notification's text is not valid UTF-8");
  EXPECT_TRUE(own_windows(kNotificationWindowClass, false).empty());
}

// The name field: on Windows the edit box of the dialog's name combo box (cmb13), else the
// first visible edit box inside the dialog.
HWND find_edit(HWND dialog) {
  if (HWND combo = ::GetDlgItem(dialog, cmb13)) {
    if (HWND edit = ::FindWindowExW(combo, nullptr, L"Edit", nullptr)) return edit;
  }
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumChildWindows(
      dialog,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        if (test::class_of(child) == L"Edit" && ::IsWindowVisible(child)) {
          s.found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// One run of the system picker, on a thread of its own as a blocked caller would be. A dialog
// still open at the end is cancelled, so a failed check never leaves it behind.
class PickerRun {
 public:
  explicit PickerRun(std::optional<std::string> start) {
    std::promise<std::optional<std::string>> promise;
    result_ = promise.get_future();
    thread_ = std::thread([promise = std::move(promise), start = std::move(start)]() mutable {
      try {
        promise.set_value(system_folder_picker()->pick_folder(start));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
  }
  PickerRun(const PickerRun&) = delete;
  PickerRun& operator=(const PickerRun&) = delete;
  ~PickerRun() {
    if (!closed()) {
      for (HWND dialog : own_windows(L"#32770", false)) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
    // A dialog that cannot be closed keeps its thread; the test has failed by then.
    if (!result_.valid() || result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready) {
      thread_.join();
    } else {
      thread_.detach();
    }
  }
  // The dialog, once visible (ten seconds at most).
  HWND dialog() const { return test::wait_for_own_window(L"#32770"); }
  // Waits (ten seconds at most) for the picker's answer; false when it is still open.
  bool wait_closed() { return result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  bool closed() { return !result_.valid() || result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  std::optional<std::string> answer() { return result_.get(); }

 private:
  std::future<std::optional<std::string>> result_;
  std::thread thread_;
};

TEST(FolderPickerWindowsTest, ACancelledDialogGivesNoFolder) {
  PickerRun run(std::nullopt);
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  // The dialog has a thread of its own, not the caller's.
  EXPECT_NE(::GetWindowThreadProcessId(dialog, nullptr), ::GetCurrentThreadId());
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not close";
  EXPECT_EQ(run.answer(), std::nullopt);
}

std::string utf8_name(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path from_utf8(const std::string& text) { return std::u8string(text.begin(), text.end()); }

// Types `folder` into the dialog's name field and accepts it; false when the dialog has no
// name field.
bool type_and_accept(HWND dialog, const std::filesystem::path& folder) {
  HWND edit = find_edit(dialog);
  if (!edit) return false;
  ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.wstring().c_str()));
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  return true;
}

TEST(FolderPickerWindowsTest, TheFolderTypedIntoTheDialogIsChosen) {
  orvane::test::TempDir temp;
  const auto start = temp.path() / "start";
  const auto target = temp.path() / "Ünïcode target";
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(target);
  PickerRun run(utf8_name(start));
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  if (!type_and_accept(dialog, target)) GTEST_SKIP() << "the folder dialog has no name field to type into";
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not take the folder";
  const auto chosen = run.answer();
  ASSERT_TRUE(chosen);
  const auto path = from_utf8(*chosen);
  EXPECT_EQ(path.filename(), target.filename());
  EXPECT_TRUE(std::filesystem::equivalent(path, target)) << *chosen;
}

TEST(FolderPickerWindowsTest, TheDialogOpensInTheStartFolderWhenItIsOne) {
  // A name typed without a folder is one of the folder the dialog shows: the start.
  orvane::test::TempDir temp;
  const auto start = temp.path() / "Ünïcode start";
  const auto child = start / "child of the start";
  std::filesystem::create_directories(child);
  PickerRun run(utf8_name(start));
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  if (!type_and_accept(dialog, child.filename())) GTEST_SKIP() << "the folder dialog has no name field to type into";
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not take the folder";
  const auto chosen = run.answer();
  ASSERT_TRUE(chosen);
  EXPECT_TRUE(std::filesystem::equivalent(from_utf8(*chosen), child)) << *chosen;
}

TEST(FolderPickerWindowsTest, AStartThatIsNoFolderOpensTheDialogAllTheSame) {
  orvane::test::TempDir temp;
  const auto target = temp.path() / "target";
  std::filesystem::create_directories(target);
  std::ofstream(temp.path() / "file.txt") << "x";
  for (const auto& start : {temp.path() / "file.txt", temp.path() / "missing", std::filesystem::path()}) {
    PickerRun run(utf8_name(start));
    HWND dialog = run.dialog();
    ASSERT_NE(dialog, nullptr) << "the folder dialog did not open for " << start;
    if (!type_and_accept(dialog, target)) GTEST_SKIP() << "the folder dialog has no name field to type into";
    ASSERT_TRUE(run.wait_closed()) << "the dialog did not take the folder, start " << start;
    const auto chosen = run.answer();
    ASSERT_TRUE(chosen) << start;
    EXPECT_TRUE(std::filesystem::equivalent(from_utf8(*chosen), target)) << *chosen;
  }
}

}  // namespace
}  // namespace orvane::platform

// Notifications as balloons of the notification area, and the folder dialog driven from
// outside as a user would: cancelled, and a folder chosen.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <shellapi.h>

#include <filesystem>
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

// The dialog of this process: a visible dialog box window.
HWND wait_for_dialog() { return test::wait_for_own_window(L"#32770"); }

// The first visible edit box inside the dialog: the name field.
HWND find_edit(HWND dialog) {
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

TEST(FolderPickerWindowsTest, ACancelledDialogGivesNoFolder) {
  auto picked = std::async(std::launch::async, [] { return system_folder_picker()->pick_folder(std::nullopt); });
  HWND dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  // The dialog has a thread of its own, not the caller's.
  EXPECT_NE(::GetWindowThreadProcessId(dialog, nullptr), ::GetCurrentThreadId());
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_EQ(picked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(picked.get(), std::nullopt);
}

TEST(FolderPickerWindowsTest, TheFolderTypedIntoTheDialogIsChosen) {
  orvane::test::TempDir temp;
  const auto start = temp.path() / "start";
  const auto target = temp.path() / "Ünïcode target";
  std::filesystem::create_directories(start);
  std::filesystem::create_directories(target);
  const auto windows_name = [](const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
  };
  auto picked = std::async(std::launch::async, [&] { return system_folder_picker()->pick_folder(windows_name(start)); });
  HWND dialog = wait_for_dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  HWND edit = find_edit(dialog);
  if (!edit) {
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    picked.wait();
    GTEST_SKIP() << "the folder dialog has no name field to type into";
  }
  ::SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(target.wstring().c_str()));
  ::PostMessageW(dialog, WM_COMMAND, IDOK, 0);
  ASSERT_EQ(picked.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  const auto chosen = picked.get();
  ASSERT_TRUE(chosen);
  const std::filesystem::path path(std::u8string(chosen->begin(), chosen->end()));
  EXPECT_EQ(path.filename(), target.filename());
  EXPECT_TRUE(std::filesystem::equivalent(path, target)) << *chosen;
}

}  // namespace
}  // namespace orvane::platform

// Notifications as balloons of the notification area, and the folder dialog driven from
// outside as a user would: cancelled, and a folder chosen.
#include "platform/desktop.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dlgs.h>
#include <shellapi.h>

#include <filesystem>
#include <fstream>
#include <atomic>
#include <future>
#include <memory>
#include <utility>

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

// A plain top-level window standing in for the program's, which counts what it handled.
struct OwnerWindow {
  static constexpr const wchar_t* kClass = L"Orvane test dialog owner";
  HWND window = nullptr;
  std::atomic<int> paints{0};

  static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_PAINT) {
      if (auto* self = reinterpret_cast<OwnerWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) ++self->paints;
      PAINTSTRUCT paint;
      ::BeginPaint(window, &paint);
      ::EndPaint(window, &paint);
      return 0;
    }
    return ::DefWindowProcW(window, message, wparam, lparam);
  }
  bool open() {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = proc;
    type.hInstance = ::GetModuleHandleW(nullptr);
    type.lpszClassName = kClass;
    ::RegisterClassExW(&type);  // already registered by an earlier run: the same class
    window = ::CreateWindowExW(0, kClass, L"Orvane", WS_OVERLAPPEDWINDOW, 40, 40, 480, 320, nullptr, nullptr,
                               type.hInstance, nullptr);
    if (!window) return false;
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    ::ShowWindow(window, SW_SHOW);
    return true;
  }
  ~OwnerWindow() {
    if (window) ::DestroyWindow(window);
  }
};

// One run of the system picker on a user-interface thread of its own: the thread makes its
// window, then asks for a folder with the window as the dialog's owner, as the program's main
// thread does. A dialog still open at the end is cancelled, so a failed check never leaves it
// behind.
class PickerRun {
 public:
  explicit PickerRun(std::optional<std::string> start, bool owned = true) {
    std::promise<std::optional<std::string>> promise;
    result_ = promise.get_future();
    std::promise<HWND> made;
    auto owner = made.get_future();
    thread_ = std::thread([this, owned, promise = std::move(promise), made = std::move(made),
                           start = std::move(start)]() mutable {
      thread_id_ = ::GetCurrentThreadId();
      try {
        if (owned && !owner_.open()) {
          made.set_value(nullptr);
          promise.set_value(std::nullopt);
          return;
        }
        made.set_value(owner_.window);
        promise.set_value(system_folder_picker()->pick_folder(start, owner_.window));
        // The owner's end is the thread's: it goes with the dialog's thread, as a window does.
        if (owner_.window) ::DestroyWindow(std::exchange(owner_.window, nullptr));
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    owner_window_ = owner.get();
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
  // The window the dialog belongs to, and the thread both are on.
  HWND owner() const { return owner_window_; }
  DWORD thread_id() const { return thread_id_; }
  int paints() const { return owner_.paints.load(); }
  // Waits (ten seconds at most) for the picker's answer; false when it is still open.
  bool wait_closed() { return result_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
  bool closed() { return !result_.valid() || result_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  std::optional<std::string> answer() { return result_.get(); }

 private:
  std::future<std::optional<std::string>> result_;
  OwnerWindow owner_;
  HWND owner_window_ = nullptr;
  std::atomic<DWORD> thread_id_{0};
  std::thread thread_;
};

// The owner answers a message within the five seconds after which Windows marks a window
// "Not Responding" (a thread that waits on another's dialog answers none for ten); a busy
// machine may take a second or more over a message.
bool answers(HWND window) {
  DWORD_PTR result = 0;
  return ::SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result) != 0;
}

TEST(FolderPickerWindowsTest, TheDialogIsTheOwnersOnItsThreadAndACancelGivesNoFolder) {
  PickerRun run(std::nullopt);
  ASSERT_NE(run.owner(), nullptr) << "the owner window could not be made";
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  // On the caller's thread, owned by its window, which is disabled meanwhile.
  EXPECT_EQ(::GetWindowThreadProcessId(dialog, nullptr), run.thread_id());
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), run.owner());
  EXPECT_FALSE(::IsWindowEnabled(run.owner()));
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not close";
  EXPECT_EQ(run.answer(), std::nullopt);
}

TEST(FolderPickerWindowsTest, WithoutAnOwnerTheDialogStandsAlone) {
  PickerRun run(std::nullopt, false);
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  EXPECT_EQ(::GetWindowThreadProcessId(dialog, nullptr), run.thread_id());
  EXPECT_EQ(::GetWindow(dialog, GW_OWNER), nullptr);
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not close";
  EXPECT_EQ(run.answer(), std::nullopt);
}

// Ten seconds open, twice the time after which Windows greys a window that handles no
// messages: the owner keeps answering and painting, stays disabled, and the tray and its
// balloons (on their own thread) keep working.
TEST(FolderPickerWindowsTest, TheOwnerKeepsAnsweringWhileTheDialogIsOpen) {
  const bool tray = test::wait_for_notification_area();
  std::unique_ptr<TrayIcon> icon;
  if (tray) {
    auto made = system_tray()->create_icon({"Orvane", test::solid_picture(64, 64), {{false, "Quit Orvane", true}}});
    ASSERT_TRUE(made) << made.error();
    icon = std::move(*made);
  }
  PickerRun run(std::nullopt);
  ASSERT_NE(run.owner(), nullptr) << "the owner window could not be made";
  HWND dialog = run.dialog();
  ASSERT_NE(dialog, nullptr) << "the folder dialog did not open";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int probes = 0;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_TRUE(answers(run.owner())) << "the owner did not answer within 5 s, probe " << probes;
    EXPECT_FALSE(::IsHungAppWindow(run.owner())) << "probe " << probes;
    EXPECT_FALSE(::IsWindowEnabled(run.owner())) << "probe " << probes;
    // A part of the owner to draw again is drawn.
    const int painted = run.paints();
    ::InvalidateRect(run.owner(), nullptr, TRUE);
    EXPECT_TRUE(test::wait_until([&] { return run.paints() > painted; })) << "not painted, probe " << probes;
    if (icon) {
      EXPECT_TRUE(icon->set_tooltip("Orvane " + std::to_string(probes)));
      if (probes == 0) {
        EXPECT_TRUE(system_notifications()->show(update_note()));
      }
    }
    ++probes;
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  EXPECT_FALSE(run.closed());
  ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
  ASSERT_TRUE(run.wait_closed()) << "the dialog did not close";
  EXPECT_EQ(run.answer(), std::nullopt);
  if (!tray) GTEST_SKIP() << "this desktop has no notification area: the tray was not tried";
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

#pragma once
// What the tray, notification and folder-dialog tests share: the recording handlers (the
// tray's are installed once per process), pictures, and finding windows of this process.

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/tray.h"
#include "tests/support/patience.h"
#include "platform/tray_windows.h"

namespace orvane::platform::test {

// Every event the tray's handlers were given, in order; safe from any thread.
class TrayRecorder {
 public:
  void add_event(const TrayIconEvent& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
  }
  void add_item(TrayItemId item) {
    std::lock_guard lock(mutex_);
    items_.push_back(item);
    changed_.notify_all();
  }
  std::vector<TrayIconEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Waits for a chosen item (up to the tests' answer limit); all chosen so far.
  std::vector<TrayItemId> wait_for_items(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, ::orvane::test::kAnswerLimit, [&] { return items_.size() >= count; });
    return items_;
  }
  std::vector<TrayItemId> items() {
    std::lock_guard lock(mutex_);
    return items_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
    items_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<TrayIconEvent> events_;
  std::vector<TrayItemId> items_;
};

// The process's recorder, installed as the system tray's handlers on first use.
inline TrayRecorder& tray_recorder() {
  static TrayRecorder* recorder = [] {
    auto* made = new TrayRecorder;
    system_tray()->set_menu_handler([made](TrayItemId item) { made->add_item(item); });
    system_tray()->set_icon_handler([made](const TrayIconEvent& event) { made->add_event(event); });
    return made;
  }();
  return *recorder;
}

inline TrayIconPicture solid_picture(int width, int height, std::uint8_t alpha = 255) {
  TrayIconPicture picture{width, height, {}};
  for (int i = 0; i < width * height; ++i) picture.rgba.insert(picture.rgba.end(), {0x20, 0x80, 0xE0, alpha});
  return picture;
}

inline std::wstring class_of(HWND window) {
  wchar_t name[256] = {};
  const int length = ::GetClassNameW(window, name, 256);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The top-level windows of this process of a class, visible ones only when asked.
inline std::vector<HWND> own_windows(const std::wstring& type, bool visible_only) {
  struct Search {
    std::wstring type;
    bool visible_only;
    std::vector<HWND> found;
  } search{type, visible_only, {}};
  ::EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        DWORD process = 0;
        ::GetWindowThreadProcessId(window, &process);
        if (process == ::GetCurrentProcessId() && class_of(window) == s.type &&
            (!s.visible_only || ::IsWindowVisible(window))) {
          s.found.push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Waits (up to the tests' answer limit) for a visible window of this process of the class.
inline HWND wait_for_own_window(const std::wstring& type) {
  const auto end = std::chrono::steady_clock::now() + ::orvane::test::kAnswerLimit;
  while (std::chrono::steady_clock::now() < end) {
    auto found = own_windows(type, true);
    if (!found.empty()) return found.front();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return nullptr;
}

// Waits (up to the tests' answer limit) until `done` answers true.
inline bool wait_until(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + ::orvane::test::kAnswerLimit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

// Waits (ten seconds at most) for the shell's taskbar, which holds the notification area: a
// desktop may start its shell alongside the first program. The desktop window is asked for
// first, as a program's first window would: Wine starts its desktop (and the taskbar) only then.
inline bool wait_for_notification_area() {
  ::GetDesktopWindow();
  return wait_until([] { return ::FindWindowW(L"Shell_TrayWnd", nullptr) != nullptr; });
}

// Whether the shell has the icon of this window (an empty change succeeds only then).
inline bool shell_knows(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = tray_windows::kIconId;
  return ::Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

}  // namespace orvane::platform::test

#include "platform/tray.h"

#include <windows.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "native/core/log.h"
#include "platform/thread_name.h"
#include "platform/tray_windows.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

namespace tray_windows {

std::wstring fit_field(std::wstring_view text, std::size_t units) {
  if (units == 0) return {};
  std::size_t keep = std::min(text.size(), units - 1);
  if (keep < text.size() && keep > 0 && text[keep - 1] >= 0xD800 && text[keep - 1] <= 0xDBFF) --keep;
  return std::wstring(text.substr(0, keep));
}

}  // namespace tray_windows

namespace {

using namespace tray_windows;

constexpr std::string_view kTrayTarget = "orvane::platform::tray";
constexpr std::string_view kLoopStopped = "the tray's thread has stopped";
constexpr wchar_t kLoopWindowClass[] = L"Orvane tray loop";
constexpr UINT kRunTasks = WM_APP + 2;
constexpr UINT kOpenMenu = WM_APP + 3;  // wParam: the anchor, packed as the callback's
constexpr UINT_PTR kNotificationLimitTimer = 1;

struct Handlers {
  std::mutex mutex;
  std::function<void(TrayItemId)> menu;
  std::function<void(const TrayIconEvent&)> icon;
};

// Kept to the end of the process, as the loop thread that calls them.
Handlers& handlers() {
  static auto* const kept = new Handlers;
  return *kept;
}

template <std::size_t N>
void put_field(wchar_t (&field)[N], std::wstring_view text) {
  const std::wstring fitted = fit_field(text, N);
  std::copy(fitted.begin(), fitted.end(), field);
  field[fitted.size()] = L'\0';
}

// The picture at width x height: each target pixel is the mean of the source area it covers,
// weighted by alpha (so transparent pixels lend no colour), as BGRA with straight alpha, rows
// top first.
std::vector<std::uint8_t> scaled_bgra(const TrayIconPicture& picture, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const double sx = static_cast<double>(picture.width) / width;
  const double sy = static_cast<double>(picture.height) / height;
  for (int y = 0; y < height; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < width; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      for (int py = static_cast<int>(y0); py < picture.height && py < y1; ++py) {
        const double wy = std::min<double>(py + 1, y1) - std::max<double>(py, y0);
        for (int px = static_cast<int>(x0); px < picture.width && px < x1; ++px) {
          const double w = wy * (std::min<double>(px + 1, x1) - std::max<double>(px, x0));
          const std::uint8_t* p =
              &picture.rgba[(static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) + px) * 4];
          const double alpha = p[3] * w;
          sum[0] += p[0] * alpha;
          sum[1] += p[1] * alpha;
          sum[2] += p[2] * alpha;
          sum[3] += alpha;
          area += w;
        }
      }
      std::uint8_t* o = &out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4];
      if (sum[3] > 0) {
        const auto channel = [&](double v) { return static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0)); };
        o[0] = channel(sum[2] / sum[3]);
        o[1] = channel(sum[1] / sum[3]);
        o[2] = channel(sum[0] / sum[3]);
        o[3] = channel(sum[3] / area);
      }
    }
  }
  return out;
}

}  // namespace

namespace tray_windows {

HICON icon_from_picture(const TrayIconPicture& picture, int width, int height) {
  if (width <= 0 || height <= 0 || picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = width;
  header.bV5Height = -height;  // rows top first
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  HDC screen = ::GetDC(nullptr);
  HBITMAP color = ::CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS, &bits, nullptr, 0);
  ::ReleaseDC(nullptr, screen);
  if (!color) return nullptr;
  const auto pixels = scaled_bgra(picture, width, height);
  std::copy(pixels.begin(), pixels.end(), static_cast<std::uint8_t*>(bits));
  // Windows draws a 32-bit icon by its alpha and ignores the mask, unless every alpha is 0;
  // the mask is still right for anything that draws without alpha. Its rows are whole
  // 16-bit words, the leftmost pixel in the highest bit, a set bit transparent.
  const std::size_t stride = static_cast<std::size_t>((width + 15) / 16 * 2);
  std::vector<std::uint8_t> mask_bits(stride * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * 4 + 3] == 0) {
        mask_bits[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  HBITMAP mask = ::CreateBitmap(width, height, 1, 1, mask_bits.data());
  HICON icon = nullptr;
  if (mask) {
    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmMask = mask;
    info.hbmColor = color;
    icon = ::CreateIconIndirect(&info);  // copies both bitmaps
    ::DeleteObject(mask);
  }
  ::DeleteObject(color);
  return icon;
}

}  // namespace tray_windows

namespace {

// A label as a menu shows it: '&' marks a mnemonic there, so a literal one is doubled.
std::wstring menu_text(std::wstring_view label) {
  std::wstring text;
  text.reserve(label.size());
  for (wchar_t c : label) {
    text += c;
    if (c == L'&') text += L'&';
  }
  return text;
}

std::optional<TrayIconEvent> icon_event(UINT event) {
  using Kind = TrayIconEvent::Kind;
  using B = TrayMouseButton;
  using S = TrayButtonState;
  switch (event) {
    case WM_LBUTTONDOWN: return TrayIconEvent{Kind::Click, B::Left, S::Down};
    case WM_LBUTTONUP: return TrayIconEvent{Kind::Click, B::Left, S::Up};
    case WM_RBUTTONDOWN: return TrayIconEvent{Kind::Click, B::Right, S::Down};
    case WM_RBUTTONUP: return TrayIconEvent{Kind::Click, B::Right, S::Up};
    case WM_MBUTTONDOWN: return TrayIconEvent{Kind::Click, B::Middle, S::Down};
    case WM_MBUTTONUP: return TrayIconEvent{Kind::Click, B::Middle, S::Up};
    case WM_LBUTTONDBLCLK: return TrayIconEvent{Kind::DoubleClick, B::Left, S::Down};
    case WM_RBUTTONDBLCLK: return TrayIconEvent{Kind::DoubleClick, B::Right, S::Down};
    case WM_MBUTTONDBLCLK: return TrayIconEvent{Kind::DoubleClick, B::Middle, S::Down};
    case WM_MOUSEMOVE: return TrayIconEvent{Kind::Move, B::Left, S::Up};
    // Windows reports the pointer's arrival and departure as the rich pop-up's opening and
    // closing.
    case NIN_POPUPOPEN: return TrayIconEvent{Kind::Enter, B::Left, S::Up};
    case NIN_POPUPCLOSE: return TrayIconEvent{Kind::Leave, B::Left, S::Up};
    // NIN_SELECT follows every WM_LBUTTONUP, which was reported already; the keyboard's
    // NIN_KEYSELECT and the balloon's notices are no events of the icon.
    default: return std::nullopt;
  }
}

void deliver_icon_event(const TrayIconEvent& event) {
  std::function<void(const TrayIconEvent&)> handler;
  {
    std::lock_guard lock(handlers().mutex);
    handler = handlers().icon;
  }
  if (handler) handler(event);
}

void deliver_menu_item(TrayItemId item) {
  std::function<void(TrayItemId)> handler;
  {
    std::lock_guard lock(handlers().mutex);
    handler = handlers().menu;
  }
  if (handler) handler(item);
}

// The windows of the icons the notification area has, for their removal from any thread as
// the process ends (remove_icons_now): plain atomics, constant-initialised, so that no lock or
// thread of the process (the tray's own may be the one that is stuck) can hold it up.
constinit std::array<std::atomic<HWND>, 32> in_shell_windows{};

void note_in_shell(HWND window) {
  for (auto& slot : in_shell_windows) {
    HWND free = nullptr;
    if (slot.compare_exchange_strong(free, window)) return;
  }
  // More icons at once than slots: the extra ones (short-lived balloons) go with the shell.
}

void note_out_of_shell(HWND window) {
  for (auto& slot : in_shell_windows) {
    HWND held = window;
    if (slot.compare_exchange_strong(held, nullptr)) return;
  }
}

class TrayLoop;

// One icon in the notification area, with its hidden window; owned by the loop and touched
// on its thread only.
struct IconWindow {
  TrayLoop* loop = nullptr;
  HWND window = nullptr;
  bool notification = false;  // the short-lived icon of a notification
  TrayIconPicture picture;    // a program icon's, made again for a new shell
  HICON small_icon = nullptr;  // the notification area's size
  HICON large_icon = nullptr;  // the balloon's
  bool owns_icons = true;      // false for the system's shared icon
  std::wstring tooltip;
  HMENU menu = nullptr;
  bool in_shell = false;
  bool menu_open = false;
  bool closing = false;

  IconWindow() = default;
  IconWindow(const IconWindow&) = delete;
  IconWindow& operator=(const IconWindow&) = delete;
  ~IconWindow() {
    if (window) {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      ::DestroyWindow(window);
    }
    if (menu) ::DestroyMenu(menu);
    drop_icons();
  }
  void drop_icons() {
    if (owns_icons) {
      if (small_icon) ::DestroyIcon(small_icon);
      if (large_icon) ::DestroyIcon(large_icon);
    }
    small_icon = large_icon = nullptr;
  }
  NOTIFYICONDATAW address() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = kIconId;
    return data;
  }
};

LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK icon_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

// The tray's thread: its message loop runs every icon window, and other threads hand it
// their work as tasks. Started with the first icon or notification, it lives as long as the
// process.
class TrayLoop {
 public:
  static tl::expected<TrayLoop*, std::string> instance() {
    static std::mutex mutex;
    static TrayLoop* loop = nullptr;
    std::lock_guard lock(mutex);
    if (loop) return loop;
    auto made = std::make_unique<TrayLoop>();
    std::promise<std::string> started;
    auto failure = started.get_future();
    try {
      std::thread([self = made.get(), started = std::move(started)]() mutable { self->main(std::move(started)); })
          .detach();
    } catch (const std::system_error& e) {
      return tl::make_unexpected(std::string("the tray's thread could not start: ") + e.what());
    }
    if (auto text = failure.get(); !text.empty()) return tl::make_unexpected(std::move(text));
    loop = made.release();
    return loop;
  }

  // Tasks run one after another: one that waits on the shell may let other senders' messages
  // in, and those leave their tasks to the run already under way.
  void run_tasks() {
    if (running_tasks_) return;
    running_tasks_ = true;
    for (;;) {
      std::shared_ptr<Task> task;
      {
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) break;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      try {
        task->body();
      } catch (const std::exception& e) {
        log::error(kTrayTarget, "a tray task failed: {}", e.what());
      } catch (...) {
        log::error(kTrayTarget, "a tray task failed");
      }
      {
        std::lock_guard lock(mutex_);
        task->done = true;
      }
      done_.notify_all();
    }
    running_tasks_ = false;
  }

  // Runs `body` on the loop's thread and returns when it has run: true, or false when the
  // loop has stopped and never will.
  bool run(std::function<void()> body) {
    if (::GetCurrentThreadId() == thread_) {
      body();
      return true;
    }
    auto task = std::make_shared<Task>();
    task->body = std::move(body);
    {
      std::lock_guard lock(mutex_);
      tasks_.push_back(task);
    }
    // Sent, not posted: a sent message also gets through the menu's modal loop and never
    // finds the queue full. It may return before the task ran (see run_tasks).
    ::SendMessageW(control_, kRunTasks, 0, 0);
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return task->done || stopped_; });
    return task->done;
  }

  // Everything below runs on the loop's thread.

  tl::expected<IconWindow*, std::string> open_icon(const TrayIconSpec& spec, const std::vector<TrayItemId>& ids) {
    const auto& picture = spec.picture;
    if (picture.width <= 0 || picture.height <= 0 ||
        picture.rgba.size() != static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height) * 4) {
      return tl::make_unexpected(
          fmt::format("the tray icon picture is not {} x {} RGBA pixels", picture.width, picture.height));
    }
    auto tooltip = win32_text::to_wide(spec.tooltip);
    if (!tooltip) return tl::make_unexpected(std::string("the tray icon's tooltip is not valid UTF-8"));
    auto icon = std::make_unique<IconWindow>();
    icon->loop = this;
    icon->picture = picture;
    icon->tooltip = std::move(*tooltip);
    icon->menu = ::CreatePopupMenu();
    if (!icon->menu) return tl::make_unexpected("the tray menu could not be made: " + last_error().message);
    for (std::size_t i = 0; i < spec.menu.size(); ++i) {
      const auto& entry = spec.menu[i];
      BOOL appended = FALSE;
      if (entry.separator) {
        appended = ::AppendMenuW(icon->menu, MF_SEPARATOR, ids[i], nullptr);
      } else {
        auto label = win32_text::to_wide(entry.label);
        if (!label) return tl::make_unexpected(std::string("a tray menu label is not valid UTF-8"));
        appended = ::AppendMenuW(icon->menu, MF_STRING | (entry.enabled ? MF_ENABLED : MF_GRAYED), ids[i],
                                 menu_text(*label).c_str());
      }
      if (!appended) return tl::make_unexpected("the tray menu could not be made: " + last_error().message);
    }
    if (!make_icons(*icon)) return tl::make_unexpected("the tray icon could not be made: " + last_error().message);
    if (auto made = make_window(*icon, kIconWindowClass); !made) return tl::make_unexpected(made.error());
    if (!add_to_shell(*icon)) return tl::make_unexpected(std::string("the notification area did not take the icon"));
    program_icons_.push_back(icon.get());
    return icon.release();
  }

  // Removes the icon from the shell at once; its window and menu go as soon as its menu, if
  // open, has closed.
  void close_icon(IconWindow* icon) {
    remove_from_shell(*icon);
    std::erase(program_icons_, icon);
    std::erase(notifications_, icon);
    icon->closing = true;
    if (icon->menu_open) {
      ::EndMenu();
      return;
    }
    delete icon;
  }

  tl::expected<void, std::string> set_tooltip(IconWindow& icon, std::wstring text) {
    icon.tooltip = std::move(text);
    auto data = icon.address();
    data.uFlags = NIF_TIP | NIF_SHOWTIP;
    put_field(data.szTip, icon.tooltip);
    if (!icon.in_shell || !::Shell_NotifyIconW(NIM_MODIFY, &data)) {
      return tl::make_unexpected(std::string("the notification area did not take the tooltip"));
    }
    return {};
  }

  void set_label(IconWindow& icon, TrayItemId item, const std::wstring& label) {
    const UINT state = ::GetMenuState(icon.menu, item, MF_BYCOMMAND);
    if (state == static_cast<UINT>(-1) || (state & MF_SEPARATOR) != 0) return;
    std::wstring text = menu_text(label);
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_STRING;
    info.dwTypeData = text.data();
    ::SetMenuItemInfoW(icon.menu, item, FALSE, &info);
  }

  tl::expected<void, std::string> show_balloon(std::wstring title, std::wstring text, std::wstring sender) {
    // A balloon without text removes the one shown, so a lone summary becomes the text.
    if (text.empty()) text.swap(title);
    if (text.empty()) return tl::make_unexpected(std::string("the notification has no text"));
    IconWindow* target = nullptr;
    for (auto it = program_icons_.rbegin(); it != program_icons_.rend() && !target; ++it) {
      if ((*it)->in_shell) target = *it;
    }
    if (!target) {
      auto made = open_notification_icon(std::move(sender));
      if (!made) return tl::make_unexpected(made.error());
      target = *made;
    }
    auto data = target->address();
    data.uFlags = NIF_INFO;
    put_field(data.szInfoTitle, title);
    put_field(data.szInfo, text);
    data.dwInfoFlags = NIIF_USER | NIIF_LARGE_ICON | NIIF_RESPECT_QUIET_TIME;
    data.hBalloonIcon = target->large_icon;
    if (!::Shell_NotifyIconW(NIM_MODIFY, &data)) {
      if (target->notification) close_icon(target);
      return tl::make_unexpected(std::string("the notification area did not take the notification"));
    }
    if (target->notification) ::SetTimer(target->window, kNotificationLimitTimer, notification_limit_ms(), nullptr);
    return {};
  }

  std::optional<LRESULT> handle(IconWindow* icon, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND window = icon->window;
    const bool from_shell = message == kCallbackMessage || (taskbar_created_ != 0 && message == taskbar_created_);
    if (from_shell && running_tasks_) {
      // Sent to us while a task waited on the shell: handled after the task, from the queue.
      ::PostMessageW(window, message, wparam, lparam);
      return 0;
    }
    if (message == kCallbackMessage) {
      callback(*icon, wparam, lparam);
      return 0;
    }
    if (from_shell) {
      shell_restarted(*icon);
      return 0;
    }
    switch (message) {
      case kOpenMenu:
        show_menu(*icon, GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam));
        return 0;
      case WM_TIMER:
        if (wparam == kNotificationLimitTimer && icon->notification) close_icon(icon);
        return 0;
      case WM_CLOSE:
        return 0;  // an icon's window goes with its icon, never by itself
      default:
        return std::nullopt;
    }
  }

 private:
  struct Task {
    std::function<void()> body;
    bool done = false;
  };

  void main(std::promise<std::string> started) {
    std::string failure;
    try {
      set_current_thread_name("orvane-tray");
      thread_ = ::GetCurrentThreadId();
      instance_ = ::GetModuleHandleW(nullptr);
      taskbar_created_ = ::RegisterWindowMessageW(L"TaskbarCreated");
      for (const wchar_t* name : {kLoopWindowClass, kIconWindowClass, kNotificationWindowClass}) {
        WNDCLASSEXW type{};
        type.cbSize = sizeof(type);
        type.lpfnWndProc = name == kLoopWindowClass ? loop_window_proc : icon_window_proc;
        type.hInstance = instance_;
        type.lpszClassName = name;
        if (!::RegisterClassExW(&type) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
          failure = "the tray's window class could not be registered: " + last_error().message;
          break;
        }
      }
      if (failure.empty()) {
        control_ = ::CreateWindowExW(0, kLoopWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance_, nullptr);
        if (!control_) {
          failure = "the tray's window could not be made: " + last_error().message;
        } else {
          ::SetWindowLongPtrW(control_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        }
      }
    } catch (const std::exception& e) {
      failure = std::string("the tray's thread failed: ") + e.what();
    }
    const bool ok = failure.empty();
    started.set_value(std::move(failure));
    if (!ok) return;
    // The window procedures catch what their handlers throw; this is the thread's last guard.
    try {
      MSG message;
      while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
      }
      log::error(kTrayTarget, "the tray's message loop ended");
    } catch (...) {
      log::error(kTrayTarget, "the tray's message loop stopped unexpectedly");
    }
    // Whoever waits on a task now, or asks later, hears that it will not run.
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    done_.notify_all();
  }

  // The notification area's icon size and the balloon's, for this thread's DPI.
  static bool make_icons(IconWindow& icon) {
    HICON small_icon = icon_from_picture(icon.picture, ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON));
    HICON large_icon = icon_from_picture(icon.picture, ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON));
    if (!small_icon || !large_icon) {
      if (small_icon) ::DestroyIcon(small_icon);
      if (large_icon) ::DestroyIcon(large_icon);
      return false;
    }
    icon.drop_icons();
    icon.small_icon = small_icon;
    icon.large_icon = large_icon;
    icon.owns_icons = true;
    return true;
  }

  // The program's own icon, as Explorer shows the executable; the system's application icon
  // when it has none.
  static void take_program_icons(IconWindow& icon) {
    std::wstring path(32768, L'\0');
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    HICON large_icon = nullptr, small_icon = nullptr;
    if (length > 0 && length < path.size()) {
      path.resize(length);
      ::ExtractIconExW(path.c_str(), 0, &large_icon, &small_icon, 1);
    }
    if (large_icon && small_icon) {
      icon.small_icon = small_icon;
      icon.large_icon = large_icon;
      icon.owns_icons = true;
      return;
    }
    if (large_icon) ::DestroyIcon(large_icon);
    if (small_icon) ::DestroyIcon(small_icon);
    icon.small_icon = icon.large_icon = ::LoadIconW(nullptr, reinterpret_cast<const wchar_t*>(IDI_APPLICATION));
    icon.owns_icons = false;
  }

  tl::expected<void, std::string> make_window(IconWindow& icon, const wchar_t* type) {
    // Hidden, but top-level: the shell's TaskbarCreated is broadcast to top-level windows.
    icon.window = ::CreateWindowExW(WS_EX_TOOLWINDOW, type, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance_, nullptr);
    if (!icon.window) return tl::make_unexpected("the tray icon's window could not be made: " + last_error().message);
    // An elevated program gets the broadcast from the (unelevated) shell only when it lets it in.
    if (taskbar_created_ != 0) ::ChangeWindowMessageFilterEx(icon.window, taskbar_created_, MSGFLT_ALLOW, nullptr);
    ::SetWindowLongPtrW(icon.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&icon));
    return {};
  }

  static bool add_to_shell(IconWindow& icon) {
    auto data = icon.address();
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.uCallbackMessage = kCallbackMessage;
    data.hIcon = icon.small_icon;
    put_field(data.szTip, icon.tooltip);
    if (!::Shell_NotifyIconW(NIM_ADD, &data)) {
      // A shell still busy starting (at logon) may answer after the call's time limit and
      // have added the icon all the same; an empty change, queued behind the add, tells.
      const DWORD error = ::GetLastError();
      auto probe = icon.address();
      if (error != ERROR_TIMEOUT || !::Shell_NotifyIconW(NIM_MODIFY, &probe)) return false;
    }
    icon.in_shell = true;
    note_in_shell(icon.window);
    data.uVersion = NOTIFYICON_VERSION_4;
    if (!::Shell_NotifyIconW(NIM_SETVERSION, &data)) {
      remove_from_shell(icon);
      return false;
    }
    return true;
  }

  static void remove_from_shell(IconWindow& icon) {
    if (!icon.in_shell) return;
    auto data = icon.address();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    icon.in_shell = false;
    note_out_of_shell(icon.window);
  }

  tl::expected<IconWindow*, std::string> open_notification_icon(std::wstring sender) {
    auto icon = std::make_unique<IconWindow>();
    icon->loop = this;
    icon->notification = true;
    icon->tooltip = std::move(sender);
    take_program_icons(*icon);
    if (auto made = make_window(*icon, kNotificationWindowClass); !made) return tl::make_unexpected(made.error());
    if (!add_to_shell(*icon)) {
      return tl::make_unexpected(std::string("the notification area did not take the notification's icon"));
    }
    notifications_.push_back(icon.get());
    return icon.release();
  }

  // The system's display time of notifications and a minute more: the short-lived icon goes
  // then even when the shell never said that its balloon went.
  static UINT notification_limit_ms() {
    ULONG seconds = 0;
    if (!::SystemParametersInfoW(SPI_GETMESSAGEDURATION, 0, &seconds, 0) || seconds == 0) seconds = 5;
    return static_cast<UINT>(std::min<ULONG>(seconds, 3600) + 60) * 1000;
  }

  void callback(IconWindow& icon, WPARAM wparam, LPARAM lparam) {
    if (HIWORD(lparam) != kIconId || icon.closing) return;
    const UINT event = LOWORD(lparam);
    if (icon.notification) {
      if (event == NIN_BALLOONTIMEOUT || event == NIN_BALLOONUSERCLICK || event == NIN_BALLOONHIDE) close_icon(&icon);
      return;
    }
    if (event == WM_CONTEXTMENU) {
      // Opened from the queue, so that the menu's modal loop never runs inside another call.
      ::PostMessageW(icon.window, kOpenMenu, wparam, 0);
      return;
    }
    if (auto translated = icon_event(event)) deliver_icon_event(*translated);
  }

  void show_menu(IconWindow& icon, int x, int y) {
    if (!icon.menu || icon.menu_open || icon.closing) return;
    // The menu closes on a click elsewhere only when its window is the foreground one.
    ::SetForegroundWindow(icon.window);
    UINT flags = TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON;
    flags |= ::GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    icon.menu_open = true;
    const BOOL chosen = ::TrackPopupMenuEx(icon.menu, flags, x, y, icon.window, nullptr);
    icon.menu_open = false;
    // Without a message after it, the next menu of this window would close at once.
    ::PostMessageW(icon.window, WM_NULL, 0, 0);
    if (icon.closing) {
      delete &icon;
      return;
    }
    if (chosen > 0) deliver_menu_item(static_cast<TrayItemId>(chosen));
  }

  // A new shell (Explorer restarted, or the taskbar made again) knows no icon: the program's
  // are added again, at the icon size of now; a notification's icon has lost its balloon.
  void shell_restarted(IconWindow& icon) {
    if (icon.closing) return;
    if (icon.notification) {
      close_icon(&icon);
      return;
    }
    auto data = icon.address();
    ::Shell_NotifyIconW(NIM_DELETE, &data);
    icon.in_shell = false;
    note_out_of_shell(icon.window);
    make_icons(icon);
    if (!add_to_shell(icon)) log::warn(kTrayTarget, "the tray icon could not be added to the new notification area");
  }

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<std::shared_ptr<Task>> tasks_;
  bool stopped_ = false;
  // Set before the thread reports its start and never changed.
  DWORD thread_ = 0;
  HINSTANCE instance_ = nullptr;
  HWND control_ = nullptr;
  UINT taskbar_created_ = 0;
  // The loop's thread only.
  bool running_tasks_ = false;
  std::vector<IconWindow*> program_icons_;
  std::vector<IconWindow*> notifications_;
};

// Messages reach the loop and the icons through their windows' user data, set once each
// window is made.
LRESULT CALLBACK loop_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == kRunTasks) {
    if (auto* loop = reinterpret_cast<TrayLoop*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
      loop->run_tasks();
      return 0;
    }
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK icon_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  try {
    if (auto* icon = reinterpret_cast<IconWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA))) {
      if (auto handled = icon->loop->handle(icon, message, wparam, lparam)) return *handled;
    }
  } catch (const std::exception& e) {
    log::error(kTrayTarget, "the tray's message loop: {}", e.what());
  } catch (...) {
    log::error(kTrayTarget, "the tray's message loop failed");
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

class WindowsTrayIcon final : public TrayIcon {
 public:
  WindowsTrayIcon(TrayLoop& loop, IconWindow* icon, std::vector<TrayItemId> ids)
      : loop_(loop), icon_(icon), ids_(std::move(ids)) {}
  ~WindowsTrayIcon() override {
    try {
      // A stopped loop has no message loop left to call the icon's window: the shell
      // drops the icon once it finds the window gone.
      loop_.run([this] { loop_.close_icon(icon_); });
    } catch (...) {
      log::error(kTrayTarget, "the tray icon could not be removed");
    }
  }

  const std::vector<TrayItemId>& item_ids() const override { return ids_; }

  tl::expected<void, std::string> set_tooltip(const std::string& text) override {
    auto wide = win32_text::to_wide(text);
    if (!wide) return tl::make_unexpected(std::string("the tooltip is not valid UTF-8"));
    tl::expected<void, std::string> result = tl::make_unexpected(std::string(kLoopStopped));
    loop_.run([&] { result = loop_.set_tooltip(*icon_, std::move(*wide)); });
    return result;
  }

  void set_item_label(TrayItemId item, const std::string& label) override {
    auto wide = win32_text::to_wide(label);
    if (!wide) return;
    loop_.run([&] { loop_.set_label(*icon_, item, *wide); });
  }

 private:
  TrayLoop& loop_;
  IconWindow* icon_;
  std::vector<TrayItemId> ids_;
};

class WindowsTray final : public TrayService {
 public:
  tl::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TrayIconSpec& spec) override {
    auto loop = TrayLoop::instance();
    if (!loop) return tl::make_unexpected(loop.error());
    // Identifiers are unique in the process, so the one menu handler can tell every entry apart.
    static std::atomic<TrayItemId> next{1};
    const TrayItemId first = next.fetch_add(static_cast<TrayItemId>(spec.menu.size()));
    std::vector<TrayItemId> ids;
    for (std::size_t i = 0; i < spec.menu.size(); ++i) ids.push_back(first + static_cast<TrayItemId>(i));
    tl::expected<IconWindow*, std::string> opened = tl::make_unexpected(std::string(kLoopStopped));
    (*loop)->run([&] { opened = (*loop)->open_icon(spec, ids); });
    if (!opened) return tl::make_unexpected(opened.error());
    return std::make_unique<WindowsTrayIcon>(**loop, *opened, std::move(ids));
  }
  bool set_menu_handler(std::function<void(TrayItemId)> handler) override {
    std::lock_guard lock(handlers().mutex);
    if (handlers().menu) return false;
    handlers().menu = std::move(handler);
    return true;
  }
  bool set_icon_handler(std::function<void(const TrayIconEvent&)> handler) override {
    std::lock_guard lock(handlers().mutex);
    if (handlers().icon) return false;
    handlers().icon = std::move(handler);
    return true;
  }
  // Waited for at most half a second: under Wine the notification area hides its own window
  // as its last icon goes and waits 2 s for a window manager to withdraw it (Xvfb has none),
  // and NIM_DELETE waits with it, while the icon is gone as soon as the area has the request.
  void remove_icons_now() override {
    struct Removal {
      std::mutex mutex;
      std::condition_variable done_changed;
      bool done = false;
    };
    const auto removal = std::make_shared<Removal>();
    const auto remove = [removal] {
      for (auto& slot : in_shell_windows) {
        if (HWND window = slot.exchange(nullptr)) {
          NOTIFYICONDATAW data{};
          data.cbSize = sizeof(data);
          data.hWnd = window;
          data.uID = kIconId;
          ::Shell_NotifyIconW(NIM_DELETE, &data);
        }
      }
      {
        std::lock_guard lock(removal->mutex);
        removal->done = true;
      }
      removal->done_changed.notify_all();
    };
    try {
      std::thread(remove).detach();
    } catch (const std::system_error&) {
      remove();
      return;
    }
    std::unique_lock lock(removal->mutex);
    removal->done_changed.wait_for(lock, std::chrono::milliseconds(500), [&] { return removal->done; });
  }
};

}  // namespace

namespace tray_windows {

tl::expected<void, std::string> show_balloon(const std::string& title, const std::string& text,
                                             const std::string& sender) {
  auto wide_title = win32_text::to_wide(title);
  auto wide_text = win32_text::to_wide(text);
  auto wide_sender = win32_text::to_wide(sender);
  if (!wide_title || !wide_text || !wide_sender) {
    return tl::make_unexpected(std::string("the notification's text is not valid UTF-8"));
  }
  auto loop = TrayLoop::instance();
  if (!loop) return tl::make_unexpected(loop.error());
  tl::expected<void, std::string> result = tl::make_unexpected(std::string(kLoopStopped));
  (*loop)->run([&] {
    result = (*loop)->show_balloon(std::move(*wide_title), std::move(*wide_text), std::move(*wide_sender));
  });
  return result;
}

}  // namespace tray_windows

// Kept to the end of the process: its loop thread may call the handlers until then.
std::shared_ptr<TrayService> system_tray() {
  static const auto* const service = new std::shared_ptr<TrayService>(std::make_shared<WindowsTray>());
  return *service;
}

}  // namespace orvane::platform

#include "platform/desktop.h"

#include <windows.h>
#include <shobjidl.h>

#include <climits>
#include <system_error>
#include <thread>

#include "native/core/log.h"
#include "platform/thread_name.h"
#include "platform/tray_windows.h"
#include "platform/win32_windows.h"

namespace orvane::platform {

namespace {

constexpr std::string_view kDesktopTarget = "orvane::platform::desktop";

// Balloons of the notification area (docs/decisions.md says why not toasts). The app id ties
// a toast to a Start-menu shortcut; a balloon belongs to its icon, so it has no use here.
class BalloonNotifications final : public NotificationService {
 public:
  tl::expected<void, std::string> show(const Notification& notification) override {
    return tray_windows::show_balloon(notification.summary, notification.body, notification.app_name);
  }
};

template <class T>
struct ComRef {
  T* p = nullptr;
  ComRef() = default;
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;
  ~ComRef() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

std::string hresult_text(HRESULT result) { return fmt::format("0x{:08x}", static_cast<std::uint32_t>(result)); }

// UTF-16 to UTF-8, refusing what is no valid UTF-16 (an unpaired surrogate), which would name
// another path once replaced.
std::optional<std::string> strict_utf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int bytes = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

// The common item dialog on the calling thread, which is in a single-threaded apartment: the
// dialog's shell views need one. Its modal loop runs here, so the owner (a window of this
// thread) is disabled and still answers its messages; without an owner the dialog stands alone.
std::optional<std::string> run_folder_dialog(const std::optional<std::string>& start, HWND owner) {
  ComRef<IFileOpenDialog> dialog;
  HRESULT result = ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog.p));
  if (FAILED(result)) {
    log::warn(kDesktopTarget, "the folder dialog could not be made ({})", hresult_text(result));
    return std::nullopt;
  }
  FILEOPENDIALOGOPTIONS options = 0;
  if (FAILED(dialog->GetOptions(&options))) options = 0;
  result = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
  if (FAILED(result)) {
    log::warn(kDesktopTarget, "the folder dialog refused its options ({})", hresult_text(result));
    return std::nullopt;
  }
  if (start) {
    // A start that is no folder leaves the dialog at its own default place.
    auto wide = win32_text::to_wide(*start);
    if (wide && !wide->empty()) {
      const DWORD attributes = ::GetFileAttributesW(wide->c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        ComRef<IShellItem> folder;
        if (SUCCEEDED(::SHCreateItemFromParsingName(wide->c_str(), nullptr, IID_PPV_ARGS(&folder.p)))) {
          dialog->SetFolder(folder.p);
        }
      }
    }
  }
  result = dialog->Show(owner);
  if (result == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(result)) {
    log::warn(kDesktopTarget, "the folder dialog could not be shown ({})", hresult_text(result));
    return std::nullopt;
  }
  ComRef<IShellItem> chosen;
  if (FAILED(dialog->GetResult(&chosen.p))) return std::nullopt;
  PWSTR path = nullptr;
  if (FAILED(chosen->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return std::nullopt;
  auto utf8 = strict_utf8(path);
  ::CoTaskMemFree(path);
  return utf8;
}

class WindowsFolderPicker final : public FolderPicker {
 public:
  std::optional<std::string> pick_folder(const std::optional<std::string>& start, NativeWindow owner) override {
    // The user-interface thread is in a single-threaded apartment (or in none yet, and enters
    // one here for the dialog's time).
    const HRESULT entered = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (SUCCEEDED(entered)) {
      struct Apartment {
        ~Apartment() { ::CoUninitialize(); }
      } apartment;
      try {
        return run_folder_dialog(start, static_cast<HWND>(owner));
      } catch (const std::exception& e) {
        log::warn(kDesktopTarget, "the folder dialog failed: {}", e.what());
        return std::nullopt;
      }
    }
    if (entered != RPC_E_CHANGED_MODE) {
      log::warn(kDesktopTarget, "the folder dialog's thread could not enter COM ({})", hresult_text(entered));
      return std::nullopt;
    }
    // A caller in the multithreaded apartment has no place for the dialog's views: it gets the
    // dialog on a thread of its own, without an owner (the caller's thread waits without
    // handling messages, so an owner there could never be disabled).
    return pick_on_own_thread(start);
  }

 private:
  static std::optional<std::string> pick_on_own_thread(const std::optional<std::string>& start) {
    std::optional<std::string> chosen;
    try {
      std::thread dialog([&] {
        try {
          set_current_thread_name("orvane-folder-dialog");
          const HRESULT entered = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
          if (FAILED(entered)) {
            log::warn(kDesktopTarget, "the folder dialog's thread could not enter COM ({})", hresult_text(entered));
            return;
          }
          struct Apartment {
            ~Apartment() { ::CoUninitialize(); }
          } apartment;
          chosen = run_folder_dialog(start, nullptr);
        } catch (const std::exception& e) {
          log::warn(kDesktopTarget, "the folder dialog failed: {}", e.what());
        }
      });
      dialog.join();
    } catch (const std::system_error& e) {
      log::warn(kDesktopTarget, "the folder dialog's thread could not start: {}", e.what());
      return std::nullopt;
    }
    return chosen;
  }
};

}  // namespace

std::shared_ptr<NotificationService> system_notifications() {
  static const auto service = std::make_shared<BalloonNotifications>();
  return service;
}

std::shared_ptr<FolderPicker> system_folder_picker() {
  static const auto picker = std::make_shared<WindowsFolderPicker>();
  return picker;
}

void allow_foreground_hand_over() {
  // Fails when this process may not give the foreground away itself; the window then only
  // flashes, as it would without the call.
  (void)::AllowSetForegroundWindow(ASFW_ANY);
}

}  // namespace orvane::platform

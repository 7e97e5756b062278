#pragma once
// Desktop services the shell hands to the user interface: notifications and the folder
// picker. Each is an interface, so tests use recording fakes; the system implementations are
// optional at run time (no notification server, no picker: a quiet failure, never a crash).

#include <memory>
#include <optional>
#include <string>

#include "native/core/expected.h"

namespace orvane::platform {

struct Notification {
  std::string summary;
  std::string body;
  std::string app_name;  // shown as the sender
  std::string app_id;    // ties the notification to the program's desktop entry (Linux)
};

class NotificationService {
 public:
  virtual ~NotificationService() = default;
  // Shows one notification; the error is the service's own text. May block briefly.
  virtual tl::expected<void, std::string> show(const Notification& notification) = 0;
};

// The window system's handle of a window that a dialog belongs to (an HWND on Windows); null:
// none.
using NativeWindow = void*;

class FolderPicker {
 public:
  virtual ~FolderPicker() = default;
  // Blocks until the user closes the dialog: the chosen folder, or nothing on cancel. `start`
  // is an existing folder to open in; none opens at the system's default place. `owner`, a
  // window of the calling thread, is the dialog's: disabled while it is open and kept answering
  // its messages by the dialog's loop on this thread.
  virtual std::optional<std::string> pick_folder(const std::optional<std::string>& start, NativeWindow owner) = 0;
};

// The desktop's notification service: a balloon of the notification area on Windows,
// libnotify over D-Bus on Linux. Without a server the show fails with the service's text; a
// Linux build without libnotify always fails.
std::shared_ptr<NotificationService> system_notifications();

// The system folder dialog: on Windows the common one, on the calling thread (in a
// single-threaded apartment). Linux has none we can rely on: it answers "no folder" and logs
// that once per process.
std::shared_ptr<FolderPicker> system_folder_picker();

// Lets another process take the foreground: a second start calls it just before it asks the
// running one to show its window, since Windows only lets the foreground process (or one it
// allows) bring a window to the front (AllowSetForegroundWindow(ASFW_ANY); the running
// instance's process id is not known). Nothing on Linux.
void allow_foreground_hand_over();

}  // namespace orvane::platform

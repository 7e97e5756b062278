/*
 * Serves the desktop interfaces on Linux. The build picks the notification service: with
 * ORVANE_HAVE_LIBNOTIFY each show builds a libnotify object, sends it and drops it, otherwise
 * every show returns an error. The folder picker answers with no folder. Each factory hands out
 * one shared object per process, and that object holds the state that must last: the outcome of
 * the library's start, or the flag that the warning was logged.
 */
#include "platform/desktop.h"

#include <atomic>
#include <mutex>

#include "native/core/log.h"

#ifdef ORVANE_HAVE_LIBNOTIFY
#include <libnotify/notify.h>
#endif

namespace orvane::platform {

namespace {

constexpr std::string_view kDesktopTarget = "orvane::platform::desktop";

#ifdef ORVANE_HAVE_LIBNOTIFY
class LibnotifyService final : public NotificationService {
 public:
  tl::expected<void, std::string> show(const Notification& notification) override {
    // libnotify keeps one application name per process; ours never changes.
    std::call_once(init_once_, [&] { initialised_ = notify_init(notification.app_name.c_str()); });
    // The outcome of the single start is kept, so after a failed start each later show ends here
    // without another try.
    if (!initialised_) return tl::make_unexpected(std::string("the notification library could not start"));
    NotifyNotification* toast =
        notify_notification_new(notification.summary.c_str(), notification.body.c_str(), nullptr);
    if (toast == nullptr) return tl::make_unexpected(std::string("the notification could not be built"));
    notify_notification_set_app_name(toast, notification.app_name.c_str());
    notify_notification_set_hint(toast, "desktop-entry", g_variant_new_string(notification.app_id.c_str()));
    GError* error = nullptr;
    const bool shown = notify_notification_show(toast, &error);
    std::string text;
    // The text is copied out of the GError here, because freeing the error below also frees its
    // message.
    if (!shown) text = error != nullptr && error->message != nullptr ? error->message : "the notification was refused";
    if (error != nullptr) g_error_free(error);
    g_object_unref(G_OBJECT(toast));
    if (!shown) return tl::make_unexpected(std::move(text));
    return {};
  }

 private:
  std::once_flag init_once_;
  bool initialised_ = false;
};
#else
class NoNotificationService final : public NotificationService {
 public:
  tl::expected<void, std::string> show(const Notification&) override {
    return tl::make_unexpected(std::string("this build has no desktop notification service"));
  }
};
#endif

class NoFolderPicker final : public FolderPicker {
 public:
  std::optional<std::string> pick_folder(const std::optional<std::string>&, NativeWindow) override {
    // exchange returns the old value, so even when several threads call at once just one of them
    // sees false and logs.
    if (!logged_.exchange(true)) {
      log::warn(kDesktopTarget, "no folder dialog is available on this desktop; the folder can't be chosen here");
    }
    return std::nullopt;
  }

 private:
  std::atomic<bool> logged_{false};
};

}  // namespace

std::shared_ptr<NotificationService> system_notifications() {
#ifdef ORVANE_HAVE_LIBNOTIFY
  // One instance for the process, so that init_once_ covers every caller.
  static const auto service = std::make_shared<LibnotifyService>();
#else
  static const auto service = std::make_shared<NoNotificationService>();
#endif
  return service;
}

std::shared_ptr<FolderPicker> system_folder_picker() {
  static const auto picker = std::make_shared<NoFolderPicker>();
  return picker;
}

void allow_foreground_hand_over() {}

}  // namespace orvane::platform

/*
 * Fails every request for an icon with a text, while one service object shared by all callers
 * remembers which handlers were installed.
 */
#include "platform/tray.h"

#include <mutex>

namespace orvane::platform {
namespace {

// Handlers are kept so that the contract (installed once) holds, though nothing calls them.
class NoTray final : public TrayService {
 public:
  tl::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TrayIconSpec&) override {
    return tl::make_unexpected(std::string("this build has no system tray on Linux"));
  }
  bool set_menu_handler(std::function<void(TrayItemId)> handler) override {
    std::lock_guard lock(mutex_);
    // An empty handler leaves the slot free: the call answers true, and a later one can still
    // install.
    if (menu_) return false;
    menu_ = std::move(handler);
    return true;
  }
  bool set_icon_handler(std::function<void(const TrayIconEvent&)> handler) override {
    std::lock_guard lock(mutex_);
    if (icon_) return false;
    icon_ = std::move(handler);
    return true;
  }
  void remove_icons_now() override {}

 private:
  std::mutex mutex_;
  std::function<void(TrayItemId)> menu_;
  std::function<void(const TrayIconEvent&)> icon_;
};

}  // namespace

std::shared_ptr<TrayService> system_tray() {
  // A new object per call would have empty slots and accept a second handler.
  static const auto service = std::make_shared<NoTray>();
  return service;
}

}  // namespace orvane::platform

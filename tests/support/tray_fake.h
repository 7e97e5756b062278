#pragma once
// A tray that records what the shell sets and lets a test click it: menu items by position,
// the icon with any button. Handlers run on the caller's thread, as the real tray's do on its
// message loop.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/tray.h"

namespace orvane::test {

class RecordingTray final : public platform::TrayService {
 public:
  struct Icon final : platform::TrayIcon {
    std::vector<platform::TrayItemId> ids;
    std::vector<platform::TrayMenuEntry> menu;
    std::vector<std::string> tooltips;  // every text set, in order
    std::optional<std::string> tooltip_failure;
    const std::vector<platform::TrayItemId>& item_ids() const override { return ids; }
    tl::expected<void, std::string> set_tooltip(const std::string& text) override {
      tooltips.push_back(text);
      if (tooltip_failure) return tl::make_unexpected(*tooltip_failure);
      return {};
    }
    void set_item_label(platform::TrayItemId item, const std::string& label) override {
      for (std::size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] == item) menu[i].label = label;
      }
      ++relabels;
    }
    int relabels = 0;
  };

  tl::expected<std::unique_ptr<platform::TrayIcon>, std::string> create_icon(const platform::TrayIconSpec& spec) override {
    ++created;
    this->spec = spec;
    if (failure) return tl::make_unexpected(*failure);
    auto made = std::make_unique<Icon>();
    made->menu = spec.menu;
    for (std::size_t i = 0; i < spec.menu.size(); ++i) made->ids.push_back(static_cast<platform::TrayItemId>(100 + i * 7));
    icon = made.get();
    return made;
  }
  bool set_menu_handler(std::function<void(platform::TrayItemId)> handler) override {
    if (menu_handler) return false;
    menu_handler = std::move(handler);
    return true;
  }
  bool set_icon_handler(std::function<void(const platform::TrayIconEvent&)> handler) override {
    if (icon_handler) return false;
    icon_handler = std::move(handler);
    return true;
  }

  void remove_icons_now() override { ++removed_now; }

  // Menu position 1..9 as the menu shows it.
  void choose(std::size_t position) { menu_handler(icon->ids.at(position - 1)); }
  void left_click() {
    icon_handler({platform::TrayIconEvent::Kind::Click, platform::TrayMouseButton::Left, platform::TrayButtonState::Up});
  }

  std::optional<std::string> failure;
  int created = 0;
  int removed_now = 0;  // remove_icons_now calls
  platform::TrayIconSpec spec;
  Icon* icon = nullptr;  // owned by the shell
  std::function<void(platform::TrayItemId)> menu_handler;
  std::function<void(const platform::TrayIconEvent&)> icon_handler;
};

}  // namespace orvane::test

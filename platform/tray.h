#pragma once
// The system tray: one icon with a tooltip and a context menu. The service calls the two
// event handlers (menu item chosen, icon clicked) on the thread of its message loop; they
// should only hand the event on. An interface, so tests use a recording fake that injects
// clicks; the system implementation may be absent (creating the icon then fails with a text).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "native/core/expected.h"

namespace orvane::platform {

using TrayItemId = std::uint32_t;

struct TrayMenuEntry {
  bool separator = false;
  std::string label;
  bool enabled = true;
};

enum class TrayMouseButton : std::uint8_t { Left, Right, Middle };
enum class TrayButtonState : std::uint8_t { Up, Down };

struct TrayIconEvent {
  enum class Kind : std::uint8_t { Click, DoubleClick, Enter, Move, Leave };
  Kind kind = Kind::Click;
  TrayMouseButton button = TrayMouseButton::Left;
  TrayButtonState state = TrayButtonState::Up;
};

struct TrayIconPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // rows top first
};

// What an icon is made of. The menu opens on a right click only; a left click is an event.
struct TrayIconSpec {
  std::string tooltip;
  TrayIconPicture picture;
  std::vector<TrayMenuEntry> menu;
};

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // The identifier the service gave each menu entry, in menu order (separators too).
  virtual const std::vector<TrayItemId>& item_ids() const = 0;
  virtual tl::expected<void, std::string> set_tooltip(const std::string& text) = 0;
  virtual void set_item_label(TrayItemId item, const std::string& label) = 0;
};

class TrayService {
 public:
  virtual ~TrayService() = default;
  virtual tl::expected<std::unique_ptr<TrayIcon>, std::string> create_icon(const TrayIconSpec& spec) = 0;
  // Process-wide handlers: a handler already installed stays (the call answers false).
  virtual bool set_menu_handler(std::function<void(TrayItemId)> handler) = 0;
  virtual bool set_icon_handler(std::function<void(const TrayIconEvent&)> handler) = 0;
  // Takes every icon of the service out of the notification area at once, waiting on no
  // other thread or lock of the process, and for the shell at most half a second: for a
  // process about to end without its destructors (the shell would otherwise keep a dead icon
  // until the pointer passes over it). The icons are of no use afterwards.
  virtual void remove_icons_now() = 0;
};

// The desktop's tray: on Windows the notification area, whose handlers run on the tray's own
// thread. Linux has none in this build: creating an icon fails with "this build has no system
// tray on Linux".
std::shared_ptr<TrayService> system_tray();

}  // namespace orvane::platform

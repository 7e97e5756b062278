#pragma once
// The user interface's view of the desktop. The shell implements it and lends it to the
// per-tick logic and to every frame; the user interface never sees what is behind it.
// Every operation is called on the user-interface thread.

#include <cstdint>
#include <optional>
#include <string>

#include "native/core/expected.h"

namespace orvane::ui::app {

class HostServices {
 public:
  virtual ~HostServices() = default;

  // Non-zero: the main window's header bar is the title bar (drag moves, double click
  // toggles maximised); 2 also keeps 72 px free before the logo.
  virtual std::uint8_t title_bar_mode() = 0;
  // A desktop notification; returns at once, failures never come back.
  virtual void notify(const std::string& summary, const std::string& body) = 0;
  virtual bool tray_available() = 0;
  // False hides "Show the window on the current desktop".
  virtual bool current_desktop_supported() = 0;
  // None: the start-with-system option is not offered.
  virtual std::optional<bool> start_with_system_enabled() = 0;
  // The error text goes into "Couldn't change the login item: {e}".
  virtual tl::expected<void, std::string> set_start_with_system(bool enabled) = 0;
  // True when the system's animations are off; polled once a second.
  virtual bool os_animations_disabled() = 0;
  // Blocks until the dialog closes: the chosen folder, or nothing.
  virtual std::optional<std::string> pick_folder(const std::optional<std::string>& start) = 0;
  // The community link for the community buttons; read every frame.
  virtual std::string community_link() = 0;
  // The shell closes the program on its next tick.
  virtual void request_quit() = 0;
};

}  // namespace orvane::ui::app

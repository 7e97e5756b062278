#pragma once
// DesktopHost: the shell's HostServices. Two flags the shell reads and writes, and the
// desktop services it reaches through the platform layer. Every operation runs on the
// calling thread except notify, which shows the toast on a thread of its own.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "apps/belmuth-launcher/probes.h"
#include "platform/desktop.h"
#include "platform/machine.h"
#include "platform/registry.h"
#include "ui/app/host_services.h"

namespace orvane::launcher {

// The start-with-system entry: HKCU\<kRunKey>, value kRunValueName, REG_SZ `"<exe>" --hidden`.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunValueName = "app.orvane.manager";
inline constexpr std::string_view kAppImageVariable = "APPIMAGE";

// The animation switch: bit 0x02 of byte 4 of HKCU\Control Panel\Desktop UserPreferencesMask.
inline constexpr std::string_view kDesktopKey = "Control Panel\\Desktop";
inline constexpr std::string_view kPreferencesMaskValue = "UserPreferencesMask";

inline constexpr std::string_view kNotificationAppName = "Orvane";
inline constexpr std::string_view kNotificationAppId = "app.orvane.manager";

// The community: configuration of the build. Both links are 27 characters.
inline constexpr std::string_view kCommunityAppLink = "discord://-/invite/belmuth0";
inline constexpr std::string_view kCommunityWebLink = "https://discord.gg/belmuth0";
static_assert(kCommunityAppLink.size() == 27 && kCommunityWebLink.size() == 27);

// True when the Run value exists as text (its data is not compared with this program).
bool read_start_with_system(const platform::Registry& registry);

// The program the Run value starts: APPIMAGE when it names an existing regular file (a host
// path is given its Windows name), else the running executable.
platform::Result<std::string> start_with_system_program(const platform::Machine& machine);

// Writes or deletes the Run value. Errors: "couldn't change the startup list ({})" and
// "couldn't find this program ({})" with the system error's description.
tl::expected<void, std::string> write_start_with_system(const platform::Machine& machine,
                                                        const platform::Registry& registry, bool enabled);

// True when the mask has at least 5 bytes and bit 0x02 of byte 4 is clear.
bool os_animations_disabled(const platform::Registry& registry);

// Shows one notification and logs "notification: {}" (target "orvane") when that fails.
void show_notification(platform::NotificationService& service, const std::string& summary, const std::string& body);

struct DesktopServices {
  std::shared_ptr<platform::NotificationService> notifications = platform::system_notifications();
  std::shared_ptr<platform::FolderPicker> folder_picker = platform::system_folder_picker();
  DiscordProbe* discord = &discord_probe();
};

class DesktopHost final : public ui::app::HostServices {
 public:
  DesktopHost(platform::Machine machine, DesktopServices services = {});

  // Set by the window wrapper when the shell has a tray icon.
  bool tray_exists = false;
  // Set by request_quit; the shell tick reads, clears and acts on it.
  bool quit_requested = false;

  std::uint8_t title_bar_mode() override { return 1; }
  void notify(const std::string& summary, const std::string& body) override;
  bool tray_available() override { return tray_exists; }
  bool current_desktop_supported() override { return false; }
  std::optional<bool> start_with_system_enabled() override;
  tl::expected<void, std::string> set_start_with_system(bool enabled) override;
  bool os_animations_disabled() override;
  std::optional<std::string> pick_folder(const std::optional<std::string>& start) override;
  std::string community_link() override;
  void request_quit() override { quit_requested = true; }

  // The window the folder dialog belongs to while a window exists (set by the window shell).
  void set_dialog_owner(platform::NativeWindow owner) { dialog_owner_ = owner; }

 private:
  platform::Machine machine_;
  platform::Registry registry_;
  DesktopServices services_;
  platform::NativeWindow dialog_owner_ = nullptr;
};

}  // namespace orvane::launcher

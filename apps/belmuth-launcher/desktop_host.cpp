/*
 * Connects the shell's host calls to the platform layer: the logon entry and the animation switch
 * in the registry, notifications, the folder dialog and the community link. The free functions do
 * the registry and notification work on a machine, registry or service passed in, and the
 * DesktopHost methods call them with the members they hold. Failures are reported in three ways:
 * changing the startup entry returns an error text, notifications log a warning, and the remaining
 * reads and dialogs fall back to a default or to no value.
 */
#include "apps/belmuth-launcher/desktop_host.h"

#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "apps/belmuth-launcher/logging.h"
#include "native/core/log.h"
#include "native/core/utf8.h"
#include "platform/files.h"
#include "platform/known_folders.h"

namespace orvane::launcher {

namespace {

std::string startup_list_error(const platform::Error& error) {
  return fmt::format("couldn't change the startup list ({})", platform::os_error_text(error));
}

bool is_file(const platform::Machine& machine, const std::string& windows_path) {
  auto info = platform::stat_path(machine, windows_path, true);
  return info && info->kind == platform::FileKind::File;
}

bool is_folder(const platform::Machine& machine, const std::string& windows_path) {
  auto info = platform::stat_path(machine, windows_path, true);
  return info && info->kind == platform::FileKind::Directory;
}

}  // namespace

bool read_start_with_system(const platform::Registry& registry) {
  auto key = registry.open_key(platform::RegistryRoot::CurrentUser, kRunKey);
  if (!key) return false;
  auto value = key->query_value(kRunValueName);
  if (!value) return false;
  // Only the type decides: a number stored under this name reads as off, while an empty string
  // still reads as on.
  return value->type == platform::reg_type::sz || value->type == platform::reg_type::expand_sz ||
         value->type == platform::reg_type::multi_sz;
}

platform::Result<std::string> start_with_system_program(const platform::Machine& machine) {
  // An AppImage names its own file here; a stale or hostile value must not become the
  // command the logon runs, so only an existing regular file counts.
  if (auto appimage = machine.environment_variable(kAppImageVariable); appimage && !appimage->empty()) {
    std::optional<std::string> windows;
    if (appimage->front() == '/') {
      if (auto named = machine.to_windows_path(*appimage)) windows = *named;
    } else {
      windows = *appimage;
    }
    // The check runs on the Windows name, after any conversion. A host path that can't be
    // converted leaves windows empty and falls through to the running executable.
    if (windows && is_file(machine, *windows)) return *windows;
  }
  return platform::executable_path(machine);
}

tl::expected<void, std::string> write_start_with_system(const platform::Machine& machine,
                                                        const platform::Registry& registry, bool enabled) {
  auto key = registry.create_key(platform::RegistryRoot::CurrentUser, kRunKey);
  if (!key) return tl::make_unexpected(startup_list_error(key.error()));
  if (enabled) {
    auto program = start_with_system_program(machine);
    if (!program) {
      return tl::make_unexpected(fmt::format("couldn't find this program ({})", platform::os_error_text(program.error())));
    }
    // The quotes keep a path with spaces, such as C:\My Apps\a.exe, together as one program name.
    // The option is the one read_command_line turns into start_hidden, so the two spellings must
    // stay the same.
    if (auto written = key->set_string(kRunValueName, fmt::format("\"{}\" --hidden", *program)); !written) {
      return tl::make_unexpected(startup_list_error(written.error()));
    }
    return {};
  }
  // A value that is already gone counts as success, so switching off twice gives no error.
  if (auto removed = key->delete_value(kRunValueName); !removed && removed.error().code != platform::win32::file_not_found) {
    return tl::make_unexpected(startup_list_error(removed.error()));
  }
  return {};
}

bool os_animations_disabled(const platform::Registry& registry) {
  auto key = registry.open_key(platform::RegistryRoot::CurrentUser, kDesktopKey);
  if (!key) return false;
  auto mask = key->query_value(kPreferencesMaskValue);
  // The size test guards the read of data[4]. A fifth byte of 0x12 has bit 0x02 set and gives
  // false, 0x10 gives true, and a missing or short value counts as animations on.
  return mask && mask->data.size() >= 5 && (mask->data[4] & 0x02) == 0;
}

void show_notification(platform::NotificationService& service, const std::string& summary, const std::string& body) {
  auto shown = service.show(platform::Notification{summary, body, std::string(kNotificationAppName),
                                                   std::string(kNotificationAppId)});
  if (!shown) log::warn(kLauncherTarget, "notification: {}", shown.error());
}

// Members are initialised in declaration order, so machine_ takes its copy before registry_ moves
// from the parameter. Swapping the two declarations would copy from a moved-from object.
DesktopHost::DesktopHost(platform::Machine machine, DesktopServices services)
    : machine_(machine), registry_(std::move(machine)), services_(std::move(services)) {}

void DesktopHost::notify(const std::string& summary, const std::string& body) {
  if (!services_.notifications) return;
  try {
    // The thread owns copies of the service pointer and both texts, so it doesn't depend on this
    // object or the caller's strings once detached. The catch inside is needed because an
    // exception leaving a thread function ends the process; the outer one handles a thread that
    // can't be started.
    std::thread([service = services_.notifications, summary, body] {
      try {
        show_notification(*service, summary, body);
      } catch (const std::exception& e) {
        log::warn(kLauncherTarget, "notification: {}", e.what());
      }
    }).detach();
  } catch (const std::system_error& e) {
    log::warn(kLauncherTarget, "notification: {}", e.what());
  }
}

std::optional<bool> DesktopHost::start_with_system_enabled() { return read_start_with_system(registry_); }

tl::expected<void, std::string> DesktopHost::set_start_with_system(bool enabled) {
  return write_start_with_system(machine_, registry_, enabled);
}

bool DesktopHost::os_animations_disabled() { return launcher::os_animations_disabled(registry_); }

std::optional<std::string> DesktopHost::pick_folder(const std::optional<std::string>& start) {
  if (!services_.folder_picker) return std::nullopt;
  std::optional<std::string> from;
  // A start folder that no longer exists, or names a file, is dropped, and the dialog opens
  // without one.
  if (start && is_folder(machine_, *start)) from = start;
  auto chosen = services_.folder_picker->pick_folder(from, dialog_owner_);
  // A chosen path that isn't valid UTF-8 is answered like no choice at all.
  if (chosen && !is_valid_utf8(*chosen)) return std::nullopt;
  return chosen;
}

std::string DesktopHost::community_link() {
  if (services_.discord == nullptr) return std::string(kCommunityWebLink);
  services_.discord->start([machine = machine_]() -> std::optional<platform::Machine> { return machine; });
  // The link depends on what the probe reports at this moment, right after start().
  return std::string(services_.discord->handler_found() ? kCommunityAppLink : kCommunityWebLink);
}

}  // namespace orvane::launcher

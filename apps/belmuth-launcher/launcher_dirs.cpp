/*
 * Derives the launcher's folders and file names from the machine's known folders and the
 * executable's place. A portable root is looked for first, both for the data and cache pair and
 * for the settings file. The pair then goes to the small path helpers, which only join names and
 * check nothing on disk.
 */
#include "apps/belmuth-launcher/launcher_dirs.h"

#include "native/screenshots/screenshots.h"

#include <fmt/format.h>

#include "apps/belmuth-launcher/settings_file.h"
#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/windows_path.h"

namespace orvane::launcher {

using platform::join_windows_path;

std::optional<std::string> portable_data_root(const platform::Machine& machine) {
  const auto exe = platform::executable_path(machine);
  // An unknown executable path or parent folder means "not portable" rather than an error, so
  // callers go on to the per-user folders.
  if (!exe) return std::nullopt;
  const auto folder = platform::windows_parent(*exe);
  if (!folder) return std::nullopt;
  // Only the marker's presence counts; its content is never read.
  const auto marker = platform::stat_path(machine, join_windows_path(*folder, "portable.txt"), true);
  if (!marker || marker->kind != platform::FileKind::File) return std::nullopt;
  return join_windows_path(*folder, "OrvaneData");
}

tl::expected<AppDirs, std::string> app_dirs(const platform::Machine& machine) {
  if (auto root = portable_data_root(machine)) return dirs_under_root(*root);
  const auto data = platform::known_folder(machine, platform::KnownFolder::LocalAppData);
  if (!data) return tl::unexpected(std::string("no per-user data folder on this system"));
  const auto cache = platform::known_folder(machine, platform::KnownFolder::LocalAppData);
  if (!cache) return tl::unexpected(std::string("no per-user cache folder on this system"));
  // Both members name the same folder here, so file names used under data and cache must not
  // collide. Only dirs_under_root keeps the two apart.
  return AppDirs{join_windows_path(*data, "Orvane"), join_windows_path(*cache, "Orvane")};
}

AppDirs dirs_under_root(std::string_view root) {
  return AppDirs{join_windows_path(root, "data"), join_windows_path(root, "cache")};
}

// app_dirs never falls back to this by itself; the caller has to choose it after an error.
tl::expected<AppDirs, std::string> temporary_dirs(const platform::Machine& machine) {
  const auto temp = platform::temp_folder(machine);
  if (!temp) return tl::unexpected(fmt::format("no temporary folder: {}", platform::os_error_text(temp.error())));
  return dirs_under_root(join_windows_path(*temp, "orvane"));
}

std::string logs_dir(const AppDirs& dirs) { return join_windows_path(dirs.data, "logs"); }
std::string manifest_path(const AppDirs& dirs) { return join_windows_path(dirs.data, "installed.json"); }
std::string release_cache_path(const AppDirs& dirs) { return join_windows_path(dirs.cache, "releases.json"); }

std::optional<std::string> screenshot_cache_path(const AppDirs& dirs, std::string_view app_id, std::string_view stem) {
  return screenshots::screenshot_cache_path(dirs.cache, app_id, stem);
}

std::optional<std::string> shell_storage_folder(const platform::Machine& machine, std::string_view app_id) {
  const auto roaming = platform::known_folder(machine, platform::KnownFolder::RoamingAppData);
  if (!roaming) return std::nullopt;
  return join_windows_path(join_windows_path(*roaming, app_id), "data");
}

std::optional<std::string> settings_file_path(const platform::Machine& machine) {
  if (auto root = portable_data_root(machine)) {
    // This is the same "data" folder that dirs_under_root builds, so for C:\Tools\a.exe the file
    // is C:\Tools\OrvaneData\data\app.ron.
    return join_windows_path(join_windows_path(*root, "data"), "app.ron");
  }
  // Without a portable root the settings lie under the roaming folder, apart from the local folder
  // app_dirs returns.
  if (auto folder = shell_storage_folder(machine, kSettingsAppId)) return join_windows_path(*folder, "app.ron");
  return std::nullopt;
}

}  // namespace orvane::launcher

#pragma once
// Where the launcher keeps its own files: the data and cache folders (beside the executable
// in portable mode, under the local application-data folder otherwise, under the temporary
// folder as a last resort) and the names of the files below them. All paths are Windows
// names; nothing here creates a folder.

#include <optional>
#include <string>
#include <string_view>

#include "native/core/expected.h"

#include "platform/machine.h"

namespace orvane::launcher {

struct AppDirs {
  std::string data;
  std::string cache;

  friend bool operator==(const AppDirs&, const AppDirs&) = default;
};

// "OrvaneData" beside the executable when a "portable.txt" file lies there.
std::optional<std::string> portable_data_root(const platform::Machine& machine);

tl::expected<AppDirs, std::string> app_dirs(const platform::Machine& machine);

AppDirs dirs_under_root(std::string_view root);

// The last resort: "orvane" in the system temporary folder.
tl::expected<AppDirs, std::string> temporary_dirs(const platform::Machine& machine);

std::string logs_dir(const AppDirs& dirs);
std::string manifest_path(const AppDirs& dirs);
std::string release_cache_path(const AppDirs& dirs);
std::optional<std::string> screenshot_cache_path(const AppDirs& dirs, std::string_view app_id, std::string_view stem);

// The window shell's per-user storage folder for an application id: the roaming
// application-data folder, the id, "data".
std::optional<std::string> shell_storage_folder(const platform::Machine& machine, std::string_view app_id);

// "app.ron": under the portable root's "data" folder, else in the window shell's per-user
// storage folder of "app.orvane.manager"; none when neither can be found.
std::optional<std::string> settings_file_path(const platform::Machine& machine);

}  // namespace orvane::launcher

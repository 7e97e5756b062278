// The known folders' part that both systems share: the folders of a machine with a root, the
// temporary folder from the environment and the executable's Windows name.
#include "platform/known_folders.h"

#include "native/core/try.h"
#include "platform/known_folders_shared.h"
#include "platform/windows_path.h"

namespace orvane::platform {

namespace {

// A folder the caller may rely on: it exists and is a directory.
Result<std::string> existing_folder(const Machine& machine, std::string windows) {
  auto host = ORVANE_TRY(machine.to_host_path(windows));
  if (!is_host_folder(host)) return fail(win32::file_not_found);
  return windows;
}

}  // namespace

Result<std::string> simulated_known_folder(const Machine& machine, KnownFolder folder) {
  const std::string profile = "C:\\Users\\" + machine.user_name();
  switch (folder) {
    case KnownFolder::Profile: return existing_folder(machine, profile);
    case KnownFolder::LocalAppData: return existing_folder(machine, profile + "\\AppData\\Local");
    case KnownFolder::RoamingAppData: return existing_folder(machine, profile + "\\AppData\\Roaming");
    case KnownFolder::ProgramFiles: return existing_folder(machine, "C:\\Program Files");
    case KnownFolder::ProgramFilesX86: return existing_folder(machine, "C:\\Program Files (x86)");
    case KnownFolder::System32: return existing_folder(machine, "C:\\Windows\\System32");
    case KnownFolder::Windows: return existing_folder(machine, "C:\\Windows");
    case KnownFolder::Fonts: return existing_folder(machine, "C:\\Windows\\Fonts");
  }
  return fail(win32::invalid_parameter);
}

std::optional<std::string> temp_folder_from_environment(const Machine& machine) {
  for (const char* name : {"TMP", "TEMP", "USERPROFILE"}) {
    auto value = machine.environment_variable(name);
    if (!value || value->empty()) continue;
    auto parsed = parse_windows_path(*value);
    if (!parsed || !parsed->is_absolute()) continue;
    auto normal = normalize_windows_path(*value);
    if (!normal) continue;
    return *normal;
  }
  return std::nullopt;
}

Result<std::string> executable_path(const Machine& machine) {
  auto host = machine.executable_host_path();
  if (!host) return fail(win32::file_not_found);
  return machine.to_windows_path(*host);
}

}  // namespace orvane::platform

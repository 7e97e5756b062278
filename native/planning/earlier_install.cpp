/*
 * Finds installations of a catalog app that the owned inventory does not cover.
 * find_registered_installation tries the install manifest first and scans the registry only when
 * the manifest has no entry or its path is gone. The scan filters uninstall entries by publisher
 * and display name, then looks for a program through App Paths, the entry's install location and
 * the usual program folders, in that order. Its sort decides the answer, because the caller takes
 * just the front element.
 */
#include "native/planning/earlier_install.h"

#include <algorithm>

#include <fmt/format.h>

#include "native/catalog/release_tags.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/windows_path.h"

namespace orvane::planning {
namespace {

constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr std::string_view kAppPathsKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths";

using platform::Registry;
using platform::RegistryRoot;
using platform::RegistryView;

// An empty path is answered before the file system is asked, so blank registry values count as not
// found.
bool exists(const platform::Machine& machine, std::string_view path) {
  return !path.empty() && platform::stat_path(machine, path, true).has_value();
}

// Turns a failed read into an empty optional, so callers cannot tell a missing value from an
// unreadable one.
std::optional<std::string> read_text(const platform::RegistryKey& key, std::string_view name) {
  auto value = key.read_string(name);
  if (!value) return std::nullopt;
  return *value;
}

std::optional<std::string> read_text(const Registry& registry, RegistryRoot root, std::string_view path,
                                     RegistryView view, std::string_view name) {
  auto key = registry.open_key(root, path, view);
  if (!key) return std::nullopt;
  return read_text(*key, name);
}

// The current id comes first and the legacy ids follow in catalog order; the lookups below take
// the first hit, so this order is a preference.
std::vector<std::string> executable_names(const catalog::CatalogApp& app) {
  std::vector<std::string> names{fmt::format("{}.exe", app.id)};
  for (std::string_view id : app.legacy_ids) names.push_back(fmt::format("{}.exe", id));
  return names;
}

// Removes every quote at both ends but leaves inner ones, and text made only of quotes becomes
// empty, which exists() then rejects.
std::string strip_quotes(std::string text) {
  const auto first = text.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of('"');
  return text.substr(first, last - first + 1);
}

std::optional<std::string> app_paths_executable(const platform::Machine& machine, const Registry& registry,
                                                const catalog::CatalogApp& app) {
  // Both registry views are tried for one program name before the next name, so a current name in
  // the 32-bit view beats a legacy name in the 64-bit view.
  for (const std::string& exe : executable_names(app)) {
    for (RegistryView view : {RegistryView::View64, RegistryView::View32}) {
      // The empty value name reads the key's default value, where App Paths keeps the program's
      // full path.
      auto value = read_text(registry, RegistryRoot::LocalMachine, fmt::format("{}\\{}", kAppPathsKey, exe), view, "");
      if (!value) continue;
      std::string path = strip_quotes(std::move(*value));
      // A stale registration does not end the search; the loop moves on to the next view or name.
      if (exists(machine, path)) return path;
    }
  }
  return std::nullopt;
}

// Prefers the entry's own InstallLocation. An empty string there counts as missing and leads to
// the InstallDir value under the app's machine-wide key, which is looked up by the current catalog
// name only.
std::optional<std::string> install_location(const Registry& registry, const platform::RegistryKey& entry,
                                            const catalog::CatalogApp& app) {
  if (auto location = read_text(entry, "InstallLocation"); location && !location->empty()) return location;
  for (RegistryView view : {RegistryView::View64, RegistryView::View32}) {
    auto dir = read_text(registry, RegistryRoot::LocalMachine, fmt::format("SOFTWARE\\{}", app.name), view, "InstallDir");
    if (dir && !dir->empty()) return dir;
  }
  return std::nullopt;
}

// The comparison is exact, including case, so a display name with a version appended matches only
// if the catalog lists it that way.
bool accepted_display_name(const catalog::CatalogApp& app, std::string_view name) {
  if (name == app.name) return true;
  return std::find(app.legacy_names.begin(), app.legacy_names.end(), name) != app.legacy_names.end();
}

}  // namespace

std::vector<std::string> executable_candidates(const platform::Machine& machine, const catalog::CatalogApp& app,
                                               const std::optional<std::string>& location) {
  const std::vector<std::string> exes = executable_names(app);
  std::vector<std::string> out;
  // These paths go first because the scan stops at the first candidate that exists, and a recorded
  // location is more specific than a guessed folder.
  if (location) {
    for (const std::string& exe : exes) out.push_back(platform::join_windows_path(*location, exe));
  }
  std::vector<std::string_view> folders{app.name};
  folders.insert(folders.end(), app.legacy_names.begin(), app.legacy_names.end());
  // Variables can point to the same folder, so the list may hold duplicates; they cost an extra
  // check but do not change the first hit. With 2 folder names, 2 program names and 3 variables
  // set, this adds 12 paths.
  for (std::string_view variable : {"ProgramW6432", "ProgramFiles", "ProgramFiles(x86)"}) {
    const auto base = machine.environment_variable(variable);
    if (!base) continue;
    for (std::string_view folder : folders) {
      const std::string dir = platform::join_windows_path(*base, folder);
      for (const std::string& exe : exes) out.push_back(platform::join_windows_path(dir, exe));
    }
  }
  return out;
}

std::vector<RegisteredInstall> scan_registered_installs(const platform::Machine& machine, const catalog::CatalogApp& app) {
  const Registry registry(machine);
  std::vector<RegisteredInstall> found;
  // The order matters for duplicates: the first place that yields a subkey name keeps it, so a
  // 64-bit machine entry wins over a per-user one.
  const std::pair<RegistryRoot, RegistryView> places[] = {{RegistryRoot::LocalMachine, RegistryView::View64},
                                                          {RegistryRoot::LocalMachine, RegistryView::View32},
                                                          {RegistryRoot::CurrentUser, RegistryView::Default}};
  for (const auto& [root, view] : places) {
    auto list = registry.open_key(root, kUninstallKey, view);
    if (!list) continue;
    auto names = list->subkey_names();
    if (!names) continue;
    for (const std::string& name : *names) {
      auto entry = list->open_subkey(name);
      if (!entry) continue;
      const std::string display = read_text(*entry, "DisplayName").value_or("");
      // A missing publisher is an empty optional and never equals the expected text, so such
      // entries are skipped.
      if (read_text(*entry, "Publisher") != std::optional<std::string>(kMakerPublisher)) continue;
      if (!accepted_display_name(app, display)) continue;
      // Registry key names ignore case, hence the comparison in upper case; "App_1" and "APP_1"
      // count as one registration.
      const bool seen = std::any_of(found.begin(), found.end(), [&](const RegisteredInstall& r) {
        return platform::windows_upper(r.registry_key) == platform::windows_upper(name);
      });
      if (seen) continue;
      std::optional<Version> version;
      if (auto text = read_text(*entry, "DisplayVersion")) version = catalog::parse_tag_version(*text);
      // This lookup depends on the app and not on the entry, so two registrations of one app can
      // receive the same program path.
      std::optional<std::string> executable = app_paths_executable(machine, registry, app);
      if (!executable) {
        for (const std::string& candidate : executable_candidates(machine, app, install_location(registry, *entry, app))) {
          if (exists(machine, candidate)) {
            executable = candidate;
            break;
          }
        }
      }
      found.push_back(RegisteredInstall{name, std::move(executable), std::move(version)});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const RegisteredInstall& a, const RegisteredInstall& b) {
    // Versions 1.2.0, none, 2.0.0 come out as none, 2.0.0, 1.2.0. Two entries without a version
    // compare as equal, which keeps the ordering valid and their scan order intact.
    if (!a.version || !b.version) return !a.version && b.version;
    return precedes(*b.version, *a.version);
  });
  return found;
}

std::optional<InstalledApp> find_registered_installation(const platform::Machine& machine, const catalog::CatalogApp& app,
                                                         const InstallManifest& manifest) {
  // The existence check lets a manifest entry whose program was deleted fall through to the
  // registry scan.
  if (auto it = manifest.apps.find(std::string(app.id)); it != manifest.apps.end() && exists(machine, it->second.path)) {
    return InstalledApp{it->second.path, std::nullopt, catalog::parse_tag_version(it->second.version), kInstalledOwned};
  }
  auto registered = scan_registered_installs(machine, app);
  if (registered.empty()) return std::nullopt;
  RegisteredInstall& first = registered.front();
  // The location may be the bare app name when no program was found, so callers must not assume it
  // is a path.
  return InstalledApp{first.executable.value_or(std::string(app.name)), std::move(first.registry_key),
                      std::move(first.version), kInstalledRegistry};
}

}  // namespace orvane::planning

#pragma once
// Installations the manager does not own: the install manifest of an earlier installer, or the
// maker's own installers registered in the Windows uninstall list. Read only; every failure
// to read a key, value or file means nothing was found there.

#include <optional>
#include <string>
#include <vector>

#include "native/catalog/catalog.h"
#include "native/planning/installed.h"
#include "native/core/semver.h"
#include "platform/machine.h"

namespace orvane::planning {

// Marks the maker's registrations, byte for byte.
inline constexpr std::string_view kMakerPublisher = "Stovegarth LLC";

struct RegisteredInstall {
  std::string registry_key;               // the uninstall subkey's name
  std::optional<std::string> executable;  // an existing program path
  std::optional<Version> version;
  friend bool operator==(const RegisteredInstall&, const RegisteredInstall&) = default;
};

// Matches in the three uninstall lists (HKLM 64-bit, HKLM 32-bit, HKCU), each subkey once;
// entries without a version first, then from the highest version down (stable).
std::vector<RegisteredInstall> scan_registered_installs(const platform::Machine& machine, const catalog::CatalogApp& app);

// Candidate program paths: the install location with each "{id}.exe" name, then each of
// ProgramW6432, ProgramFiles, ProgramFiles(x86) that is set, with each folder name and program name.
std::vector<std::string> executable_candidates(const platform::Machine& machine, const catalog::CatalogApp& app,
                                               const std::optional<std::string>& install_location);

// The manifest's entry when its path exists (kind 0), else the first registration (kind 2,
// the subkey name as label, the catalog name as location when no program was found).
std::optional<InstalledApp> find_registered_installation(const platform::Machine& machine, const catalog::CatalogApp& app,
                                                         const InstallManifest& manifest);

}  // namespace orvane::planning

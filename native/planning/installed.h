#pragma once
// Installations found outside the owned inventory: the detected installation of a catalog app
// and the install manifest read at start-up.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "native/core/semver.h"
#include "native/core/vocabulary.h"

namespace orvane::planning {

// Launch kinds of a detected installation.
inline constexpr std::uint8_t kInstalledOwned = 0;     // owned or install-manifest installation
inline constexpr std::uint8_t kInstalledRegistry = 2;  // found by the registry scan

struct InstalledApp {
  std::string location;              // path text of the launch target
  std::optional<std::string> label;  // registry finds only
  std::optional<Version> version;
  std::uint8_t kind = kInstalledOwned;
  friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// Shape note: the install manifest ("installed.json") is read by the inventory store; the
// backend stores and copies it. Fields are those its readers use.
struct ManifestRecord {
  std::string version;
  PackageKind kind = PackageKind::PortableZip;
  std::string path;
  std::optional<std::int64_t> installed_at;
  std::vector<std::string> files;
  bool needs_root = false;
  friend bool operator==(const ManifestRecord&, const ManifestRecord&) = default;
};

struct InstallManifest {
  std::map<std::string, ManifestRecord> apps;  // app id -> record
  friend bool operator==(const InstallManifest&, const InstallManifest&) = default;
};

}  // namespace orvane::planning

#pragma once
// The few settings that change what the backend does. The user interface sends them whenever
// they change; every change is numbered by the settings revision, so that a review prepared
// under older settings is recognised as stale before it executes.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "native/catalog/release_tags.h"
#include "native/core/vocabulary.h"

namespace orvane::catalog {

struct BackendSettings {
  InstallLocations install_locations;
  bool prereleases = false;
  std::vector<PackageKind> preferred_kinds;  // in order of preference; order matters

  // Field by field; texts byte for byte, maps in key order, kinds in list order.
  friend bool operator==(const BackendSettings&, const BackendSettings&) = default;
};

inline constexpr std::uint64_t kFirstSettingsRevision = 1;
inline constexpr std::uint64_t kMaxSettingsRevision = UINT64_MAX;

// Adds one to the revision by compare-and-swap; at 2^64 - 1 it stays there. Returns the new
// value.
std::uint64_t increase_settings_revision(std::atomic<std::uint64_t>& revision);

// "options-" followed by the revision in decimal: the settings label a review is captured
// under.
std::string settings_label(std::uint64_t revision);

}  // namespace orvane::catalog

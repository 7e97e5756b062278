#pragma once
// The user's settings record and its default. The user interface reads and changes it; the
// launcher keeps its text form and its store file.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "native/core/vocabulary.h"

namespace orvane::storage {

enum class ViewMode : std::uint8_t { Grid, Table };
enum class Filter : std::uint8_t { All, Installed, Updates, NotInstalled, Hidden };
enum class SortKey : std::uint8_t { Suite, Name, Status, Installed, Latest, Released, Frequent };
enum class ThemeChoice : std::uint8_t { System, Dark, Light };
enum class CheckEvery : std::uint8_t { Hour, FourHours, Day, Never };

// Seconds between automatic checks; none for Never.
std::optional<std::uint32_t> check_period_secs(CheckEvery every);

struct InstallLocations {
  std::optional<std::string> root;
  std::map<std::string, std::string> per_app;

  friend bool operator==(const InstallLocations&, const InstallLocations&) = default;
};

struct Settings {
  InstallLocations install_locations;
  ViewMode view = ViewMode::Grid;
  Filter filter = Filter::All;
  SortKey sort = SortKey::Suite;
  bool sort_descending = false;
  ThemeChoice theme = ThemeChoice::System;
  std::string language = "auto";
  bool close_to_tray = true;
  bool show_on_current_desktop = true;
  CheckEvery check_every = CheckEvery::Hour;
  bool auto_update = false;
  bool notify = true;
  bool prereleases = false;
  std::vector<PackageKind> preferred_kinds;
  std::set<std::string> dismissed_notices;
  std::map<std::string, std::string> notified;
  std::optional<std::int64_t> last_check;
  std::set<std::string> hidden;
  std::map<std::string, std::uint32_t> launches;

  friend bool operator==(const Settings&, const Settings&) = default;
};

Settings default_settings();

}  // namespace orvane::storage

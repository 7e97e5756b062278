#pragma once
// The built-in catalog of the thirteen apps. The catalog id is the key everywhere: asset
// names, commands and events, settings, inventory records and picture paths. Rows are static
// data; callers keep references to them for the whole run.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace orvane::catalog {

// The manager's own id. It is no catalog id.
inline constexpr std::string_view kLauncherId = "belmuth-launcher";

// The MSI-packaged app, the one app with its own asset names.
inline constexpr std::string_view kMsiAppId = "belmuth";

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

struct CatalogApp {
  std::string_view id;        // lowercase ASCII letters, unique
  std::string_view name;      // display name
  std::string_view category;  // one short English line
  std::string_view repo;      // "quorvale/" + id
  std::span<const std::string_view> legacy_ids;
  std::span<const std::string_view> legacy_names;
  Rgb accent;        // middle shade
  Rgb accent_dark;   // darker shade (light theme)
  Rgb accent_light;  // lighter shade (dark theme)
};

struct Feature {
  std::string_view title;
  std::string_view body;
};

struct Screenshot {
  std::string_view stem;  // picture file stem
  std::string_view caption;
};

struct CatalogDetails {
  std::string_view id;
  std::string_view tagline;
  std::string_view description;  // paragraphs separated by a blank line
  std::span<const Feature> features;
  std::span<const Screenshot> screenshots;
  std::string_view platforms;
};

// The thirteen rows in listing order (app list, update check, installed-app detection).
std::span<const CatalogApp> catalog();

// Exact, case-sensitive lookups; legacy ids give none.
const CatalogApp* catalog_entry(std::string_view id);
const CatalogDetails* catalog_details(std::string_view id);

// The ids whose asset names count as this app's: its id, then its legacy ids.
std::vector<std::string_view> accepted_ids(const CatalogApp& app);

// Every catalog id in listing order.
std::vector<std::string_view> catalog_ids();

}  // namespace orvane::catalog

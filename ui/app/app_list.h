#pragma once
// The one status rule of an entry, the list filter, the list order, and the download labels
// of a release.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/backend/app_status.h"
#include "native/release/release.h"
#include "ui/app/app.h"

namespace orvane::ui::app {

using backend::AppStatus;

// The package kinds a computer of each system can install, in order of preference.
std::span<const PackageKind> host_package_kinds(Os os);

// Whether the entry's known release has an asset this host installs, and its kind. An
// unknown host (none) finds nothing.
std::pair<bool, std::optional<PackageKind>> installable_asset_kind(const AppEntry& entry, std::optional<Os> os,
                                                                   Arch arch);

AppStatus entry_status(const App& app, const AppEntry& entry);
bool is_installed_status(AppStatus status);

bool passes_filter(const App& app, const AppEntry& entry, storage::Filter filter);

// Walks the entries in catalog order and yields those that pass the settings' filter and
// the search query.
class FilteredApps {
 public:
  explicit FilteredApps(const App& app);
  // The next (catalog position, entry), or none at the end.
  std::optional<std::pair<std::size_t, const AppEntry*>> next();

 private:
  const App& app_;
  std::string query_;
  std::size_t position_ = 0;
};
inline FilteredApps filtered_apps_next(const App& app) { return FilteredApps(app); }

// The catalog ids to list, in display order.
std::vector<std::string_view> visible_apps(const App& app);

// "512 bytes" as 1 KB, whole KB and MB, GB with one decimal.
std::string byte_size_text(std::uint64_t bytes);
// The English source text of a package kind ("Installer (.msi)", ...), for `t`.
std::string_view package_kind_label(PackageKind kind);

struct DownloadOption {
  std::string label;  // kind label and size joined by " · "
  std::string url;
  friend bool operator==(const DownloadOption&, const DownloadOption&) = default;
};

// Yields one option per kind of `kinds`, in order, that has an asset for the host.
class DownloadOptionLabels {
 public:
  DownloadOptionLabels(const release::Release& release, const catalog::CatalogApp& app, Os os, Arch arch,
                       std::vector<PackageKind> kinds);
  std::optional<DownloadOption> next();

 private:
  const release::Release& release_;
  std::vector<std::string_view> ids_;
  Os os_;
  Arch arch_;
  std::vector<PackageKind> kinds_;
  std::size_t position_ = 0;
};
inline DownloadOptionLabels download_option_labels_next(const release::Release& release, const catalog::CatalogApp& app,
                                                        Os os, Arch arch, std::vector<PackageKind> kinds) {
  return DownloadOptionLabels(release, app, os, arch, std::move(kinds));
}

}  // namespace orvane::ui::app

/*
 * Works out an entry's status, which entries the list shows and in what order, and the labels of a
 * release's downloads. entry_status joins the installed state with what is known of the release,
 * and the filters, the sort by status and the grid grouping build on its result. visible_apps
 * pulls rows from FilteredApps, sorts them and returns their ids. Nothing here changes the App, so
 * a result describes the state at the time of the call. The two walkers keep a reference to the
 * App or release they were given, which must outlive them.
 */
#include "ui/app/app_list.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "native/core/unicode_case.h"
#include "native/core/white_space.h"
#include "native/release/asset_choice.h"
#include "ui/i18n/lookup.h"

namespace orvane::ui::app {

namespace {

constexpr std::array kWindowsKinds{PackageKind::Msi, PackageKind::PortableZip};
constexpr std::array kMacKinds{PackageKind::Dmg};
constexpr std::array kLinuxKinds{PackageKind::AppImage, PackageKind::Deb,     PackageKind::Rpm,
                                 PackageKind::ArchPkg,  PackageKind::Flatpak, PackageKind::TarGz};
constexpr std::array kFreeBsdKinds{PackageKind::TarGz};

// Sort key for SortKey::Status: in ascending order waiting updates lead and ComingSoon comes last.
// A status without a case here gets 7 and sorts behind the others.
int status_rank(AppStatus s) {
  switch (s) {
    case AppStatus::UpdateAvailable:
      return 0;
    case AppStatus::Installed:
      return 1;
    case AppStatus::UpToDate:
      return 2;
    case AppStatus::Available:
      return 3;
    case AppStatus::Checking:
      return 4;
    case AppStatus::NotAvailableHere:
      return 5;
    case AppStatus::ComingSoon:
      return 6;
  }
  return 7;
}


// Negative, zero or positive; an absent value sorts after every present one in both
// directions, which the caller keeps by reversing only when both are present.
template <typename T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b, bool descending) {
  if (a && b) {
    int c = 0;
    // Versions are ordered by compare_precedence, not by operator<. Two that are neither less nor
    // greater count as equal, which leaves the order to the caller's tie-break.
    if constexpr (std::is_same_v<T, Version>) {
      const auto o = compare_precedence(*a, *b);
      c = o < 0 ? -1 : (o > 0 ? 1 : 0);
    } else {
      c = *a < *b ? -1 : (*b < *a ? 1 : 0);
    }
    return descending ? -c : c;
  }
  // descending plays no part from here on: 1.2, none and 2.0 sort to 1.2, 2.0, none ascending and
  // to 2.0, 1.2, none descending.
  if (a) return -1;
  if (b) return 1;
  return 0;
}

}  // namespace

std::string_view package_kind_label(PackageKind kind) {
  switch (kind) {
    case PackageKind::Msi:
      return "Installer (.msi)";
    case PackageKind::PortableZip:
      return "Portable (.zip)";
    case PackageKind::Dmg:
      return "Disk image (.dmg)";
    case PackageKind::AppImage:
      return "AppImage";
    case PackageKind::Deb:
      return "Debian package (.deb)";
    case PackageKind::Rpm:
      return "RPM package (.rpm)";
    case PackageKind::ArchPkg:
      return "Arch package (.pkg.tar.zst)";
    case PackageKind::Flatpak:
      return "Flatpak bundle";
    case PackageKind::TarGz:
      return "Tarball (.tar.gz)";
  }
  return "";
}

std::span<const PackageKind> host_package_kinds(Os os) {
  switch (os) {
    case Os::Windows:
      return kWindowsKinds;
    case Os::MacOs:
      return kMacKinds;
    case Os::Linux:
      return kLinuxKinds;
    case Os::FreeBsd:
      return kFreeBsdKinds;
  }
  return {};
}

std::pair<bool, std::optional<PackageKind>> installable_asset_kind(const AppEntry& entry, std::optional<Os> os,
                                                                   Arch arch) {
  const auto* release = entry.release.release();
  // Both tests must come before *os and *release are read below.
  if (!os || release == nullptr) return {false, std::nullopt};
  const auto ids = catalog::accepted_ids(*entry.app);
  const auto choice = release::select_platform_asset(*release, ids, *os, arch, host_package_kinds(*os));
  if (!choice) return {false, std::nullopt};
  return {true, choice->kind};
}

AppStatus entry_status(const App& app, const AppEntry& entry) {
  const bool unreadable = app.backend_info.manages_installs && app.detection_failure.has_value();
  // Without the unreadable test, a failed detection would leave entries of unknown state in
  // Checking.
  if (app.backend_info.manages_installs && !entry.installed_known && !unreadable) return AppStatus::Checking;
  backend::ReleaseKnowledge knowledge;
  if (const auto* r = entry.release.release()) {
    knowledge.kind = backend::ReleaseKnowledge::Kind::Known;
    knowledge.installable = installable_asset_kind(entry, app.host_os, app.host_arch).first;
    knowledge.version = r->version;
  } else if (entry.release.failed()) {
    knowledge.kind = backend::ReleaseKnowledge::Kind::Failed;
  } else if (entry.release.no_release()) {
    knowledge.kind = backend::ReleaseKnowledge::Kind::NoRelease;
  }
  if (unreadable) {
    // What is installed could not be read: the release alone speaks, and nothing that installs
    // or changes an app is offered over it.
    const AppStatus status = backend::app_status(nullptr, knowledge);
    return status == AppStatus::Available ? AppStatus::NotAvailableHere : status;
  }
  return backend::app_status(entry.installed ? &*entry.installed : nullptr, knowledge);
}

bool is_installed_status(AppStatus s) {
  return s == AppStatus::UpToDate || s == AppStatus::UpdateAvailable || s == AppStatus::Installed;
}

// Hiding wins over the other filters: a hidden app passes Hidden and nothing else, so callers
// asking for Updates skip it even when it has one. NotInstalled is the complement of Installed
// among the rest, and so also takes in Checking, NotAvailableHere and ComingSoon.
bool passes_filter(const App& app, const AppEntry& entry, storage::Filter filter) {
  const bool hidden = app.settings.hidden.contains(std::string(entry.app->id));
  if (filter == storage::Filter::Hidden) return hidden;
  if (hidden) return false;
  switch (filter) {
    case storage::Filter::All:
      return true;
    case storage::Filter::Installed:
      return is_installed_status(entry_status(app, entry));
    case storage::Filter::Updates:
      return entry_status(app, entry) == AppStatus::UpdateAvailable;
    case storage::Filter::NotInstalled:
      return !is_installed_status(entry_status(app, entry));
    case storage::Filter::Hidden:
      break;
  }
  return hidden;
}

// The query is trimmed and lowercased once, to be compared with lowercased names and categories in
// next. A blank search becomes an empty query, which turns the text test off.
FilteredApps::FilteredApps(const App& app) : app_(app), query_(unicode_lowercase(trim_white_space(app.search))) {}

std::optional<std::pair<std::size_t, const AppEntry*>> FilteredApps::next() {
  while (position_ < app_.apps.size()) {
    // The position moves on before the tests, so skipped entries are not visited again and the
    // next call resumes after the one yielded.
    const std::size_t position = position_++;
    const AppEntry& entry = app_.apps[position];
    if (!passes_filter(app_, entry, app_.settings.filter)) continue;
    if (!query_.empty() && unicode_lowercase(entry.app->name).find(query_) == std::string::npos &&
        unicode_lowercase(entry.app->category).find(query_) == std::string::npos) {
      continue;
    }
    return std::pair{position, &entry};
  }
  return std::nullopt;
}

std::vector<std::string_view> visible_apps(const App& app) {
  struct Row {
    std::size_t position;
    const AppEntry* entry;
    AppStatus status;
  };
  std::vector<Row> rows;
  // The status is computed once per row and stored, because the comparator and the grid grouping
  // read it repeatedly.
  auto it = filtered_apps_next(app);
  while (auto next = it.next()) rows.push_back({next->first, next->second, entry_status(app, *next->second)});

  using storage::SortKey;
  SortKey key = app.settings.sort;
  bool descending = app.settings.sort_descending;
  const bool grid = app.settings.view == storage::ViewMode::Grid;
  // The grid honours fewer sort choices than the list. Released and Frequent are forced to
  // descending, Name keeps the chosen direction, and other keys such as Status become Name
  // ascending. key and descending are local copies, so the saved settings stay untouched.
  if (grid) {
    if (key == SortKey::Released || key == SortKey::Frequent) {
      descending = true;
    } else if (key != SortKey::Name) {
      key = SortKey::Name;
      descending = false;
    }
  }

  // An app without a launch record counts as 0 rather than as absent, so it leads in ascending
  // order instead of being held at the end.
  const auto launches = [&](const AppEntry& e) -> std::uint32_t {
    const auto found = app.settings.launches.find(std::string(e.app->id));
    return found == app.settings.launches.end() ? 0 : found->second;
  };
  const auto latest = [](const AppEntry& e) -> std::optional<Version> {
    const auto* r = e.release.release();
    return r != nullptr ? r->version : std::nullopt;
  };
  const auto published = [](const AppEntry& e) -> std::optional<std::int64_t> {
    const auto* r = e.release.release();
    return r != nullptr ? r->published_at : std::nullopt;
  };
  const auto installed = [](const AppEntry& e) -> std::optional<Version> {
    return e.installed ? e.installed->version : std::nullopt;
  };
  const auto compare = [&](const Row& a, const Row& b) -> int {
    const auto plain = [&](auto x, auto y) {
      const int c = x < y ? -1 : (y < x ? 1 : 0);
      return descending ? -c : c;
    };
    switch (key) {
      case SortKey::Suite:
        return plain(a.position, b.position);
      case SortKey::Name:
        return plain(a.entry->app->name, b.entry->app->name);
      case SortKey::Status:
        return plain(status_rank(a.status), status_rank(b.status));
      case SortKey::Installed:
        return compare_optional(installed(*a.entry), installed(*b.entry), descending);
      case SortKey::Latest:
        return compare_optional(latest(*a.entry), latest(*b.entry), descending);
      case SortKey::Released:
        return compare_optional(published(*a.entry), published(*b.entry), descending);
      case SortKey::Frequent:
        return plain(launches(*a.entry), launches(*b.entry));
    }
    return 0;
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const int c = compare(a, b);
    if (c != 0) return c < 0;
    // Ties go to catalog order whatever the direction: two apps with 0 launches keep the same
    // order ascending and descending.
    return a.position < b.position;
  });
  // This sort must be stable and run second: it lifts installed apps to the front while both
  // groups keep the order just made. A, B, C with B installed becomes B, A, C.
  if (grid) {
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
      return is_installed_status(a.status) && !is_installed_status(b.status);
    });
  }
  std::vector<std::string_view> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.entry->app->id);
  return ids;
}

// Units are powers of 1024 and are chosen before rounding, so one byte under 1 MiB reads "1024 KB"
// and 1572864 bytes, 1.5 MiB, read "2 MB". The floor of 1.0 makes 0 bytes read "1 KB".
std::string byte_size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1ULL << 10, mib = 1ULL << 20, gib = 1ULL << 30;
  if (bytes < mib) {
    const double kb = static_cast<double>(bytes) / static_cast<double>(kib);
    return fmt::format("{:.0f} KB", std::max(1.0, kb));
  }
  if (bytes < gib) return fmt::format("{:.0f} MB", static_cast<double>(bytes) / static_cast<double>(mib));
  return fmt::format("{:.1f} GB", static_cast<double>(bytes) / static_cast<double>(gib));
}

DownloadOptionLabels::DownloadOptionLabels(const release::Release& release, const catalog::CatalogApp& app, Os os,
                                           Arch arch, std::vector<PackageKind> kinds)
    : release_(release), ids_(catalog::accepted_ids(app)), os_(os), arch_(arch), kinds_(std::move(kinds)) {}

std::optional<DownloadOption> DownloadOptionLabels::next() {
  while (position_ < kinds_.size()) {
    const PackageKind kind = kinds_[position_++];
    // Offering a single kind tells whether this very kind has an asset; passing the whole list
    // would give one choice for all of them. Kinds without an asset are skipped.
    const std::array only{kind};
    const auto choice = release::select_platform_asset(release_, ids_, os_, arch_, only);
    if (!choice) continue;
    return DownloadOption{fmt::format("{} · {}", i18n::t(package_kind_label(kind)), byte_size_text(choice->asset->size)),
                          choice->asset->url};
  }
  return std::nullopt;
}

}  // namespace orvane::ui::app

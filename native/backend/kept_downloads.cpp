/*
 * Works out which installer file of an app's current release could lie in the downloads folder,
 * then reports how much of it is there or deletes it. kept_download_target picks the asset from
 * the shared state; the path and size it returns lead to both the complete file and the partial
 * beside it. Nothing is remembered between calls, so after a new release or changed settings the
 * path can differ, and files under the earlier path are no longer looked at.
 */
#include "native/backend/kept_downloads.h"

#include <algorithm>

#include <fmt/format.h>

#include "native/catalog/release_tags.h"
#include "native/release/asset_choice.h"
#include "native/release/release_checks.h"
#include "platform/files.h"
#include "platform/windows_path.h"

namespace orvane::backend {
namespace {

// The entry is copied into the return value while the lock is still held, so the caller keeps no
// iterator or reference into the map.
template <typename T>
std::optional<T> copy_entry(Guarded<std::unordered_map<std::string, T>>& guarded, std::string_view id) {
  auto map = guarded.lock();
  if (auto it = map->find(std::string(id)); it != map->end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::vector<PackageKind> general_kept_kinds(const catalog::BackendSettings& settings) {
  std::vector<PackageKind> kinds;
  for (PackageKind kind : settings.preferred_kinds) {
    if (kind == PackageKind::Msi || kind == PackageKind::PortableZip) kinds.push_back(kind);
  }
  // Fills the gaps, so the list is never empty: no preferred kinds gives Msi, PortableZip, while a
  // preference for PortableZip alone gives PortableZip, Msi.
  for (PackageKind kind : {PackageKind::Msi, PackageKind::PortableZip}) {
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end()) kinds.push_back(kind);
  }
  return kinds;
}

// Only computes where the file would be; whether it exists is for the caller to check. The three
// lookups are locked separately, so they may reflect slightly different moments.
std::optional<KeptDownload> kept_download_target(const catalog::CatalogApp& app, BackendShared& shared,
                                                 const BackendFolders& folders, Os os, Arch arch,
                                                 const catalog::BackendSettings& settings) {
  // One lock at a time, each released before the next.
  const std::optional<ReleaseLookup> entry = copy_entry(shared.releases, app.id);
  // A lookup can exist without a release, and the dereference in the asset choice below relies on
  // this check.
  if (!entry || !entry->release()) return std::nullopt;
  const std::optional<InstalledApp> installed = copy_entry(shared.installed, app.id);
  std::optional<ManifestRecord> record;
  {
    auto manifest = shared.manifest.lock();
    if (auto it = manifest->apps.find(std::string(app.id)); it != manifest->apps.end()) record = it->second;
  }

  const std::vector<std::string_view> ids = catalog::accepted_ids(app);
  const bool manifest_kind = record && (record->kind == PackageKind::Msi || record->kind == PackageKind::PortableZip);
  std::vector<PackageKind> kinds;
  // The order of the branches matters: a portable record narrows the search to PortableZip even
  // when no installation is detected, while an Msi record without one falls through to the general
  // list.
  if (!installed && record && record->kind == PackageKind::PortableZip) {
    kinds = {PackageKind::PortableZip};
  } else if (installed && installed->kind == kInstalledOwned) {
    // An owned installation stays with its recorded kind: a record of Msi gives only Msi, even if
    // the settings prefer PortableZip.
    kinds = manifest_kind ? std::vector<PackageKind>{record->kind} : general_kept_kinds(settings);
  } else if (installed && installed->kind == kInstalledRegistry) {
    kinds = {PackageKind::Msi};
  } else {
    kinds = general_kept_kinds(settings);
  }

  const auto choice = release::select_platform_asset(*entry->release(), ids, os, arch, kinds);
  if (!choice || !choice->asset) return std::nullopt;
  // The name becomes the last part of a path that is later read and deleted, so both name checks
  // come before the join.
  if (!release::is_safe_release_name(choice->asset->name)) return std::nullopt;
  // Windows would alter or refuse some safe names as a file name ("nul.msi", "setup.msi.").
  if (!platform::is_valid_windows_name(choice->asset->name)) return std::nullopt;
  const std::string downloads = platform::join_windows_path(folders.cache_dir, kDownloadsFolder);
  return KeptDownload{platform::join_windows_path(downloads, choice->asset->name), choice->asset->size};
}

// For example, "C:\c\a.msi" with 1000 gives "C:\c\a.msi.1000.part". With the expected size in the
// name, a partial file of a differently sized asset is not picked up.
std::string numbered_sibling_path(std::string_view path, std::uint64_t number) {
  return fmt::format("{}.{}.part", path, number);
}

// A missing file and an empty one both give {false, 0}. The length is not compared with `size`.
std::pair<bool, std::uint64_t> partial_download_present(const platform::Machine& machine, std::string_view path,
                                                        std::uint64_t size) {
  const auto info = platform::stat_path(machine, numbered_sibling_path(path, size), true);
  if (!info) return {false, 0};
  return {info->size != 0, info->size};
}

void report_kept_download(const platform::Machine& machine, const catalog::CatalogApp& app, BackendShared& shared,
                          const BackendFolders& folders, Os os, Arch arch, const catalog::BackendSettings& settings) {
  const auto target = kept_download_target(app, shared, folders, os, arch, settings);
  std::optional<KeptPartial> partial;
  bool ready = false;
  if (target) {
    const auto [present, length] = partial_download_present(machine, target->path, target->size);
    if (present) partial = KeptPartial{length, target->size};
    const auto info = platform::stat_path(machine, target->path, true);
    // Ready needs a regular file of exactly the published size; the content is not checked. With a
    // size of 5000, a 1200-byte partial gives KeptPartial{1200, 5000}, and a kept file of 4999
    // bytes is not ready.
    ready = info && info->kind == platform::FileKind::File && info->size == target->size;
  }
  emit_event(shared, BackendEvent{BackendEvent::KeptDownloadProgress{std::string(app.id), partial}});
  emit_event(shared, BackendEvent{BackendEvent::KeptDownloadReady{std::string(app.id), ready}});
}

// `size` must be the target's published size, because it is part of the partial file's name;
// another value would leave that file behind.
void remove_kept_download(const platform::Machine& machine, std::string_view path, std::uint64_t size) {
  (void)platform::delete_path(machine, numbered_sibling_path(path, size));
  (void)platform::delete_path(machine, path);
}

}  // namespace orvane::backend

/*
 * Works out which catalog apps are installed and publishes the result to the shared state and the
 * event queue. `owned_installations` first turns the recorded inventory into a map by app id;
 * `detect_installed_apps` then walks the catalog, letting an owned entry win over any other
 * source. Failure to build that map ends the run before `installed` is touched. The `manifest` and
 * `installed` locks are held only briefly, and `detection_running` is cleared on both ways out.
 */
#include "native/backend/detection.h"

#include <chrono>

#include "native/backend/earlier_install.h"
#include "native/backend/backend_log.h"
#include "native/catalog/release_tags.h"
#include "native/core/log.h"
#include "native/core/utf8.h"
#include "native/http/download.h"
#include "native/inventory/inventory_error.h"
#include "native/inventory_store/snapshot.h"
#include "platform/account.h"
#include "platform/windows_path.h"

namespace orvane::backend {
namespace {

using detail::kLogTarget;
constexpr std::string_view kMsiUnresolved = "The MSI owned location is unresolved.";
constexpr std::string_view kInvalidRecordedPath = "Invalid recorded path.";

// Platform must match exactly, then scope decides. A user record of another account is left out,
// and so is a machine-wide record of any app other than `kMsiAppId`.
bool record_applies(const inventory::RecordInput& record, Os os, Arch arch, const inventory::PrincipalInput& account) {
  if (record.platform.os != os || record.platform.arch != arch) return false;
  if (const auto* user = record.scope.as_user()) return user->principal == account;
  return record.app_id == catalog::kMsiAppId && record.scope.is_machine();
}

void sweep_downloads(const DetectionServices& services, const BackendFolders& folders) {
  const std::string downloads = platform::join_windows_path(folders.cache_dir, "downloads");
  http::remove_stale_downloads(services.machine, downloads, std::chrono::seconds(kStalePartialSecs),
                               std::chrono::seconds(kStaleOtherSecs));
}

}  // namespace

// All or nothing: one applicable record that cannot be resolved fails the whole call, so the
// caller never gets a partial map.
Result<OwnedMap> owned_installations(const DetectionServices& services, const std::string& data_dir, Os os,
                                     Arch arch) {
  OwnedMap owned;
  auto loaded = inventory::load_inventory_file(services.machine, platform::join_windows_path(data_dir, kOwnedInventoryFile));
  if (!loaded) return fail(inventory::inventory_failure(loaded.error()));
  // No inventory is a normal state and gives an empty map. Returning here also means the account
  // is looked up only when there are records to compare it with.
  if (!*loaded) return owned;

  auto sid = platform::current_account_sid(services.machine);
  if (!sid) return fail(sid.error().message);
  const auto account = inventory::PrincipalInput::windows_sid(*sid);

  for (const inventory::RecordInput& record : (*loaded)->records) {
    if (!record_applies(record, os, arch, account)) continue;
    std::string location;
    std::optional<Version> version;
    const auto* package = record.installation.as_package();
    // Both app id and package system must match. A filesystem record of the same app takes the
    // next branch, and an MSI package of another app is skipped.
    if (record.app_id == catalog::kMsiAppId && package && package->system == PackageSystem::Msi) {
      if (!services.resolve_owned_msi_root) return fail(kMsiUnresolved);
      auto root = services.resolve_owned_msi_root(data_dir, record);
      if (!root) return fail(std::move(root.error()));
      location = std::move(*root);
      std::string_view tag = record.artifact.tag;
      // The prefix is 8 characters long, so "belmuth-1.4.0" is parsed as "1.4.0"; a tag without it
      // is parsed unchanged.
      if (tag.starts_with("belmuth-")) tag.remove_prefix(8);
      version = catalog::parse_tag_version(tag);
    } else if (const auto* fs = record.installation.as_filesystem()) {
      location = platform::join_windows_path(fs->root, fs->executable);
      if (!is_valid_utf8(location)) return fail(kInvalidRecordedPath);
      version = catalog::parse_tag_version(record.artifact.tag);
    } else {
      continue;  // another package system: nothing to launch
    }
    // Assignment replaces an earlier entry, so of two applicable records for one app the later in
    // the file wins.
    owned[record.app_id] = InstalledApp{std::move(location), std::nullopt, std::move(version), kInstalledOwned};
  }
  return owned;
}

void detect_installed_apps(DetectionJob job, const DetectionServices& services) {
  BackendShared& shared = *job.shared;
  if (job.sweep_stale_downloads) sweep_downloads(services, job.folders);

  // Copies the manifest; the lock is a temporary that ends with this statement, so the slower
  // lookups below run without it.
  const InstallManifest manifest = *shared.manifest.lock();
  auto owned = owned_installations(services, job.folders.data_dir, job.host_os, job.host_arch);
  if (!owned) {
    log::warn(kLogTarget, "Owned installation detection failed: {}", owned.error().message());
    log::write_causes(log::Level::Warn, kLogTarget, owned.error());
    // Cleared before the event goes out, so whoever reacts to DetectionFailed finds the flag down.
    // The event moves from the error, so logging has to come first.
    shared.detection_running.store(false);
    emit_event(shared, BackendEvent{BackendEvent::DetectionFailed{std::move(owned.error()).message()}});
    return;
  }

  for (const catalog::CatalogApp& app : catalog::catalog()) {
    std::optional<InstalledApp> installation;
    if (auto it = owned->find(std::string(app.id)); it != owned->end()) {
      installation = it->second;
    } else if (job.sweep_stale_downloads) {
      installation = services.find_registered_installation
                         ? services.find_registered_installation(app, manifest)
                         : find_registered_installation(services.machine, app, manifest);
    }
    {
      // The inner scope drops this lock before `emit_event`, and the map is updated first so that
      // it already agrees with the event.
      auto installed = shared.installed.lock();
      if (installation) {
        (*installed)[std::string(app.id)] = *installation;
      } else {
        // Removes what an earlier run stored, so an app no longer found does not linger.
        installed->erase(std::string(app.id));
      }
    }
    // Sent for absent apps too, with an empty installation. The map took a copy above, so the
    // value can be moved here.
    emit_event(shared, BackendEvent{BackendEvent::InstalledState{std::string(app.id), std::move(installation)}});
  }

  if (services.report_kept_download) {
    // Holds references to the shared state and to this job's folders, so a callback must not keep
    // it beyond the call.
    const KeptDownloadContext context{shared, job.folders, job.host_os, job.host_arch};
    for (const catalog::CatalogApp& app : catalog::catalog()) services.report_kept_download(context, app, job.settings);
  }
  shared.detection_running.store(false);
}

}  // namespace orvane::backend

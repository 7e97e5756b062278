/*
 * Fills the backend's worker slots with closures around its own workers, and converts the stored
 * install manifest into the form the backend keeps. The closures hold the machine and settled
 * services, while app state arrives with each call or job. The kept-download report is used three
 * times: as a slot, and as a copy inside both the update check and the detection.
 */
#include "native/backend/native_workers.h"

#include <memory>

#include "native/backend/kept_downloads.h"
#include "native/backend/update_check.h"
#include "native/source/release_source.h"

namespace orvane::backend {

InstallManifest install_manifest_from(const inventory::Manifest& manifest) {
  InstallManifest out;
  for (const auto& [id, r] : manifest.apps) {
    // Filled by position, so this order must follow the fields of ManifestRecord.
    out.apps[id] = ManifestRecord{r.version, r.kind, r.path, r.installed_at, r.files, r.needs_root};
  }
  return out;
}

// Takes the services by value and moves most members out one by one, so each of those can be used
// only once; the machine is copied first because several closures need it.
void fill_native_workers(BackendWorkers& workers, WorkerServices services) {
  const platform::Machine machine = services.machine;
  const UnixClock clock = services.clock ? services.clock : UnixClock(system_unix_secs);

  workers.report_kept_download = [machine](const KeptDownloadContext& c, const catalog::CatalogApp& app,
                                           const catalog::BackendSettings& settings) {
    report_kept_download(machine, app, c.shared, c.folders, c.host_os, c.host_arch, settings);
  };
  workers.discard_kept_download = [machine](const KeptDownloadContext& c, const catalog::CatalogApp& app,
                                            const catalog::BackendSettings& settings) {
    // The target is worked out afresh at the time of the discard, and without one nothing is
    // deleted. No event is sent from here.
    if (auto target = kept_download_target(app, c.shared, c.folders, c.host_os, c.host_arch, settings)) {
      remove_kept_download(machine, target->path, target->size);
    }
  };

  // Must come after report_kept_download is set, since the slot is copied here and in the
  // detection below; replacing it later would not change either copy.
  workers.run_update_check = [runtime = UpdateCheckRuntime{clock, workers.report_kept_download}](UpdateCheckJob job) {
    run_update_check(std::move(job), runtime);
  };

  auto detection = std::make_shared<const DetectionServices>(
      DetectionServices{machine, std::move(services.resolve_owned_msi_root),
                        std::move(services.find_registered_installation), workers.report_kept_download});
  workers.detect_installed_apps = [detection](DetectionJob job) { detect_installed_apps(std::move(job), *detection); };

  workers.release_history_page = [](const ReleaseSourceHandle& source, const std::string& repo, std::uint32_t page,
                                    std::uint32_t per_page) -> tl::expected<release::FetchedHistoryPage, release::VersionHistoryError> {
    // A missing source becomes an Unsupported error instead of a null dereference.
    if (!source) return tl::make_unexpected(release::VersionHistoryError::of(release::VersionHistoryError::Kind::Unsupported));
    return source->release_history_page(repo, page, per_page);
  };

  // An empty start_thread or in_flatpak may be passed on as it is, because the launch code chooses
  // the default when it uses them.
  fill_launch_workers(workers, LaunchServices{machine, std::move(services.start_thread),
                                              std::move(services.file_manager), std::move(services.flatpak_spawn),
                                              std::move(services.in_flatpak)});
}

}  // namespace orvane::backend

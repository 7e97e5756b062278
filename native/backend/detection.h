#pragma once
// Installed-app detection: one run sweeps stale downloads, reads the owned inventory for the
// installations the manager made for this account and host, asks the install manifest and
// the registry about the other apps, stores the result in `installed`, answers one
// InstalledState per catalog app in catalog order and reports the kept downloads.

#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "native/backend/backend.h"
#include "native/inventory/record.h"
#include "platform/machine.h"
#include "native/core/error.h"

namespace orvane::backend {

inline constexpr std::string_view kOwnedInventoryFile = "owned-inventory-v1.json";
inline constexpr std::int64_t kStalePartialSecs = 2'592'000;  // 30 days
inline constexpr std::int64_t kStaleOtherSecs = 604'800;      // 7 days

// Where the owned MSI installation's launch target lives: the path text, or the message.
using MsiRootResolver = std::function<Result<std::string>(const std::string& data_dir, const inventory::RecordInput&)>;
using RegisteredLookup = std::function<std::optional<InstalledApp>(const catalog::CatalogApp&, const InstallManifest&)>;

struct DetectionServices {
  platform::Machine machine;
  // None: an owned MSI record cannot be resolved ("The MSI owned location is unresolved.").
  MsiRootResolver resolve_owned_msi_root;
  // None: the install manifest and the registry of `machine` (find_registered_installation).
  RegisteredLookup find_registered_installation;
  // None: no kept downloads are reported.
  std::function<void(const KeptDownloadContext&, const catalog::CatalogApp&, const catalog::BackendSettings&)> report_kept_download;
};

using OwnedMap = std::unordered_map<std::string, InstalledApp>;

// The owned installations of this account and host, by app id, or the failure.
Result<OwnedMap> owned_installations(const DetectionServices& services, const std::string& data_dir, Os os,
                                     Arch arch);

// Body of the detection thread; clears `detection_running` at its end.
void detect_installed_apps(DetectionJob job, const DetectionServices& services);

}  // namespace orvane::backend

#pragma once
// Kept downloads: the installer file of an app's current release kept in the "downloads"
// folder of the cache folder, complete under the asset's own name or partial beside it
// under "<name>.<expected size>.part". Reporting recomputes the target every time from the
// current release, installation, manifest and settings.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/backend/backend.h"
#include "platform/machine.h"

namespace orvane::backend {

inline constexpr std::string_view kDownloadsFolder = "downloads";

struct KeptDownload {
  std::string path;   // Windows path of the kept file
  std::uint64_t size = 0;  // the asset's published size
  friend bool operator==(const KeptDownload&, const KeptDownload&) = default;
};

// The package kinds looked for: the preferred kinds that are Msi or PortableZip, in order
// (repeats kept), then Msi and PortableZip where missing.
std::vector<PackageKind> general_kept_kinds(const catalog::BackendSettings& settings);

std::optional<KeptDownload> kept_download_target(const catalog::CatalogApp& app, BackendShared& shared,
                                                 const BackendFolders& folders, Os os, Arch arch,
                                                 const catalog::BackendSettings& settings);

// The same folder, the file name followed by "." + number + ".part".
std::string numbered_sibling_path(std::string_view path, std::uint64_t number);

// (present, length): present when the partial file for that size exists with a length
// above zero.
std::pair<bool, std::uint64_t> partial_download_present(const platform::Machine& machine, std::string_view path,
                                                        std::uint64_t size);

// Emits KeptDownloadProgress, then KeptDownloadReady, for the app; also without a target.
void report_kept_download(const platform::Machine& machine, const catalog::CatalogApp& app, BackendShared& shared,
                          const BackendFolders& folders, Os os, Arch arch, const catalog::BackendSettings& settings);

// Deletes the partial file, then the kept file; every failure is ignored.
void remove_kept_download(const platform::Machine& machine, std::string_view path, std::uint64_t size);

}  // namespace orvane::backend

#pragma once
// The WebView2 runtime bundle beside the manager's executable:
//   prerequisites\windows-x64\webview2.json                                 (at most 64 KiB, UTF-8)
//   prerequisites\windows-x64\MicrosoftEdgeWebView2RuntimeInstallerX64.exe  (exactly the pinned size)
//   prerequisites\licenses\Microsoft-WebView2-Runtime-LICENSE.html          (at most 1 MiB)
//   prerequisites\licenses\Microsoft-WebView2-Runtime-LICENSE.txt           (at most 1 MiB)
// each pinned by SHA-256 (the manifest over its LF form). The review only learns a status;
// execution holds the folders and files open from the proof until the installer has run.
//
// Files are opened letting others only read, so on Windows the proven installer cannot be
// rewritten while it is held. Linux does not enforce sharing: `recheck_runtime_installer`
// proves the held installer is still the file its path names right before it is started.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "native/core/error.h"
#include "native/core/sha256.h"
#include "native/core/vocabulary.h"
#include "native/msi/webview2_pins.h"
#include "native/planning/webview2.h"
#include "native/transaction/destination_witness.h"
#include "platform/files.h"
#include "platform/machine.h"

namespace orvane::msi {

using planning::RuntimeBundleStatus;

template <class T>
using BundleResult = tl::expected<T, RuntimeBundleStatus>;

inline constexpr std::uint64_t kManifestLimit = 65'536;
inline constexpr std::uint64_t kLicenseLimit = 1'048'576;
inline constexpr std::size_t kBundleChunkBytes = 65'536;

inline constexpr std::string_view kPrerequisitesFolder = "prerequisites";
inline constexpr std::string_view kWindowsX64Folder = "windows-x64";
inline constexpr std::string_view kLicensesFolder = "licenses";
inline constexpr std::string_view kManifestName = "webview2.json";
inline constexpr std::string_view kInstallerName = "MicrosoftEdgeWebView2RuntimeInstallerX64.exe";
inline constexpr std::string_view kLicenseHtmlName = "Microsoft-WebView2-Runtime-LICENSE.html";
inline constexpr std::string_view kLicenseTextName = "Microsoft-WebView2-Runtime-LICENSE.txt";
// The pieces the manager folder is joined with for the installer's path and the witnesses;
// the "/" stays in the text, as in the coordination path.
inline constexpr std::string_view kWindowsX64Piece = "prerequisites/windows-x64";
inline constexpr std::string_view kLicensesPiece = "prerequisites/licenses";
inline constexpr std::string_view kInstallerPiece =
    "prerequisites/windows-x64/MicrosoftEdgeWebView2RuntimeInstallerX64.exe";

inline constexpr std::string_view kMissingManagerDirectoryText = "Missing manager directory.";
inline constexpr std::string_view kBundleBudgetText = "Bundled runtime exceeds the 512-handle operation budget.";
inline constexpr std::string_view kBundleDirectoryMissingText = "The bundled runtime directory is missing.";
inline constexpr std::string_view kBundleNotUsablePrefix = "The bundled WebView2 runtime is not usable: ";
inline constexpr std::string_view kBundleNotMicrosoftText = "The bundled runtime is not signed by Microsoft Corporation.";
inline constexpr std::string_view kInstallerReplacedText =
    "The bundled WebView2 runtime installer changed after it was proved.";
inline constexpr std::string_view kMicrosoftCorporation = "Microsoft Corporation";

// The eight handles of a proved bundle, in their order.
struct RuntimeBundleHandles {
  platform::FileHandle license_html;
  platform::FileHandle license_text;
  platform::FileHandle installer;
  platform::FileHandle manifest;
  platform::FileHandle manager_folder;
  platform::FileHandle prerequisites;
  platform::FileHandle windows_x64;
  platform::FileHandle licenses;
  std::uint64_t installer_last_write = 0;  // as proved, for the check before the start

  std::array<const platform::FileHandle*, 8> in_order() const {
    return {&license_html, &license_text, &installer, &manifest, &manager_folder, &prerequisites, &windows_x64,
            &licenses};
  }
};

struct PreparedRuntimeInstaller {
  std::string installer_path;
  RuntimeBundleHandles held_files;
  std::array<transaction::DestinationWitness, 2> witnesses;  // windows-x64, then licenses
};

// Not-found errors are Missing, every other failure Unreadable.
RuntimeBundleStatus bundle_failure_status(const platform::Error& error);

BundleResult<platform::FileHandle> open_bundle_directory(const platform::FileHandle& parent, std::string_view name);
BundleResult<platform::FileHandle> open_bundle_file(const platform::FileHandle& parent, std::string_view name);
// Streams the file into `state` through one 64 KiB buffer, asking for at most limit + 1
// bytes; the byte count, proved unchanged in size and last-write time meanwhile.
BundleResult<std::uint64_t> hash_bundle_file(const platform::FileHandle& file, std::uint64_t limit,
                                             const CancelCheck& cancel, Sha256& state);

BundleResult<RuntimeBundleHandles> load_runtime_bundle(const platform::Machine& machine,
                                                       std::string_view manager_folder, const CancelCheck& cancel,
                                                       const RuntimeBundlePins& pins);
// Verified once the bundle proved whole; every handle is released before it answers.
RuntimeBundleStatus inspect_runtime_bundle(const platform::Machine& machine, const CancelCheck& cancel,
                                           const RuntimeBundlePins& pins);

Result<PreparedRuntimeInstaller> prepare_runtime_bundle_installer(
    const platform::Machine& machine, const CancelCheck& cancel, std::uint64_t handle_budget,
    const RuntimeBundlePins& pins);

// Right before the start: the held installer still has its proved size and last-write time
// and its path still names that very file.
Result<void> recheck_runtime_installer(const platform::Machine& machine,
                                       const PreparedRuntimeInstaller& prepared);

}  // namespace orvane::msi

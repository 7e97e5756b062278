#pragma once
// The one supported package layout of the MSI app: checks an MsiMetadata rule by rule and
// yields the package's Recipe, or the message of the first rule that fails.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "native/core/semver.h"
#include "native/inventory/artifact.h"
#include "native/msi/msi_metadata.h"
#include "native/transaction/receipt.h"

namespace orvane::msi {

// What an MSI package must contain (the transaction records carry it).
using Recipe = transaction::Recipe;

// The UpgradeCode of the maker's MSI family.
inline constexpr std::string_view kFamilyUpgradeCode = "{6E8B1F4A-3C2D-4B7E-9A51-0F2C8D7E4B93}";
inline constexpr std::string_view kMsiRepository = "quorvale/belmuth";
inline constexpr std::string_view kMsiTagPrefix = "belmuth-";
inline constexpr std::string_view kMsiAppRegistryKey = "Software\\belmuth\\Belmuth";
// The Target of the custom action DownloadAndInvokeBootstrapper (407 bytes): hidden
// PowerShell without a profile, TLS 1.2, Microsoft's WebView2 bootstrapper fetched into the
// temporary folder and run with /silent /install, waited for. The brackets are escaped
// because Windows Installer formats the text.
inline constexpr std::string_view kBootstrapperCommand =
    "powershell.exe -NoProfile -WindowStyle Hidden -ExecutionPolicy Bypass -Command \"[\\[]Net.ServicePointManager[\\]]"
    "::SecurityProtocol = [\\[]Net.SecurityProtocolType[\\]]::Tls12; $file = Join-Path -Path $env:TEMP -ChildPath "
    "MicrosoftEdgeWebview2Setup.exe; Invoke-WebRequest -Uri https://go.microsoft.com/fwlink/p/?LinkId=2124703 "
    "-OutFile $file; Start-Process -FilePath $file -ArgumentList /silent, /install -Wait\"";

inline constexpr std::string_view kMsiLayoutMismatch = "This package does not match the supported Belmuth x64 MSI layout.";

Result<Recipe> derive_msi_recipe(const MsiMetadata& metadata, const inventory::ArtifactIdentityInput& asset);

Result<std::string> msi_property(const std::map<std::string, std::string>& properties, std::string_view name);
Result<std::string> msi_row_text(const MsiRow& row, std::string_view column);
Result<std::int32_t> msi_row_integer(const MsiRow& row, std::string_view column);
std::span<const MsiRow> msi_table_rows(const std::map<std::string, std::vector<MsiRow>>& tables, std::string_view table);

// The release's semantic version: "belmuth-" is dropped from tags of the MSI repository
// first; the rest reads as a tag version.
std::optional<Version> msi_release_version(std::string_view repository, std::string_view tag);

}  // namespace orvane::msi

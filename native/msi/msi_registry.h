#pragma once
// What Windows Installer left in the registry, read without asking it: bounded reads of its
// keys, the product lookup over the four registration views, the products of an upgrade
// family, and the app's remembered installation folder. Read-only; nothing is cached. Each
// key is bracketed by its last-write time, so a key rewritten while read is refused.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "native/msi/byte_source.h"
#include "platform/registry.h"

namespace orvane::msi {

inline constexpr std::uint32_t kRegistryStringBound = 8'192;
inline constexpr std::uint32_t kRelatedValueBound = 128;
inline constexpr std::uint32_t kRelatedNameBound = 32;

inline constexpr std::string_view kMsiAppDisplayName = "Belmuth";
inline constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr std::string_view kInstallPropertiesKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products";
inline constexpr std::string_view kMachineUpgradeCodesKey = "SOFTWARE\\Classes\\Installer\\UpgradeCodes";
inline constexpr std::string_view kUserUpgradeCodesKey = "SOFTWARE\\Microsoft\\Installer\\UpgradeCodes";

inline constexpr std::string_view kRegistryMetadataBoundText = "Registry metadata exceeds its bound.";
inline constexpr std::string_view kRegistryStringShapeText = "Registry string has an unexpected type or size.";
inline constexpr std::string_view kNotExpectedRegistrationText =
    "The exact product is not the expected MSI registration.";
inline constexpr std::string_view kVersionMissingText = "MSI product version is missing.";
inline constexpr std::string_view kLocationMissingText = "MSI installation location is missing.";
inline constexpr std::string_view kRegistrationChangedText = "MSI registration changed during observation.";
inline constexpr std::string_view kMultipleContextsText =
    "The MSI product is registered in multiple contexts; refusing ambiguity.";
inline constexpr std::string_view kRelatedBoundText = "Related MSI registry metadata exceeds its inspection bound.";
inline constexpr std::string_view kRelatedCountText = "Related-product count exceeds the inspection bound.";
inline constexpr std::string_view kInvalidRegisteredProductText = "Invalid registered product identity.";
inline constexpr std::string_view kRelatedChangedText = "Related MSI registrations changed during observation.";
inline constexpr std::string_view kInvalidMsiDestinationText = "Invalid MSI destination.";
inline constexpr std::string_view kPreviousInstallDirText =
    "A previous Belmuth installation directory would override this review. Resolve that installation before "
    "continuing.";

// One place an uninstall registration can live, in the order they are examined.
struct RegistrationView {
  platform::RegistryRoot root;
  platform::RegistryView view;
  bool per_machine;
  bool view_64;
};
inline constexpr RegistrationView kRegistrationViews[] = {
    {platform::RegistryRoot::LocalMachine, platform::RegistryView::View64, true, true},
    {platform::RegistryRoot::LocalMachine, platform::RegistryView::View32, true, false},
    {platform::RegistryRoot::CurrentUser, platform::RegistryView::View64, false, true},
    {platform::RegistryRoot::CurrentUser, platform::RegistryView::View32, false, false},
};

struct MsiRegistration {
  std::string product_code;      // canonical, as looked up
  std::string version;           // DisplayVersion
  std::string install_location;  // as stored
  std::optional<std::string> local_package;
  bool per_machine = false;
  bool view_64 = false;
  friend bool operator==(const MsiRegistration&, const MsiRegistration&) = default;
};

// Absent when the key or a part of its path does not exist. The view must be View64 or
// View32: an open that leaves the view to the process is refused (invalid parameter).
Result<std::optional<platform::RegistryKey>> open_registry_key(const platform::Registry& registry,
                                                               platform::RegistryRoot root, std::string_view subkey,
                                                               platform::RegistryView view);
// REG_SZ of at most 8,192 bytes in a key whose longest value data is at most 8,192 bytes;
// absent when the value is missing or empty after its trailing NULs are dropped.
Result<std::optional<std::string>> read_registry_string_bounded(const platform::RegistryKey& key,
                                                                std::string_view name);

Result<std::optional<MsiRegistration>> lookup_msi_product_registration(const platform::Registry& registry,
                                                                       std::string_view product_code);
// Canonical ProductCodes, ascending, once each.
Result<std::vector<std::string>> find_related_msi_products(const platform::Registry& registry,
                                                           std::string_view upgrade_code);
Result<void> check_previous_app_install_dir(const platform::Registry& registry, std::string_view destination);

}  // namespace orvane::msi

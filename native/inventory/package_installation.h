#pragma once
// The body of an installation that a package system holds (`InstallationInput::Package`):
// the system, the package's identity in it, its scope, a revision token, the registrations
// it changed and its locations (unresolved, or verified with their roles). Whichever
// context reads the installation, this body and everything below it is read from buffered
// content, so these types have buffered-content readers only.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "native/core/vocabulary.h"
#include "native/inventory/scope.h"
#include "native/json/content.h"
#include "native/json/error.h"

namespace orvane::inventory {

enum class RegistrationAction : std::uint8_t { Create, Update, Remove };
enum class LocationRole : std::uint8_t { InstallationRoot, Executable, Bundle };

inline constexpr std::array<std::string_view, 3> kRegistrationActionNames{"Create", "Update", "Remove"};
inline constexpr std::array<std::string_view, 3> kLocationRoleNames{"InstallationRoot", "Executable", "Bundle"};

std::string_view name_of(RegistrationAction action);
std::string_view name_of(LocationRole role);

struct RegistrationEffectInput {
  std::string namespace_;  // "namespace" in the JSON form
  std::string key;
  RegistrationAction action = RegistrationAction::Create;

  friend bool operator==(const RegistrationEffectInput&, const RegistrationEffectInput&) = default;
};

struct PackageLocationInput {
  std::string path;
  LocationRole role = LocationRole::InstallationRoot;
  std::string verification_revision;

  friend bool operator==(const PackageLocationInput&, const PackageLocationInput&) = default;
};

struct PackageLocationsInput {
  enum class Kind : std::uint8_t { Unresolved, Verified };
  struct Unresolved {
    friend bool operator==(const Unresolved&, const Unresolved&) = default;
  };
  struct Verified {
    std::vector<PackageLocationInput> locations;
    friend bool operator==(const Verified&, const Verified&) = default;
  };

  std::variant<Unresolved, Verified> variant;

  static PackageLocationsInput unresolved() { return {Unresolved{}}; }
  static PackageLocationsInput verified(std::vector<PackageLocationInput> locations) {
    return {Verified{std::move(locations)}};
  }
  Kind kind() const { return static_cast<Kind>(variant.index()); }
  const Verified* as_verified() const { return std::get_if<Verified>(&variant); }

  friend bool operator==(const PackageLocationsInput&, const PackageLocationsInput&) = default;
};

inline constexpr std::array<std::string_view, 2> kPackageLocationsVariantNames{"Unresolved", "Verified"};
std::string_view name_of(PackageLocationsInput::Kind kind);

struct PackageInstallation {
  PackageSystem system = PackageSystem::Msi;
  std::string identity;
  ScopeInput scope;
  std::string verification_revision;
  std::vector<RegistrationEffectInput> effects;
  PackageLocationsInput locations;

  friend bool operator==(const PackageInstallation&, const PackageInstallation&) = default;
};

inline constexpr std::array<std::string_view, 6> kPackageInstallationFields{
    "system", "identity", "scope", "verification_revision", "effects", "locations"};

// The members held back after the tag: a map in the order met, or the remaining elements.
json::Result<PackageInstallation> read_package_installation_content(json::Content& body);
json::Result<PackageSystem> read_package_system_content(json::Content& content);
json::Result<std::vector<RegistrationEffectInput>> visit_registration_effect_input(json::Content& content);
json::Result<RegistrationAction> read_registration_action_content(json::Content& content);
json::Result<PackageLocationsInput> deserialize_package_locations_input(json::Content& content);
json::Result<std::vector<PackageLocationInput>> visit_package_location_input(json::Content& content);
json::Result<LocationRole> visit_package_location_role(json::Content& content);

}  // namespace orvane::inventory

/*
 * Turns the buffered body of a package-held installation into a PackageInstallation, working from
 * the outer record down to its effects and locations. Each record reader gives json::read_record a
 * shape and a callback; the callback receives the member's index in the shape's field list and
 * stores the value in a local result. The order of each field list and the case numbers of its
 * switch therefore form one contract and must change together. Enum readers work the same way,
 * casting an index in a name table to the enumerator. An error at any depth is passed up, and the
 * partly filled result is dropped.
 */
#include "native/inventory/package_installation.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

constexpr json::RecordShape kPackageShape{"struct variant InstallationInput::Package", kPackageInstallationFields};
// Positions match the cases in read_effect: 0 is namespace, 1 is key, and 2, action, falls to the
// default.
constexpr std::array<std::string_view, 3> kEffectFields{"namespace", "key", "action"};
constexpr json::RecordShape kEffectShape{"struct RegistrationEffectInput", kEffectFields};
constexpr std::array<std::string_view, 3> kLocationFields{"path", "role", "verification_revision"};
constexpr json::RecordShape kLocationShape{"struct PackageLocationInput", kLocationFields};
constexpr json::TaggedShape kLocationsShape{"internally tagged enum PackageLocationsInput", "kind",
                                            kPackageLocationsVariantNames};
// Unresolved carries no members besides the tag, hence the empty field list.
constexpr json::RecordShape kUnresolvedShape{"struct variant PackageLocationsInput::Unresolved", {}};
constexpr std::array<std::string_view, 1> kVerifiedFields{"locations"};
constexpr json::RecordShape kVerifiedShape{"struct variant PackageLocationsInput::Verified", kVerifiedFields};

// The default case takes the last field. A fourth field added without its own case would also land
// there and be read as an action.
json::Result<RegistrationEffectInput> read_effect(json::Content& src) {
  RegistrationEffectInput out;
  ORVANE_TRY_VOID(json::read_record(src, kEffectShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.namespace_ = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.key = ORVANE_TRY(json::read_string(v)); break;
      default: out.action = ORVANE_TRY(read_registration_action_content(v)); break;
    }
    return {};
  }));
  return out;
}

json::Result<PackageLocationInput> read_location(json::Content& src) {
  PackageLocationInput out;
  ORVANE_TRY_VOID(json::read_record(src, kLocationShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.path = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.role = ORVANE_TRY(visit_package_location_role(v)); break;
      default: out.verification_revision = ORVANE_TRY(json::read_string(v)); break;
    }
    return {};
  }));
  return out;
}

}  // namespace

// The enumerator's value is used as an unchecked index, so the name table must keep the enum's
// order and length.
std::string_view name_of(RegistrationAction action) { return kRegistrationActionNames[static_cast<std::size_t>(action)]; }
std::string_view name_of(LocationRole role) { return kLocationRoleNames[static_cast<std::size_t>(role)]; }
// Kind comes from the variant's index, so the variant's alternatives, the enumerators and the
// names must all share one order.
std::string_view name_of(PackageLocationsInput::Kind kind) {
  return kPackageLocationsVariantNames[static_cast<std::size_t>(kind)];
}

// Case numbers follow kPackageInstallationFields, where index 3 is verification_revision and index
// 5, locations, takes the default.
json::Result<PackageInstallation> read_package_installation_content(json::Content& body) {
  PackageInstallation out;
  ORVANE_TRY_VOID(json::read_record(body, kPackageShape, [&](json::Content& v, std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0: out.system = ORVANE_TRY(read_package_system_content(v)); break;
      case 1: out.identity = ORVANE_TRY(json::read_string(v)); break;
      case 2: out.scope = ORVANE_TRY(read_scope(v)); break;
      case 3: out.verification_revision = ORVANE_TRY(json::read_string(v)); break;
      case 4: out.effects = ORVANE_TRY(visit_registration_effect_input(v)); break;
      default: out.locations = ORVANE_TRY(deserialize_package_locations_input(v)); break;
    }
    return {};
  }));
  return out;
}

json::Result<PackageSystem> read_package_system_content(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kPackageSystemNames));
  return static_cast<PackageSystem>(i);
}

// Reads the whole effects list, not a single effect; read_effect is applied to the elements.
json::Result<std::vector<RegistrationEffectInput>> visit_registration_effect_input(json::Content& content) {
  return json::read_vector<RegistrationEffectInput>(content, read_effect);
}

// "Update" is at index 1 of the name table and so becomes RegistrationAction::Update, whose value
// is also 1.
json::Result<RegistrationAction> read_registration_action_content(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kRegistrationActionNames));
  return static_cast<RegistrationAction>(i);
}

// The tag "kind" selects the variant, and the callback gets its index in the name table along with
// the remaining members.
json::Result<PackageLocationsInput> deserialize_package_locations_input(json::Content& content) {
  PackageLocationsInput out;
  ORVANE_TRY_VOID(
      json::read_tagged(content, kLocationsShape, [&](std::size_t index, json::Content& rest) -> json::Result<void> {
        if (index == 0) {
          // The remainder is still read as a record, so an error read_record finds there fails the
          // whole read instead of being passed over.
          ORVANE_TRY_VOID(json::read_record(rest, kUnresolvedShape,
                                            [](json::Content&, std::size_t) -> json::Result<void> { return {}; }));
          out = PackageLocationsInput::unresolved();
          return {};
        }
        std::vector<PackageLocationInput> locations;
        // The shape has a single field, so the index needs no check. The list is collected in a
        // local and moved into the result only after the record has been read without error.
        ORVANE_TRY_VOID(json::read_record(rest, kVerifiedShape, [&](json::Content& v, std::size_t) -> json::Result<void> {
          locations = ORVANE_TRY(visit_package_location_input(v));
          return {};
        }));
        out = PackageLocationsInput::verified(std::move(locations));
        return {};
      }));
  return out;
}

json::Result<std::vector<PackageLocationInput>> visit_package_location_input(json::Content& content) {
  return json::read_vector<PackageLocationInput>(content, read_location);
}

// The role is stored by position as well: "Bundle" is index 2 and becomes LocationRole::Bundle.
json::Result<LocationRole> visit_package_location_role(json::Content& content) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(content, kLocationRoleNames));
  return static_cast<LocationRole>(i);
}

}  // namespace orvane::inventory

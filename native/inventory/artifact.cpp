/*
 * Reads an ArtifactIdentityInput or a PackageKind from JSON, driven by name tables. The record
 * reader passes on a member's index in the table, and the switch picks the field and value reader
 * for it. A failed read returns its error through ORVANE_TRY, so a half-filled value never reaches
 * the caller. The from_str functions do the same lookups for a bare name.
 */
#include "native/inventory/artifact.h"

#include "native/core/try.h"
#include "native/json/record.h"

namespace orvane::inventory {
namespace {

// Bit 8 stands for index 8, asset_sha256; if that name moves in the table, the shift must move
// with it.
constexpr json::RecordShape kArtifactShape{"struct ArtifactIdentityInput", kArtifactIdentityFields,
                                           std::uint64_t{1} << 8};

}  // namespace

template <json::Source Src>
json::Result<PackageKind> read_package_kind(Src& src) {
  const std::size_t i = ORVANE_TRY(json::read_unit_enum(src, kPackageKindNames));
  // The cast holds only while kPackageKindNames lists the names in enumerator order.
  return static_cast<PackageKind>(i);
}

template <json::Source Src>
json::Result<ArtifactIdentityInput> read_artifact_identity(Src& src) {
  ArtifactIdentityInput out;
  ORVANE_TRY_VOID(json::read_record(src, kArtifactShape, [&](auto& v, std::size_t index) -> json::Result<void> {
    // Case numbers are positions in kArtifactIdentityFields: "size" is 7, so it is read as a
    // 64-bit number into out.size. Reordering the table alone would still compile but fill the
    // wrong fields.
    switch (index) {
      case 0: out.repo = ORVANE_TRY(json::read_string(v)); break;
      case 1: out.release_id = ORVANE_TRY(json::read_u64(v)); break;
      case 2: out.tag = ORVANE_TRY(json::read_string(v)); break;
      case 3: out.prerelease = ORVANE_TRY(json::read_bool(v)); break;
      case 4: out.asset_id = ORVANE_TRY(json::read_u64(v)); break;
      case 5: out.name = ORVANE_TRY(json::read_string(v)); break;
      case 6: out.url = ORVANE_TRY(json::read_string(v)); break;
      case 7: out.size = ORVANE_TRY(json::read_u64(v)); break;
      // Null becomes nullopt, which stays distinct from an empty string.
      case 8:
        out.asset_sha256 = ORVANE_TRY(json::read_optional(v, [](auto& s) { return json::read_string(s); }));
        break;
      case 9: out.expected_sha256 = ORVANE_TRY(json::read_string(v)); break;
      default: out.kind = ORVANE_TRY(read_package_kind(v)); break;
    }
    return {};
  }));
  return out;
}

json::Result<std::optional<ArtifactIdentityInput>> read_optional_artifact(json::Reader& reader) {
  return json::read_optional(reader, [](json::Reader& r) { return read_artifact_identity(r); });
}

json::Result<std::size_t> artifact_identity_field_from_str(std::string_view name) {
  for (std::size_t i = 0; i < kArtifactIdentityFields.size(); ++i) {
    // The match is exact and case-sensitive: "tag" gives 2, while "Tag" ends in the error below.
    if (kArtifactIdentityFields[i] == name) return i;
  }
  return json::fail(json::unknown_field(name, kArtifactIdentityFields));
}

json::Result<PackageKind> package_kind_from_str(std::string_view name) {
  const std::size_t i = ORVANE_TRY(json::variant_from_str(name, kPackageKindNames));
  return static_cast<PackageKind>(i);
}

ORVANE_JSON_READER(json::Result<PackageKind>, read_package_kind)
ORVANE_JSON_READER(json::Result<ArtifactIdentityInput>, read_artifact_identity)

}  // namespace orvane::inventory

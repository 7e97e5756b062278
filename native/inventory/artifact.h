#pragma once
// The exact pin of one release asset, `ArtifactIdentityInput`, and the package form
// `PackageKind` (whose text reader the install-manifest reader borrows). Eleven members in
// a fixed order; `asset_sha256` is the only optional one and is written as null when
// absent, never left out. The readers accept any text and any 64-bit number: what the
// values must satisfy is the store's validation.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "native/core/vocabulary.h"
#include "native/json/content.h"
#include "native/json/error.h"
#include "native/json/reader.h"
#include "native/json/record.h"
#include "native/json/value.h"

namespace orvane::inventory {

// The recorded identity of an installed package: the exact release asset an installation
// came from. The release source uses the same type for the pin it hands to planning, so the
// record and the release source compare one value.
struct ArtifactIdentityInput {
  std::string repo;
  std::uint64_t release_id = 0;
  std::string tag;
  bool prerelease = false;
  std::uint64_t asset_id = 0;
  std::string name;
  std::string url;
  std::uint64_t size = 0;
  std::optional<std::string> asset_sha256;  // the package's digest as the REST API gave it
  std::string expected_sha256;              // 64 lowercase hex: the digest the file must have
  PackageKind kind = PackageKind::PortableZip;

  friend bool operator==(const ArtifactIdentityInput&, const ArtifactIdentityInput&) = default;
};

inline constexpr std::array<std::string_view, 11> kArtifactIdentityFields{
    "repo", "release_id", "tag", "prerelease", "asset_id", "name",
    "url",  "size",       "asset_sha256", "expected_sha256", "kind"};

template <json::Source Src>
json::Result<ArtifactIdentityInput> read_artifact_identity(Src& src);
// The header member: null gives no pin; anything else is read as a pin.
json::Result<std::optional<ArtifactIdentityInput>> read_optional_artifact(json::Reader& reader);
// Member index 0 to 10, or the undeclared-member error listing the eleven names.
json::Result<std::size_t> artifact_identity_field_from_str(std::string_view name);

template <json::Source Src>
json::Result<PackageKind> read_package_kind(Src& src);
json::Result<PackageKind> package_kind_from_str(std::string_view name);

}  // namespace orvane::inventory

#pragma once
// The recorded identity of an installed package: the exact release asset an installation came
// from. Repair planning hands it back to the release source, which proves that the release
// still publishes exactly that file. The owned-inventory records keep it with each
// installation; their readers and writers belong to the inventory and may alias this type.

#include <cstdint>
#include <optional>
#include <string>

#include "native/core/vocabulary.h"

namespace orvane::release {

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

}  // namespace orvane::release

#pragma once
// Which asset of a release a host installs.

#include <optional>
#include <span>
#include <string_view>

#include "native/core/vocabulary.h"
#include "native/release/release.h"

namespace orvane::release {

struct AssetChoice {
  const Asset* asset = nullptr;  // points into the release given
  PackageKind kind = PackageKind::PortableZip;
};

// Preference: package kind first, then platform tag, then the release's asset order.
std::optional<AssetChoice> select_platform_asset(const Release& release, std::span<const std::string_view> ids,
                                                 Os os, Arch arch, std::span<const PackageKind> preferred_kinds);

}  // namespace orvane::release

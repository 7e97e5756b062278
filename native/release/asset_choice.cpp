/*
 * Picks one asset by parsing the asset names once, then searching them in order of preference.
 */
#include "native/release/asset_choice.h"

#include <vector>

#include "native/catalog/release_tags.h"

namespace orvane::release {

std::optional<AssetChoice> select_platform_asset(const Release& release, std::span<const std::string_view> ids,
                                                 Os os, Arch arch, std::span<const PackageKind> preferred_kinds) {
  struct Readable {
    const Asset* asset;
    catalog::ParsedAssetName parsed;
  };
  // Assets whose names do not parse are dropped here, so they can never be chosen.
  std::vector<Readable> readable;
  for (const auto& asset : release.assets) {
    if (auto parsed = catalog::parse_asset_name(asset.name, ids)) readable.push_back({&asset, std::move(*parsed)});
  }
  const auto tags = catalog::host_platform_tags(os, arch);
  // An asset of the first kind with the last tag beats one of the second kind with the first tag.
  for (auto kind : preferred_kinds) {
    for (auto tag : tags) {
      for (const auto& r : readable) {
        if (r.parsed.kind == kind && r.parsed.platform == tag) return AssetChoice{r.asset, kind};
      }
    }
  }
  return std::nullopt;
}

}  // namespace orvane::release

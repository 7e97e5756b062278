// Asset-name and tag parsing must never crash, and what they accept must hold together: the
// parts come from the name, the app is one of the accepted ids, and the version reads as a tag.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/catalog/catalog.h"
#include "native/catalog/release_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  static const auto ids = orvane::catalog::catalog_ids();
  (void)orvane::catalog::parse_tag_version(name);
  const auto parsed = orvane::catalog::parse_asset_name(name, ids);
  if (!parsed) return 0;
  if (!orvane::catalog::catalog_entry(parsed->app_id)) std::abort();
  if (parsed->version.empty() || !orvane::catalog::parse_tag_version(parsed->version)) std::abort();
  if (name.find(parsed->version) == std::string_view::npos) std::abort();
  if (parsed->platform.find('-') == std::string::npos) std::abort();
  return 0;
}

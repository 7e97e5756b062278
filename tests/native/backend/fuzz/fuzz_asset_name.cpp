// Asset-name and tag parsing must never crash, and what they accept must hold together: the
// parts come from the name, the app is one of the accepted ids, and the version reads as a tag.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "native/backend/catalog.h"
#include "native/backend/release_tags.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  static const auto ids = orvane::backend::catalog_ids();
  (void)orvane::backend::parse_tag_version(name);
  const auto parsed = orvane::backend::parse_asset_name(name, ids);
  if (!parsed) return 0;
  if (!orvane::backend::catalog_entry(parsed->app_id)) std::abort();
  if (parsed->version.empty() || !orvane::backend::parse_tag_version(parsed->version)) std::abort();
  if (name.find(parsed->version) == std::string_view::npos) std::abort();
  if (parsed->platform.find('-') == std::string::npos) std::abort();
  return 0;
}

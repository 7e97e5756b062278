#pragma once
// Release tags and asset file names: how a free-form tag reads as a semantic version, how an
// asset's file name reads as app, version, platform tag and package kind, and which platform
// tags each host accepts. Pure text computation.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "native/core/semver.h"
#include "native/core/vocabulary.h"

namespace orvane::catalog {

// Tags longer than this (after trimming and dropping a leading "v") read as no version.
inline constexpr std::size_t kMaxTagVersionBytes = 64;

// Trim; drop one leading "v"/"V"; empty or over 64 bytes is none; with a "~", cut before the
// first "-" and turn every "~" into "-"; strict SemVer, else a two-part all-digit core is
// completed with ".0" (1.2 -> 1.2.0, 1.2-beta -> 1.2.0-beta).
std::optional<Version> parse_tag_version(std::string_view tag);

struct ParsedAssetName {
  std::string app_id;    // one of the accepted ids
  std::string version;   // exactly as written in the name
  std::string platform;  // e.g. "windows-x64"
  PackageKind kind = PackageKind::PortableZip;
  friend bool operator==(const ParsedAssetName&, const ParsedAssetName&) = default;
};

// Reads `name` against the accepted ids, tried in the given order.
std::optional<ParsedAssetName> parse_asset_name(std::string_view name, std::span<const std::string_view> ids);

// The platform tags a host accepts, most preferred first (empty for hosts without tags).
std::span<const std::string_view> host_platform_tags(Os os, Arch arch);

// True when `tag` is in the host's list (exact, case-sensitive).
bool platform_tags(Os os, Arch arch, std::string_view tag);

// Where new installations go: `root` (absent means no default folder) and the per-app
// folders keyed by catalog id (exact key match).
struct InstallLocations {
  std::optional<std::string> root;
  std::map<std::string, std::string> per_app;
  friend bool operator==(const InstallLocations&, const InstallLocations&) = default;
};

// The app's own folder when it has one, else `root`, else none.
std::optional<std::string> install_location_for(const InstallLocations& locations, std::string_view app_id);

}  // namespace orvane::catalog

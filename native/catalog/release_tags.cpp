/*
 * Asset names are taken apart mostly from the right: the package ending first, then architecture
 * and operating system. What is left between the app id and those parts must read as a version
 * through the same parser that reads release tags. One app's own underscore-separated names are
 * tried before the general form. Host platform lists are static arrays handed out as spans, so a
 * caller may keep them. Nothing here holds mutable state, and text that does not fit gives an
 * empty result.
 */
#include "native/catalog/release_tags.h"

#include <array>
#include <vector>

#include "native/catalog/catalog.h"
#include "native/core/white_space.h"

namespace orvane::catalog {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string_view trim(std::string_view s) { return trim_white_space(s); }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) if (!is_digit(c)) return false;
  return true;
}

struct KindEnding {
  std::string_view ending;
  PackageKind kind;
};

// Matching is case-sensitive. No ending here is the tail of another, so the order of the rows does
// not affect the result. A plain ".zip" matches no row and is refused.
constexpr std::array<KindEnding, 9> kKindEndings{{
    {"-portable.zip", PackageKind::PortableZip},
    {".tar.gz", PackageKind::TarGz},
    {".msi", PackageKind::Msi},
    {".dmg", PackageKind::Dmg},
    {".AppImage", PackageKind::AppImage},
    {".deb", PackageKind::Deb},
    {".rpm", PackageKind::Rpm},
    {".pkg.tar.zst", PackageKind::ArchPkg},
    {".flatpak", PackageKind::Flatpak},
}};

// The first character must be a digit because parse_tag_version alone would also take "v1.2.0" or
// leading white space.
bool usable_version(std::string_view v) { return !v.empty() && is_digit(v.front()) && parse_tag_version(v); }

// The AI studio app's own forms: Belmuth_{version}_universal.dmg and
// Belmuth_{version}_{arch}_{language}.msi.
std::optional<ParsedAssetName> parse_msi_app_form(std::string_view name) {
  // The caller has already matched the prefix; here only its length is skipped.
  constexpr std::string_view kPrefix = "Belmuth_";
  constexpr std::string_view kDmg = "_universal.dmg";
  constexpr std::string_view kMsi = ".msi";
  std::string_view version;
  std::string platform;
  PackageKind kind;
  if (name.ends_with(kDmg)) {
    // Prefix and ending can share one underscore: "Belmuth_universal.dmg" has 21 characters but
    // the two need 22. Without this check the length computed next would wrap round.
    if (name.size() < kPrefix.size() + kDmg.size()) return std::nullopt;
    version = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kDmg.size());
    platform = "macos-universal";
    kind = PackageKind::Dmg;
  } else if (name.ends_with(kMsi)) {
    if (name.size() < kPrefix.size() + kMsi.size()) return std::nullopt;
    const auto middle = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kMsi.size());
    // Read from the right: "Belmuth_1.2.0_x64_en-US.msi" leaves "1.2.0_x64_en-US", which gives
    // language "en-US", architecture "x64" and version "1.2.0". The language is checked but not
    // returned.
    const auto lang_sep = middle.rfind('_');
    if (lang_sep == std::string_view::npos) return std::nullopt;
    const auto language = middle.substr(lang_sep + 1);
    if (language.empty() || language.size() > 32) return std::nullopt;
    for (char c : language) {
      if (!is_alnum(c) && c != '-') return std::nullopt;
    }
    const auto head = middle.substr(0, lang_sep);
    const auto arch_sep = head.rfind('_');
    if (arch_sep == std::string_view::npos) return std::nullopt;
    const auto arch = head.substr(arch_sep + 1);
    if (arch != "x64" && arch != "x86" && arch != "arm64") return std::nullopt;
    version = head.substr(0, arch_sep);
    platform = "windows-" + std::string(arch);
    kind = PackageKind::Msi;
  } else {
    return std::nullopt;
  }
  if (!usable_version(version)) return std::nullopt;
  return ParsedAssetName{std::string(kMsiAppId), std::string(version), std::move(platform), kind};
}

// Each list runs from the best match to the fallbacks, so an Arm64 Windows host takes x64 and then
// x86 packages when its own is absent.
constexpr std::array<std::string_view, 2> kWindowsX64{"windows-x64", "windows-x86"};
constexpr std::array<std::string_view, 1> kWindowsX86{"windows-x86"};
constexpr std::array<std::string_view, 3> kWindowsArm64{"windows-arm64", "windows-x64", "windows-x86"};
constexpr std::array<std::string_view, 2> kMacX64{"macos-universal", "macos-x86_64"};
constexpr std::array<std::string_view, 4> kMacArm64{"macos-universal", "macos-aarch64", "macos-arm64",
                                                    "macos-x86_64"};
constexpr std::array<std::string_view, 1> kLinuxX64{"linux-x86_64"};
constexpr std::array<std::string_view, 1> kLinuxArm64{"linux-aarch64"};
constexpr std::array<std::string_view, 1> kLinuxRiscv64{"linux-riscv64"};
constexpr std::array<std::string_view, 1> kFreeBsdX64{"freebsd-x86_64"};
constexpr std::array<std::string_view, 1> kFreeBsdArm64{"freebsd-aarch64"};

}  // namespace

std::optional<Version> parse_tag_version(std::string_view tag) {
  auto text = trim(tag);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  if (text.empty() || text.size() > kMaxTagVersionBytes) return std::nullopt;

  std::string owned(text);
  // The cut comes before the replacement, or the new "-" would itself be the place to cut:
  // "1.2.0~beta.1-1" becomes "1.2.0~beta.1", then "1.2.0-beta.1".
  if (owned.find('~') != std::string::npos) {
    if (const auto dash = owned.find('-'); dash != std::string::npos) owned.resize(dash);
    for (char& c : owned) {
      if (c == '~') c = '-';
    }
  }
  if (auto v = parse_version(owned)) return *v;

  const auto split = owned.find_first_of("+-");
  const std::string_view core = std::string_view(owned).substr(0, split);
  // substr throws when it starts at npos, so a text without a suffix needs its own case.
  const std::string_view suffix = split == std::string::npos ? std::string_view{} : std::string_view(owned).substr(split);
  const auto dot = core.find('.');
  if (dot == std::string_view::npos || core.find('.', dot + 1) != std::string_view::npos) return std::nullopt;
  if (!all_digits(core.substr(0, dot)) || !all_digits(core.substr(dot + 1))) return std::nullopt;
  std::string completed(core);
  completed += ".0";
  completed += suffix;
  // The completed text passes the strict parser again, so "1.02" is still refused for its leading
  // zero.
  if (auto v = parse_version(completed)) return *v;
  return std::nullopt;
}

std::optional<ParsedAssetName> parse_asset_name(std::string_view name, std::span<const std::string_view> ids) {
  bool msi_app_accepted = false;
  for (auto id : ids) msi_app_accepted = msi_app_accepted || id == kMsiAppId;
  if (msi_app_accepted && name.starts_with("Belmuth_")) {
    // A name that fails the app's own form still goes on to the general reading.
    if (auto parsed = parse_msi_app_form(name)) return parsed;
  }

  std::optional<PackageKind> kind;
  std::string_view stem;
  for (const auto& [ending, k] : kKindEndings) {
    if (name.ends_with(ending)) {
      kind = k;
      stem = name.substr(0, name.size() - ending.size());
      break;
    }
  }
  if (!kind) return std::nullopt;

  for (auto id : ids) {
    // The "-" after the id keeps an id from matching a longer word that starts with it; the size
    // check comes first so that the index is in range.
    if (stem.size() <= id.size() || !stem.starts_with(id) || stem[id.size()] != '-') continue;
    const auto rest = stem.substr(id.size() + 1);
    const auto arch_sep = rest.rfind('-');
    // The zero case also keeps arch_sep - 1 below from wrapping round to npos.
    if (arch_sep == std::string_view::npos || arch_sep == 0) {
      // Fewer than two "-": the name has no operating system and architecture parts.
      return std::nullopt;
    }
    // Searching from the right lets the version hold its own "-": "1.2.0-beta.1-linux-x86_64"
    // splits into "1.2.0-beta.1", "linux" and "x86_64".
    const auto os_sep = rest.rfind('-', arch_sep - 1);
    if (os_sep == std::string_view::npos) return std::nullopt;
    const auto version = rest.substr(0, os_sep);
    const auto os = rest.substr(os_sep + 1, arch_sep - os_sep - 1);
    const auto arch = rest.substr(arch_sep + 1);
    // One accepted id may begin another. With ids "foo" and "foo-bar", the name
    // "foo-bar-1.2.0-linux-x86_64.deb" first gives version "bar-1.2.0", which is refused, and the
    // next id is tried.
    if (!usable_version(version)) continue;
    // The platform is joined as written, with no check against the host lists; platform_tags does
    // that comparison.
    std::string platform(os);
    platform += '-';
    platform += arch;
    return ParsedAssetName{std::string(id), std::string(version), std::move(platform), *kind};
  }
  return std::nullopt;
}

std::span<const std::string_view> host_platform_tags(Os os, Arch arch) {
  switch (os) {
    case Os::Windows:
      switch (arch) {
        case Arch::X64: return kWindowsX64;
        case Arch::X86: return kWindowsX86;
        case Arch::Arm64: return kWindowsArm64;
        case Arch::Riscv64: return {};
      }
      break;
    case Os::MacOs:
      switch (arch) {
        case Arch::X64: return kMacX64;
        case Arch::Arm64: return kMacArm64;
        case Arch::X86:
        case Arch::Riscv64: return {};
      }
      break;
    case Os::Linux:
      switch (arch) {
        case Arch::X64: return kLinuxX64;
        case Arch::Arm64: return kLinuxArm64;
        case Arch::Riscv64: return kLinuxRiscv64;
        case Arch::X86: return {};
      }
      break;
    case Os::FreeBsd:
      switch (arch) {
        case Arch::X64: return kFreeBsdX64;
        case Arch::Arm64: return kFreeBsdArm64;
        case Arch::X86:
        case Arch::Riscv64: return {};
      }
      break;
  }
  // Reached only when os or arch is none of the values listed above.
  return {};
}

bool platform_tags(Os os, Arch arch, std::string_view tag) {
  for (auto t : host_platform_tags(os, arch)) {
    if (t == tag) return true;
  }
  return false;
}

std::optional<std::string> install_location_for(const InstallLocations& locations, std::string_view app_id) {
  // The map is keyed by std::string, so the lookup needs an owned copy of the id. An entry wins
  // over the root even when its folder text is empty.
  if (auto it = locations.per_app.find(std::string(app_id)); it != locations.per_app.end()) return it->second;
  return locations.root;
}

}  // namespace orvane::catalog

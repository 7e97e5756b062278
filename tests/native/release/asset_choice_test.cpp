/*
 * Checks which asset of a release is picked for an operating system, an architecture and a ranked
 * list of package kinds. Releases are built from bare file names, and the choice is folded into
 * one "name|kind" string, so an expectation covers both at once. The rank of the kind decides
 * first, then how well the platform tag fits, and last the release's own asset order.
 */
#include "native/release/asset_choice.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace orvane::release {
namespace {

Release release_with(std::vector<std::string> names) {
  Release r;
  r.tag = "v1.0.0";
  // Size and URL are the same for all assets, so only name and position can sway the choice.
  for (auto& n : names) r.assets.push_back(Asset{std::move(n), 10, "https://example.invalid/a", {}});
  return r;
}

std::string chosen(const Release& r, Os os, Arch arch, std::vector<PackageKind> kinds,
                   std::string_view app = "lumivar") {
  const std::array<std::string_view, 1> ids{app};
  auto choice = select_platform_asset(r, ids, os, arch, kinds);
  if (!choice) return "none";
  return choice->asset->name + "|" + std::string(name_of(choice->kind));
}

TEST(SelectPlatformAsset, PrefersKindThenTagThenAssetOrder) {
  const auto arm_and_x64 = release_with({"lumivar-1.0.0-windows-x64-portable.zip", "lumivar-1.0.0-windows-arm64-portable.zip"});
  EXPECT_EQ(chosen(arm_and_x64, Os::Windows, Arch::Arm64, {PackageKind::PortableZip}),
            "lumivar-1.0.0-windows-arm64-portable.zip|PortableZip");
  // The same two files in the other order: a better platform tag wins wherever it stands.
  const auto reversed = release_with({"lumivar-1.0.0-windows-arm64-portable.zip", "lumivar-1.0.0-windows-x64-portable.zip"});
  EXPECT_EQ(chosen(reversed, Os::Windows, Arch::Arm64, {PackageKind::PortableZip}),
            "lumivar-1.0.0-windows-arm64-portable.zip|PortableZip");

  // Kind first: an MSI for windows-x86 wins over a portable archive for windows-arm64.
  const auto mixed = release_with({"lumivar-1.0.0-windows-arm64-portable.zip", "lumivar-1.0.0-windows-x86.msi"});
  EXPECT_EQ(chosen(mixed, Os::Windows, Arch::Arm64, {PackageKind::Msi, PackageKind::PortableZip}),
            "lumivar-1.0.0-windows-x86.msi|Msi");

  // Same kind and tag: the release's asset order.
  const auto twins = release_with({"lumivar-1.0.1-windows-x64-portable.zip", "lumivar-1.0.0-windows-x64-portable.zip"});
  EXPECT_EQ(chosen(twins, Os::Windows, Arch::X64, {PackageKind::PortableZip}),
            "lumivar-1.0.1-windows-x64-portable.zip|PortableZip");

  // Each of these lacks one condition: a wanted kind, a fitting architecture (x86 gets no x64
  // package), the right app or a package at all.
  EXPECT_EQ(chosen(arm_and_x64, Os::Windows, Arch::X64, {}), "none");
  EXPECT_EQ(chosen(arm_and_x64, Os::Windows, Arch::Riscv64, {PackageKind::PortableZip}), "none");
  EXPECT_EQ(chosen(arm_and_x64, Os::Windows, Arch::X86, {PackageKind::PortableZip}), "none");
  EXPECT_EQ(chosen(arm_and_x64, Os::Windows, Arch::X64, {PackageKind::PortableZip}, "strakel"), "none");
  EXPECT_EQ(chosen(release_with({"notes.txt", "SHA256SUMS.txt"}), Os::Windows, Arch::X64, {PackageKind::PortableZip}),
            "none");

  // Names of another style still match: the id is lower case while the file says Belmuth, and the
  // universal image serves Arm64.
  const auto msi_app = release_with({"Belmuth_0.9.1_universal.dmg", "Belmuth_0.9.1_x64_en-US.msi"});
  EXPECT_EQ(chosen(msi_app, Os::Windows, Arch::X64, {PackageKind::Msi, PackageKind::PortableZip}, "belmuth"),
            "Belmuth_0.9.1_x64_en-US.msi|Msi");
  EXPECT_EQ(chosen(msi_app, Os::MacOs, Arch::Arm64, {PackageKind::Dmg}, "belmuth"), "Belmuth_0.9.1_universal.dmg|Dmg");
}

}  // namespace
}  // namespace orvane::release

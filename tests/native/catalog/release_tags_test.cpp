/*
 * Pins how release tags become versions, how package file names split into app, version, platform
 * and kind, and which platform tags a host accepts. Tables of inputs go through parse_tag_version
 * and parse_asset_name, with nullopt or "none" standing for a refusal. The name parser depends on
 * the ids its caller passes and on their order, so separate tests vary that list. The last test
 * covers the choice of an install folder.
 */
#include "native/catalog/release_tags.h"

#include <gtest/gtest.h>

#include <array>

#include "native/catalog/catalog.h"

namespace orvane::catalog {
namespace {

// Turns the result into text so that a table row can hold both outcomes. "none" can't be mistaken
// for a version, since a printed version begins with a digit.
std::string version_text(std::string_view tag) {
  auto v = parse_tag_version(tag);
  return v ? to_string(*v) : "none";
}

TEST(ParseTagVersion, ReadsTagsAsVersions) {
  const std::string long_tag(65, '1');
  struct Case {
    std::string_view tag;
    std::string_view expected;
  };
  // The size must match the number of rows. More rows don't compile, and a missing row would be an
  // empty Case, whose tag "" gives "none" and not the expected "", so the loop would fail. A
  // two-part tag gains its third number before the suffix, as in 1.2-beta to 1.2.0-beta, while a
  // lone 1 is refused.
  const std::array<Case, 22> cases{{
      {"1.2.3", "1.2.3"},
      {"  v1.4.0\t", "1.4.0"},
      {"\xC2\xA0v1.4.0\xE3\x80\x80", "1.4.0"},  // Unicode white space is trimmed too
      {"V2.0", "2.0.0"},
      {"vv1.0.0", "none"},  // only one leading "v" goes
      {"1.0.0~beta.2", "1.0.0-beta.2"},
      {"1.0~rc1", "1.0.0-rc1"},
      {"1.0~rc1-2", "1.0.0-rc1"},  // cut before the first "-", then "~" becomes "-"
      {"1.2", "1.2.0"},
      {"1.2-beta", "1.2.0-beta"},
      {"1.2+build.5", "1.2.0+build.5"},
      {"1", "none"},
      {"1.2.3.4", "none"},
      {"01.2", "none"},  // completed as 01.2.0, which SemVer refuses
      {"1.a", "none"},
      {".2", "none"},
      {"", "none"},
      {"   ", "none"},
      {"v", "none"},
      {"1.2.3-beta.1+exp", "1.2.3-beta.1+exp"},
      {"release-1.2.3", "none"},
      {"1.2.3-", "none"},
  }};
  for (const auto& c : cases) EXPECT_EQ(version_text(c.tag), c.expected) << "tag: " << c.tag;
  EXPECT_EQ(version_text(long_tag), "none");
  // 64 bytes after the "v" is still read.
  EXPECT_EQ(version_text("v1.0.0-" + std::string(57, 'a')), "1.0.0-" + std::string(57, 'a'));
  // This text is 6 + 59 = 65 bytes long. Its shape is the same as the one read just above, so the
  // length alone makes it fail.
  EXPECT_EQ(version_text("1.0.0-" + std::string(59, 'a')), "none");
}

struct NameCase {
  std::string name;
  std::optional<ParsedAssetName> expected;
};

// Returns an optional, so a row compares directly with the parser's result, both for names that
// are read and for those refused.
std::optional<ParsedAssetName> parsed(std::string_view app, std::string_view version, std::string_view platform,
                                      PackageKind kind) {
  return ParsedAssetName{std::string(app), std::string(version), std::string(platform), kind};
}

TEST(ParseAssetName, ReadsTheGrammarWithAllIds) {
  const auto ids = catalog_ids();
  // The id is taken from the left and the package ending from the right. Of what remains, the last
  // two "-" parts are the platform and the rest is the version.
  // "lumivar-1.2.3-rc-1-windows-arm64-portable.zip" leaves "1.2.3-rc-1-windows-arm64", so the
  // version is "1.2.3-rc-1" even with dashes in it. The version stays as written: "2.0" is not
  // completed to "2.0.0".
  const std::vector<NameCase> cases{
      {"lumivar-1.2.3-windows-x64-portable.zip", parsed("lumivar", "1.2.3", "windows-x64", PackageKind::PortableZip)},
      {"lumivar-1.2.3-beta.1-windows-x64-portable.zip",
       parsed("lumivar", "1.2.3-beta.1", "windows-x64", PackageKind::PortableZip)},
      {"lumivar-1.2.3-rc-1-windows-arm64-portable.zip",
       parsed("lumivar", "1.2.3-rc-1", "windows-arm64", PackageKind::PortableZip)},
      {"strakel-2.0-linux-x86_64.tar.gz", parsed("strakel", "2.0", "linux-x86_64", PackageKind::TarGz)},
      {"cobbren-1.0.0-linux-x86_64.AppImage", parsed("cobbren", "1.0.0", "linux-x86_64", PackageKind::AppImage)},
      {"tonquin-3.1.0-linux-aarch64.deb", parsed("tonquin", "3.1.0", "linux-aarch64", PackageKind::Deb)},
      {"tonquin-3.1.0-linux-x86_64.rpm", parsed("tonquin", "3.1.0", "linux-x86_64", PackageKind::Rpm)},
      {"drefton-0.5.0-linux-x86_64.pkg.tar.zst", parsed("drefton", "0.5.0", "linux-x86_64", PackageKind::ArchPkg)},
      {"glimmet-1.0.0-linux-x86_64.flatpak", parsed("glimmet", "1.0.0", "linux-x86_64", PackageKind::Flatpak)},
      {"vantrel-1.0.0-macos-universal.dmg", parsed("vantrel", "1.0.0", "macos-universal", PackageKind::Dmg)},
      {"hesperel-1.0.0-windows-x64.msi", parsed("hesperel", "1.0.0", "windows-x64", PackageKind::Msi)},
      // The platform is not checked against any host here.
      {"lumivar-1.2.3-plan9-mips-portable.zip", parsed("lumivar", "1.2.3", "plan9-mips", PackageKind::PortableZip)},
      {"lumivar-1.2.3-windows-x64.zip", std::nullopt},          // a plain ZIP is no package kind
      {"lumivar-v1.2.3-windows-x64-portable.zip", std::nullopt},  // version must begin with a digit
      {"lumivar-1.2.3-portable.zip", std::nullopt},               // no os and arch parts
      {"lumivar-1.2.3-x64-portable.zip", std::nullopt},            // one "-" only
      {"lumivar--windows-x64-portable.zip", std::nullopt},         // empty version
      {"lumivar-1.2.3.4-windows-x64-portable.zip", std::nullopt},  // not a version
      {"Lumivar-1.2.3-windows-x64-portable.zip", std::nullopt},    // ids are case-sensitive
      {"lumivar-1.2.3-windows-x64-portable.ZIP", std::nullopt},
      {"lumivar-portable.zip", std::nullopt},
      {"lumivar", std::nullopt},
      {"", std::nullopt},
      {"marlowen-1.0.0-windows-x64-portable.zip", std::nullopt},  // legacy ids only when the caller accepts them
  };
  for (const auto& c : cases) EXPECT_EQ(parse_asset_name(c.name, ids), c.expected) << "name: " << c.name;
}

TEST(ParseAssetName, ReadsTheMsiAppsOwnForms) {
  const auto ids = catalog_ids();
  // These names are split at "_" from the right: language, then arch, then the version.
  // "Belmuth_0.9.1_x64_en-US.msi" gives en-US, x64 and 0.9.1. The arch gains a "windows-" prefix
  // so that the result uses the same platform tags as the general grammar, and the language is
  // checked but not returned. The reported id is the lowercase catalog id, although the file name
  // starts with a capital.
  const std::vector<NameCase> cases{
      {"Belmuth_0.9.1_x64_en-US.msi", parsed("belmuth", "0.9.1", "windows-x64", PackageKind::Msi)},
      {"Belmuth_0.9.1_x86_de.msi", parsed("belmuth", "0.9.1", "windows-x86", PackageKind::Msi)},
      {"Belmuth_0.9.1_arm64_zh-Hans-CN.msi", parsed("belmuth", "0.9.1", "windows-arm64", PackageKind::Msi)},
      {"Belmuth_1.0_x64_en-US.msi", parsed("belmuth", "1.0", "windows-x64", PackageKind::Msi)},
      {"Belmuth_0.9.1-rc.1_x64_en-US.msi", parsed("belmuth", "0.9.1-rc.1", "windows-x64", PackageKind::Msi)},
      {"Belmuth_0.9.1_rc_x64_en-US.msi", std::nullopt},  // "0.9.1_rc" is no version
      {"Belmuth_0.9.1_universal.dmg", parsed("belmuth", "0.9.1", "macos-universal", PackageKind::Dmg)},
      {"Belmuth_0.9.1_aarch64_en-US.msi", std::nullopt},  // arch must be x64, x86 or arm64
      {"Belmuth_0.9.1_x64_.msi", std::nullopt},           // empty language tag
      {"Belmuth_0.9.1_x64_en_US.msi", std::nullopt},      // "en" is read as arch, "US" as language
      {"Belmuth_0.9.1_x64_" + std::string(33, 'a') + ".msi", std::nullopt},
      {"Belmuth_x64_en-US.msi", std::nullopt},             // no version
      {"Belmuth__x64_en-US.msi", std::nullopt},            // empty version
      {"Belmuth_v0.9.1_x64_en-US.msi", std::nullopt},      // version must begin with a digit
      {"Belmuth_universal.dmg", std::nullopt},             // prefix and ending overlap
      {"Belmuth_.msi", std::nullopt},
      {"belmuth_0.9.1_x64_en-US.msi", std::nullopt},
      // The general grammar still applies to the app's own id.
      {"belmuth-0.9.1-windows-x64.msi", parsed("belmuth", "0.9.1", "windows-x64", PackageKind::Msi)},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_asset_name(c.name, ids), c.expected) << "name: " << c.name;

  // Without "belmuth" among the ids the special forms are not read.
  const std::array<std::string_view, 1> only_lumivar{"lumivar"};
  // The same name is read in the table above, so the refusal comes from the id list alone.
  EXPECT_EQ(parse_asset_name("Belmuth_0.9.1_x64_en-US.msi", only_lumivar), std::nullopt);
}

TEST(ParseAssetName, TriesIdsInOrderAndStopsWhenTheShapeIsWrong) {
  // A legacy id accepted by the caller.
  const auto ids = accepted_ids(*catalog_entry("quillot"));
  // The result carries "marlowen", the id found in the name, and not the current "quillot". A
  // caller that looks the app up with catalog_entry must map it first, since legacy ids find
  // nothing there.
  EXPECT_EQ(parse_asset_name("marlowen-1.0.0-windows-x64-portable.zip", ids),
            parsed("marlowen", "1.0.0", "windows-x64", PackageKind::PortableZip));
  // An id whose version part fails lets the next id try.
  const std::array<std::string_view, 2> nested{"app", "app-x"};
  // With "app" the rest is "x-1.0.0-windows-x64", whose version part "x-1.0.0" doesn't begin with
  // a digit. The next id, "app-x", then leaves "1.0.0-windows-x64", which fits.
  EXPECT_EQ(parse_asset_name("app-x-1.0.0-windows-x64-portable.zip", nested),
            parsed("app-x", "1.0.0", "windows-x64", PackageKind::PortableZip));
  // Fewer than two "-" after the first matching id ends the search.
  const std::array<std::string_view, 2> short_first{"app-1.0.0-windows", "app"};
  // "app-1.0.0-windows" matches first and leaves just "x64", so the search stops and "app" is not
  // tried, although it would fit.
  EXPECT_EQ(parse_asset_name("app-1.0.0-windows-x64-portable.zip", short_first), std::nullopt);
  const std::array<std::string_view, 2> long_last{"app", "app-1.0.0-windows"};
  // The same two ids in the other order give a result: "app" is tried first and succeeds. The
  // order of the ids is therefore part of the parser's contract.
  EXPECT_EQ(parse_asset_name("app-1.0.0-windows-x64-portable.zip", long_last),
            parsed("app", "1.0.0", "windows-x64", PackageKind::PortableZip));
}

TEST(PlatformTags, ListsEachHostsTagsInPreferenceOrder) {
  using V = std::vector<std::string_view>;
  // Copies the span into a vector, because spans have no operator== and EXPECT_EQ needs one. The
  // comparison covers order too, which is the order of preference.
  auto tags = [](Os os, Arch arch) {
    auto span = host_platform_tags(os, arch);
    return V(span.begin(), span.end());
  };
  EXPECT_EQ(tags(Os::Windows, Arch::X64), (V{"windows-x64", "windows-x86"}));
  EXPECT_EQ(tags(Os::Windows, Arch::X86), (V{"windows-x86"}));
  // An Arm64 Windows host takes its own build first, then x64, then x86. Swapping entries would
  // change which package is preferred when several fit.
  EXPECT_EQ(tags(Os::Windows, Arch::Arm64), (V{"windows-arm64", "windows-x64", "windows-x86"}));
  // A host without known packages gets an empty list rather than an error, so no tag matches it.
  EXPECT_EQ(tags(Os::Windows, Arch::Riscv64), V{});
  EXPECT_EQ(tags(Os::MacOs, Arch::X64), (V{"macos-universal", "macos-x86_64"}));
  // The universal build outranks the native ones on macOS. Both spellings, aarch64 and arm64, are
  // accepted for the same processor, and x86_64 comes last.
  EXPECT_EQ(tags(Os::MacOs, Arch::Arm64), (V{"macos-universal", "macos-aarch64", "macos-arm64", "macos-x86_64"}));
  EXPECT_EQ(tags(Os::MacOs, Arch::X86), V{});
  EXPECT_EQ(tags(Os::Linux, Arch::X64), (V{"linux-x86_64"}));
  EXPECT_EQ(tags(Os::Linux, Arch::Arm64), (V{"linux-aarch64"}));
  EXPECT_EQ(tags(Os::Linux, Arch::Riscv64), (V{"linux-riscv64"}));
  EXPECT_EQ(tags(Os::Linux, Arch::X86), V{});
  EXPECT_EQ(tags(Os::FreeBsd, Arch::X64), (V{"freebsd-x86_64"}));
  EXPECT_EQ(tags(Os::FreeBsd, Arch::Arm64), (V{"freebsd-aarch64"}));
  EXPECT_EQ(tags(Os::FreeBsd, Arch::Riscv64), V{});
  // Membership counts, not rank: the last fallback in the list is accepted just like the first
  // entry.
  EXPECT_TRUE(platform_tags(Os::Windows, Arch::Arm64, "windows-x86"));
  EXPECT_FALSE(platform_tags(Os::Windows, Arch::X64, "Windows-x64"));
  // Fallback goes one way. An Arm64 host accepts x64 packages, but an x64 host doesn't accept
  // Arm64 ones.
  EXPECT_FALSE(platform_tags(Os::Windows, Arch::X64, "windows-arm64"));
}

TEST(InstallLocationFor, PerAppFolderThenRootThenNone) {
  InstallLocations locations;
  EXPECT_EQ(install_location_for(locations, "lumivar"), std::nullopt);
  locations.root = "D:\\Apps";
  // The root is returned as it stands, with no app folder added, so "lumivar" and "strakel" get
  // the same path from it.
  EXPECT_EQ(install_location_for(locations, "lumivar"), "D:\\Apps");
  locations.per_app["lumivar"] = "E:\\Lumivar";
  // The per-app entry wins over the root, which is still set.
  EXPECT_EQ(install_location_for(locations, "lumivar"), "E:\\Lumivar");
  EXPECT_EQ(install_location_for(locations, "Lumivar"), "D:\\Apps");  // exact key match
  EXPECT_EQ(install_location_for(locations, "strakel"), "D:\\Apps");
}

}  // namespace
}  // namespace orvane::catalog

// Kept downloads in the cache folder of a machine of the test's own.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "native/backend/kept_downloads.h"
#include "tests/native/backend/backend_fixture.h"
#include "tests/native/backend/fake_release_source.h"
#include "tests/support/test_support.h"

namespace orvane::backend::test {
namespace {

using E = BackendEvent;
constexpr std::string_view kZip = "lumivar-1.2.3-windows-x64-portable.zip";
constexpr std::string_view kMsi = "lumivar-1.2.3-windows-x64.msi";
constexpr std::string_view kDownloads = "C:\\Cache\\downloads\\";

// Calls the kept-download functions directly on shared state, without a dispatcher. The folder is
// declared before the machine because the machine is opened on its path.
struct KeptDownloads : ::testing::Test {
  orvane::test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path()});
  // The wake callback does nothing, since report() reads the queue itself.
  BackendShared shared{[] {}, InstallManifest{}, nullptr};
  BackendFolders folders{"C:\\Data", "C:\\Cache"};
  const catalog::CatalogApp& lumivar = *catalog::catalog_entry("lumivar");

  // Replaces what is known of the app's release. The tag stays v1.2.3, so the assets decide the
  // outcome.
  void release(const catalog::CatalogApp& app, std::vector<release::Asset> assets) {
    (*shared.releases.lock())[std::string(app.id)] = ReleaseLookup::found(release_of("v1.2.3", std::move(assets)));
  }
  // Only the length of the file matters to these tests; the content is filler. The Windows path is
  // mapped to the place under the temporary folder that stands for it.
  void put(std::string_view name, std::size_t bytes) {
    const auto host = *machine.to_host_path(std::string(kDownloads) + std::string(name));
    std::filesystem::create_directories(host.parent_path());
    orvane::test::write_file(host, std::string(bytes, 'x'));
  }
  std::optional<KeptDownload> target(const catalog::BackendSettings& settings = {}, const catalog::CatalogApp* app = nullptr) {
    return kept_download_target(app ? *app : lumivar, shared, folders, Os::Windows, Arch::X64, settings);
  }
  std::vector<BackendEvent> report() {
    report_kept_download(machine, lumivar, shared, folders, Os::Windows, Arch::X64, {});
    auto events = std::move(*shared.events.lock());
    // A moved-from vector may still hold something, so it is cleared to keep this report out of
    // the next.
    shared.events.lock()->clear();
    return events;
  }
  // A report is two events in this order, sent even when nothing is kept.
  std::vector<BackendEvent> expect(std::optional<KeptPartial> partial, bool ready) {
    return {E{E::KeptDownloadProgress{"lumivar", partial}}, E{E::KeptDownloadReady{"lumivar", ready}}};
  }
};

TEST_F(KeptDownloads, ReportsFollowTheFilesOfTheCurrentRelease) {
  EXPECT_EQ(report(), expect(std::nullopt, false));  // no release known yet

  release(lumivar, {{std::string(kZip), 10, "u", std::nullopt}});
  EXPECT_EQ(target(), (KeptDownload{std::string(kDownloads) + std::string(kZip), 10}));
  EXPECT_EQ(report(), expect(std::nullopt, false));
  // An empty partial file counts as no progress.
  put(std::string(kZip) + ".10.part", 0);
  // The number in the name is the full size of the asset. The release says 10, so this file is
  // ignored.
  put(std::string(kZip) + ".99.part", 5);  // an earlier release's size
  EXPECT_EQ(report(), expect(std::nullopt, false));
  put(std::string(kZip) + ".10.part", 4);
  EXPECT_EQ(report(), expect(KeptPartial{4, 10}, false));
  // One byte short of the asset's 10, so the download isn't ready even though its name is right.
  put(kZip, 9);
  EXPECT_EQ(report(), expect(KeptPartial{4, 10}, false));
  put(kZip, 10);
  // A finished file doesn't hide the partial one: both are reported until removed.
  EXPECT_EQ(report(), expect(KeptPartial{4, 10}, true));

  // The path and the size together also identify the .10.part file, so both it and the finished
  // file are gone afterwards.
  remove_kept_download(machine, target()->path, 10);
  EXPECT_EQ(report(), expect(std::nullopt, false));
  remove_kept_download(machine, target()->path, 10);  // nothing left: still quiet
}

TEST_F(KeptDownloads, KindsFollowTheInstallationThenThePreferences) {
  release(lumivar, {{std::string(kZip), 10, "u", std::nullopt}, {std::string(kMsi), 20, "u", std::nullopt}});
  auto name_of_target = [&](const catalog::BackendSettings& s = {}) { return target(s)->path.substr(kDownloads.size()); };
  EXPECT_EQ(name_of_target(), kMsi);  // no preferences: Msi first

  catalog::BackendSettings prefs;
  prefs.preferred_kinds = {PackageKind::TarGz, PackageKind::PortableZip};
  // TarGz is left out of the result and Msi is added after the preferred zip, so an asset of the
  // second kind can still be chosen.
  EXPECT_EQ(general_kept_kinds(prefs), (std::vector<PackageKind>{PackageKind::PortableZip, PackageKind::Msi}));
  EXPECT_EQ(name_of_target(prefs), kZip);

  shared.manifest.lock()->apps["lumivar"] = ManifestRecord{"1.0.0", PackageKind::PortableZip, "C:\\x", {}, {}, false};
  EXPECT_EQ(name_of_target(), kZip);  // manifest only
  (*shared.installed.lock())["lumivar"] = InstalledApp{"C:\\x", {}, {}, kInstalledRegistry};
  // Both the preferences and the manifest point to the zip here, so getting the Msi shows that the
  // registry find outranks them.
  EXPECT_EQ(name_of_target(prefs), kMsi);  // a registry find takes the system installer
  (*shared.installed.lock())["lumivar"] = InstalledApp{"C:\\x", {}, {}, kInstalledOwned};
  EXPECT_EQ(name_of_target(), kZip);  // the manifest's kind
}

TEST_F(KeptDownloads, LegacyNamesCountAndUnsafeNamesNever) {
  const catalog::CatalogApp& quillot = *catalog::catalog_entry("quillot");
  // The asset's name starts with something other than the app's ID and must still be accepted for
  // this app.
  release(quillot, {{"marlowen-2.0.0-windows-x64-portable.zip", 7, "u", std::nullopt}});
  ASSERT_TRUE(target({}, &quillot));
  EXPECT_EQ(target({}, &quillot)->path, std::string(kDownloads) + "marlowen-2.0.0-windows-x64-portable.zip");

  // The control character at the end makes the name unusable, so no target path is built from it.
  release(lumivar, {{"lumivar-1.2.3-windows-x64-portable.zip\x01", 7, "u", std::nullopt}});
  EXPECT_EQ(target(), std::nullopt);
}

TEST(KeptDownloadNames, NumberedSibling) {
  // The sibling is the full path plus the size in bytes and .part, the same form as the partial
  // files written by hand above.
  EXPECT_EQ(numbered_sibling_path("C:\\c\\downloads\\lumivar-1.2.3-windows-x64-portable.zip", 48000000),
            "C:\\c\\downloads\\lumivar-1.2.3-windows-x64-portable.zip.48000000.part");
}

}  // namespace
}  // namespace orvane::backend::test

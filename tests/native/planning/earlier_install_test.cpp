/*
 * Checks where an app already installed on the machine is found and which source wins. A test
 * plants uninstall entries, registry values and files on a machine backed by a temporary folder,
 * then asks scan_registered_installs for the executable or find_registered_installation for an
 * answer that also weighs the install manifest. Within a test the steps build on what earlier ones
 * planted, so their order matters.
 */
#include "native/planning/earlier_install.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace orvane::planning {
namespace {

namespace fs = std::filesystem;
using platform::RegistryRoot;
using platform::RegistryView;

struct EarlierInstall : ::testing::Test {
  test::TempDir dir;
  platform::Machine machine = *platform::Machine::open({.root = dir.path(), .user_name = std::string("tester")});
  platform::Registry registry{machine};
  const catalog::CatalogApp& app = *catalog::catalog_entry("lumivar");

  void file(std::string_view windows) {
    const auto host = *machine.to_host_path(windows);
    fs::create_directories(host.parent_path());
    std::ofstream(host) << "x";
  }
  platform::RegistryKey key(RegistryRoot root, std::string path, RegistryView view = RegistryView::Default) {
    return *registry.create_key(root, path, view);
  }
  // Writes no location value, so the executable has to come from App Paths or the install folder.
  void registration(std::string name) {
    auto k = key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name,
                 RegistryView::View64);
    (void)k.set_string("DisplayName", "Lumivar");
    (void)k.set_string("Publisher", "Stovegarth LLC");
  }
  std::optional<std::string> executable() {
    const auto found = scan_registered_installs(machine, app);
    // A wrong count becomes text such as "entries: 0", so it cannot pass for nullopt, which means
    // one entry without an executable.
    if (found.size() != 1) return std::string("entries: ") + std::to_string(found.size());
    return found[0].executable;
  }
};

TEST_F(EarlierInstall, AppPathsThenInstallDirOfEitherView) {
  registration("LumivarSetup");
  auto app_paths = key(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\lumivar.exe",
                       RegistryView::View32);
  // A missing file falls through to the folder candidates; none exists yet.
  (void)app_paths.set_string("", "\"C:\\Nowhere\\lumivar.exe\"");
  EXPECT_EQ(executable(), std::nullopt);

  // The install folder only in the 32-bit view of the maker's key.
  (void)key(RegistryRoot::LocalMachine, "SOFTWARE\\Lumivar", RegistryView::View32).set_string("InstallDir", "D:\\Lumi");
  file("C:\\Lumi\\lumivar.exe");
  (void)key(RegistryRoot::LocalMachine, "SOFTWARE\\Lumivar", RegistryView::View32).set_string("InstallDir", "C:\\Lumi");
  // App Paths still names a missing file, so the answer is InstallDir from the 32-bit view joined
  // with lumivar.exe.
  EXPECT_EQ(executable(), "C:\\Lumi\\lumivar.exe");

  // A quoted App Paths value naming an existing file wins.
  file("C:\\Apps\\Lumi\\lumivar.exe");
  (void)app_paths.set_string("", "\"C:\\Apps\\Lumi\\lumivar.exe\"");
  // Both candidates exist now, so this shows which comes first; the quotes are gone from the
  // result.
  EXPECT_EQ(executable(), "C:\\Apps\\Lumi\\lumivar.exe");
}

TEST_F(EarlierInstall, ManifestPathMustStillExist) {
  registration("LumivarSetup");
  InstallManifest manifest;
  manifest.apps["lumivar"] = ManifestRecord{"v1.4.0", PackageKind::PortableZip, "C:\\Old\\Lumivar", {}, {}, false};
  // Gone: the registration answers, with the catalog name as the launch target.
  EXPECT_EQ(find_registered_installation(machine, app, manifest),
            (InstalledApp{"Lumivar", "LumivarSetup", std::nullopt, kInstalledRegistry}));
  // The registration is still there, so creating this folder alone moves the answer to the
  // manifest: its path, version 1.4.0 read from the tag v1.4.0, and no uninstall entry name.
  fs::create_directories(*machine.to_host_path("C:\\Old\\Lumivar"));  // any kind of entry counts
  EXPECT_EQ(find_registered_installation(machine, app, manifest),
            (InstalledApp{"C:\\Old\\Lumivar", std::nullopt, Version{1, 4, 0}, kInstalledOwned}));
}

}  // namespace
}  // namespace orvane::planning

// Recipe rules: one change each over the golden package's metadata, and the release version.
#include <gtest/gtest.h>

#include <functional>

#include "native/msi/msi_recipe.h"
#include "tests/native/msi/msi_test_support.h"

namespace orvane::test::msi {
namespace {

using orvane::msi::MsiCell;
using orvane::msi::MsiMetadata;
using orvane::msi::MsiNull;
using orvane::msi::MsiRow;

// Returns a reference into `m` to the first row of `table` whose `column` cell equals the text
// `key`, so a write through it changes that metadata. `at` throws for a table or column that isn't
// there, which keeps a misspelled name from adding an empty one. A later `push_back` on the same
// table may move its rows and leave the reference dangling.
MsiRow& row(MsiMetadata& m, const std::string& table, const std::string& column, const std::string& key) {
  for (auto& r : m.tables.at(table)) {
    if (r.at(column) == MsiCell(key)) return r;
  }
  // No row matched: the process stops, since the case would otherwise have nothing to change and
  // would say nothing about its rule.
  std::abort();
}

// One change and the answer `derive_msi_recipe` must give to it. `change` gets the metadata and
// the release asset together because the rules read both: the repository, tag and pre-release flag
// come from the asset, the tables and properties from the package.
struct RecipeCase {
  std::string name;
  std::function<void(MsiMetadata&, inventory::ArtifactIdentityInput&)> change;
  std::string message;  // empty: the golden Recipe still comes out
};

TEST(MsiRecipe, EachRuleRefusesItsOneChange) {
  // Kept const and copied for each case, so one case's change can't reach the next. The
  // `const_cast`s in the table below just satisfy `row`'s parameter type; the row they yield is
  // copied into `add_row` and not written.
  const MsiMetadata golden = MsiWorld::get().golden_metadata();
  const std::string layout(orvane::msi::kMsiLayoutMismatch);
  const std::string reg_differs = "MSI registry effects differ from the reviewed current-user app settings.";
  const std::string shortcut_differs = "MSI shortcut effects differ from the reviewed application shortcuts.";
  const std::string search_redirects = "MSI AppSearch may redirect the installation or runtime lookup.";
  // Builds a change that overwrites one cell. The row is looked up by its old key before the cell
  // is written, so `column` may be the key column itself: `DesktopFolder` is found first and then
  // renamed to `Desk`, which makes a row go missing without altering the row count. The captures
  // are copies because the change runs after these arguments are gone.
  auto set = [](const std::string& table, const std::string& key_column, const std::string& key,
                const std::string& column, MsiCell value) {
    return [=](MsiMetadata& m, inventory::ArtifactIdentityInput&) { row(m, table, key_column, key)[column] = value; };
  };
  // Works on the `properties` map and leaves the rows of the `Property` table as they are.
  // Assigning through `[]` replaces a value or adds the property when it is absent.
  auto prop = [](const std::string& name, const std::string& value) {
    return [=](MsiMetadata& m, inventory::ArtifactIdentityInput&) { m.properties[name] = value; };
  };
  // Changes the tag alone, so the package still carries the golden ProductVersion and the case
  // tests how the two are matched.
  auto tag = [](const std::string& t) {
    return [=](MsiMetadata&, inventory::ArtifactIdentityInput& a) { a.tag = t; };
  };
  // Appends a copy of `r`. Several cases pass a duplicate of a golden row, so its values are ones
  // the recipe accepts and the refusal has to come from the extra row itself.
  auto add_row = [](const std::string& table, MsiRow r) {
    return [=](MsiMetadata& m, inventory::ArtifactIdentityInput&) { m.tables.at(table).push_back(r); };
  };
  std::vector<RecipeCase> cases = {
      {"prerelease", [](auto&, auto& a) { a.prerelease = true; }, layout},
      {"other repository", [](auto&, auto& a) { a.repo = "quorvale/other"; }, layout},
      {"x86", [](auto& m, auto&) { m.architecture = "x86"; }, layout},
      {"X64", [](auto& m, auto&) { m.architecture = "X64"; }, layout},
      {"no Property table", [](auto& m, auto&) { m.properties.clear(); m.tables.erase("Property"); },
       "Required MSI property ProductName is missing."},
      {"ALLUSERS 2", prop("ALLUSERS", "2"), layout},
      {"no ProductVersion", [](auto& m, auto&) { m.properties.erase("ProductVersion"); },
       "Required MSI property ProductVersion is missing."},
      {"ProductCode without braces", prop("ProductCode", "3F2504E0-4F89-41D3-9A0C-0305E82C3301"),
       "Invalid MSI product identity."},
      {"UpgradeCode upper case", prop("UpgradeCode", std::string(orvane::msi::kFamilyUpgradeCode)), ""},
      {"other family", prop("UpgradeCode", "{6E8B1F4A-3C2D-4B7E-9A51-0F2C8D7E4B94}"),
       "This MSI belongs to a different product family."},
      {"tag without prefix", tag("3.0.7"), ""},
      {"pre-release tag", tag("belmuth-3.0.7-rc.1"), ""},
      {"no version tag", tag("belmuth-latest"), "Unordered MSI release version."},
      {"four-part version", prop("ProductVersion", "3.0.7.0"), "MSI ProductVersion differs from the selected release."},
      {"leading zero", prop("ProductVersion", "3.0.07"), "MSI ProductVersion differs from the selected release."},
      {"seventh directory", add_row("Directory", {{"Directory", "Extra"}, {"Directory_Parent", "TARGETDIR"}, {"DefaultDir", "x"}}),
       "Unsupported MSI directory footprint."},
      {"TARGETDIR with a parent", set("Directory", "Directory", "TARGETDIR", "Directory_Parent", "ProgramFiles64Folder"),
       "MSI directories differ from the reviewed program and shortcut footprint."},
      {"INSTALLDIR short|long", set("Directory", "Directory", "INSTALLDIR", "DefaultDir", "BELMUTH|Belmuth"),
       "MSI directories differ from the reviewed program and shortcut footprint."},
      {"missing directory", set("Directory", "Directory", "DesktopFolder", "Directory", "Desk"), "Missing MSI directory."},
      {"DefaultDir not text", set("Directory", "Directory", "INSTALLDIR", "DefaultDir", MsiNull{}),
       "Missing MSI field DefaultDir."},
      {"fifth registry row", add_row("Registry", row(const_cast<MsiMetadata&>(golden), "Registry", "Registry", "RegDesktop")),
       "Unsupported MSI registry/component footprint."},
      {"registry value missing", set("Registry", "Registry", "RegDesktop", "Name", "Desktop"), "Missing MSI registry effect."},
      {"registry in HKLM", set("Registry", "Registry", "RegDesktop", "Root", 2), reg_differs},
      {"registry root not integer", set("Registry", "Registry", "RegDesktop", "Root", MsiNull{}),
       "Missing MSI integer Root."},
      {"registry component renamed", set("Component", "Component", "RegistryEntries", "Component", "Other"),
       "Missing MSI registry component."},
      {"registry component id", set("Component", "Component", "RegistryEntries", "ComponentId", "nope"),
       "Invalid MSI product identity."},
      {"registry component 32-bit", set("Component", "Component", "RegistryEntries", "Attributes", 4),
       "MSI registry component behavior changed."},
      {"registry component conditional", set("Component", "Component", "RegistryEntries", "Condition", "1"),
       "MSI registry component behavior changed."},
      {"fourth shortcut", add_row("Shortcut", row(const_cast<MsiMetadata&>(golden), "Shortcut", "Shortcut", "UninstallShortcut")),
       "MSI shortcut footprint changed."},
      {"shortcut renamed", set("Shortcut", "Shortcut", "UninstallShortcut", "Shortcut", "Other"), "Missing MSI shortcut."},
      {"shortcut short|long name", set("Shortcut", "Shortcut", "ApplicationDesktopShortcut", "Name", "BELMUTH|Belmuth"), ""},
      {"shortcut arguments", set("Shortcut", "Shortcut", "ApplicationDesktopShortcut", "Arguments", "--x"), shortcut_differs},
      {"shortcut icon missing", set("Shortcut", "Shortcut", "ApplicationStartMenuShortcut", "Icon_", MsiNull{}),
       shortcut_differs},
      {"second file", add_row("File", golden.tables.at("File")[0]), "This MSI file layout needs an updated recipe."},
      {"executable in capitals", set("File", "File", "belmuth.exe", "FileName", "BELMUTH.EXE"), ""},
      {"other executable", set("File", "File", "belmuth.exe", "FileName", "BELMUT~1|belmuth2.exe"),
       "Unexpected MSI executable layout."},
      {"executable component renamed", set("Component", "Component", "Path", "Component", "Path2"),
       "Missing MSI executable component."},
      {"executable component permanent", set("Component", "Component", "Path", "Attributes", 272),
       "MSI executable component moved or changed removal behavior."},
      {"size at the bound", set("File", "File", "belmuth.exe", "FileSize", 536'870'912), ""},
      {"size over", set("File", "File", "belmuth.exe", "FileSize", 536'870'913),
       "MSI application file exceeds the supported size."},
      {"size zero", set("File", "File", "belmuth.exe", "FileSize", 0), "MSI application file exceeds the supported size."},
      {"size negative", set("File", "File", "belmuth.exe", "FileSize", -1), "Invalid MSI executable size."},
      {"removal of a file", set("RemoveFile", "FileKey", "RemoveInstallFolder", "FileName", "*.*"),
       "MSI removal may affect data outside the supported application layout."},
      {"removal at install", set("RemoveFile", "FileKey", "RemoveInstallFolder", "InstallMode", 1),
       "MSI removal may affect data outside the supported application layout."},
      {"no RemoveFile table", [](auto& m, auto&) { m.tables.erase("RemoveFile"); }, ""},
      {"downgrade detection row",
       add_row("Upgrade", {{"UpgradeCode", std::string(orvane::msi::kFamilyUpgradeCode)}, {"VersionMin", "3.0.7"},
                           {"VersionMax", MsiNull{}}, {"Language", MsiNull{}}, {"Attributes", 2},
                           {"Remove", MsiNull{}}, {"ActionProperty", "WIX_DOWNGRADE_DETECTED"}}),
       "MSI related-product behavior changed."},
      {"upgrade removes features", [](auto& m, auto&) { m.tables.at("Upgrade")[0]["Remove"] = "ALL"; },
       "Unsupported MSI related-product behavior."},
      {"LaunchApplication 226", set("CustomAction", "Action", "LaunchApplication", "Type", 226),
       "This MSI contains an unsupported custom action."},
      {"bootstrapper with another target", set("CustomAction", "Action", "DownloadAndInvokeBootstrapper", "Target", "cmd"),
       "This MSI contains an unsupported custom action."},
      {"no CustomAction table", [](auto& m, auto&) { m.tables.erase("CustomAction"); }, ""},
      {"UI AppSearch missing", set("InstallUISequence", "Action", "AppSearch", "Action", "AppSearch2"),
       "MSI runtime AppSearch is missing."},
      {"AppSearch later", set("InstallExecuteSequence", "Action", "AppSearch", "Sequence", 51),
       "MSI runtime detection sequence changed."},
      {"sixth search", add_row("AppSearch", golden.tables.at("AppSearch")[0]),
       "MSI AppSearch effects differ from the supported directory/runtime recipe."},
      {"locator type 2", set("RegLocator", "Signature_", "Webview2VersionUser", "Type", 2), search_redirects},
      {"locator name dropped", set("RegLocator", "Signature_", "PrevInstallDirWithName", "Name", MsiNull{}),
       search_redirects},
      {"bootstrapper action missing", set("InstallExecuteSequence", "Action", "DownloadAndInvokeBootstrapper", "Action", "X"),
       "MSI prerequisite action is missing."},
      {"bootstrapper moved", set("InstallExecuteSequence", "Action", "DownloadAndInvokeBootstrapper", "Sequence", 6598),
       "MSI prerequisite condition changed."},
      {"bootstrapper always", set("InstallExecuteSequence", "Action", "DownloadAndInvokeBootstrapper", "Condition", "1"),
       "MSI prerequisite condition changed."},
      {"launch action missing", set("InstallExecuteSequence", "Action", "LaunchApplication", "Action", "Y"),
       "MSI launch condition is missing."},
      {"launch without a condition", set("InstallExecuteSequence", "Action", "LaunchApplication", "Condition", MsiNull{}),
       "Missing MSI field Condition."},
      {"launch always", set("InstallExecuteSequence", "Action", "LaunchApplication", "Condition", "1"),
       "MSI auto-launch behavior changed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MsiMetadata m = golden;
    auto asset = golden_asset();
    c.change(m, asset);
    auto recipe = orvane::msi::derive_msi_recipe(m, asset);
    // An ASSERT that fails returns from the whole test, so the cases after the first wrong verdict
    // don't run; the trace names the one that stopped it.
    if (c.message.empty()) {
      ASSERT_TRUE(recipe.has_value()) << recipe.error();
      // An accepted change may show up in other fields, as the capital file name does in
      // `executable`, so the product code is what gets compared.
      EXPECT_EQ(recipe->product, golden_recipe().product);
    } else {
      ASSERT_FALSE(recipe.has_value());
      // The whole text is compared, which tells the rules apart: a change refused by another rule
      // than its own fails here unless both share a message, as the `layout` cases do.
      EXPECT_EQ(recipe.error().message(), c.message);
    }
  }
  // The loop compares the product alone, so this shows that the executable name keeps the capitals
  // of the File table. The result is used without a check because the loop has already required
  // this same change to be accepted, and a failure there would have ended the test.
  MsiMetadata capitals = golden;
  row(capitals, "File", "File", "belmuth.exe")["FileName"] = "BELMUTH.EXE";
  EXPECT_EQ(orvane::msi::derive_msi_recipe(capitals, golden_asset())->executable, "BELMUTH.EXE");
}

// The recipe cases take the upgrade code from the constant itself and so can't notice a slip in
// it. The lengths pin both literals: a lost or doubled character changes the count even though the
// code still compiles.
TEST(MsiRecipe, BootstrapperCommandHasItsFixedLength) {
  EXPECT_EQ(orvane::msi::kBootstrapperCommand.size(), 407u);
  // 32 hex digits, 4 hyphens and 2 braces make 38.
  EXPECT_EQ(orvane::msi::kFamilyUpgradeCode.size(), 38u);
}

// The repository decides whether the prefix is taken off. Under the MSI repository `belmuth-3.0.7`
// gives 3.0.7 and `v3.0.7` is read as well; under another repository the same prefixed tag yields
// no version.
TEST(MsiRecipe, ReleaseVersionDropsTheTagPrefixOnlyForTheMsiRepository) {
  EXPECT_EQ(orvane::msi::msi_release_version("quorvale/belmuth", "belmuth-3.0.7"), (Version{3, 0, 7, {}, {}}));
  EXPECT_EQ(orvane::msi::msi_release_version("quorvale/belmuth", "v3.0.7"), (Version{3, 0, 7, {}, {}}));
  EXPECT_FALSE(orvane::msi::msi_release_version("quorvale/other", "belmuth-3.0.7").has_value());
  // With nothing left after the prefix there is no version to read, and the result is empty, not
  // 0.0.0.
  EXPECT_FALSE(orvane::msi::msi_release_version("quorvale/belmuth", "belmuth-").has_value());
}

}  // namespace
}  // namespace orvane::test::msi

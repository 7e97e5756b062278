/*
 * Turns the metadata of one MSI package into a Recipe, accepting a single known package layout.
 * derive_msi_recipe runs the checks in sequence and the first mismatch ends it with an error, so a
 * partly filled recipe is not returned. Several checks pair an exact row count with lookups of
 * distinct expected keys, which together rule out extra, missing and repeated rows. Values not
 * fixed in the tables of expectations, such as product code, version and file size, are parsed,
 * range-checked or compared with the release, and the recipe keeps them.
 */
#include "native/msi/msi_recipe.h"

#include <array>

#include <fmt/format.h>

#include "native/catalog/release_tags.h"
#include "native/core/ascii_case.h"
#include "native/core/try.h"
#include "native/msi/msi_guid.h"
#include "native/msi/msi_internal.h"

namespace orvane::msi {

namespace {


using Rows = std::span<const MsiRow>;

// Returns the first row whose cell holds exactly this text, or null; rows where the column is
// missing, null or an integer are passed over. The pointer leads into the caller's tables and
// lives as long as they do.
const MsiRow* find_row(Rows rows, std::string_view column, std::string_view text) {
  for (const auto& row : rows) {
    auto it = row.find(std::string(column));
    if (it == row.end()) continue;
    if (const auto* t = std::get_if<std::string>(&it->second); t && *t == text) return &row;
  }
  return nullptr;
}

// A missing column is not a null cell: it gives false, so a check for null also requires the
// column to exist.
bool is_null(const MsiRow& row, std::string_view column) {
  auto it = row.find(std::string(column));
  return it != row.end() && std::holds_alternative<MsiNull>(it->second);
}

// Any mismatch, including a missing column or a cell of another kind, is plain false, unlike
// msi_row_text, which reports an error.
bool text_is(const MsiRow& row, std::string_view column, std::string_view text) {
  auto it = row.find(std::string(column));
  if (it == row.end()) return false;
  const auto* t = std::get_if<std::string>(&it->second);
  return t && *t == text;
}

bool integer_is(const MsiRow& row, std::string_view column, std::int32_t value) {
  auto it = row.find(std::string(column));
  if (it == row.end()) return false;
  const auto* v = std::get_if<std::int32_t>(&it->second);
  return v && *v == value;
}

// An expected text needs that text; an expected null needs a null cell.
bool cell_is(const MsiRow& row, std::string_view column, std::optional<std::string_view> expected) {
  return expected ? text_is(row, column, *expected) : is_null(row, column);
}

// Windows Installer can store a name as short|long. "BELMUT~1.EXE|Belmuth.exe" gives
// "Belmuth.exe", and a name without a bar comes back whole. The result is a view into the
// argument, so that string has to outlive it.
std::string_view long_name(std::string_view name) {
  const auto bar = name.rfind('|');
  return bar == std::string_view::npos ? name : name.substr(bar + 1);
}

// An empty parent means that the Directory_Parent cell must be null, which is expected for
// TARGETDIR alone.
struct ExpectedDirectory {
  std::string_view directory;
  std::optional<std::string_view> parent;
  std::string_view default_dir;
};
// Order is irrelevant because rows are found by key, but the keys must stay distinct and their
// number must match the count tested in check_directories.
constexpr std::array<ExpectedDirectory, 6> kDirectories{{
    {"INSTALLDIR", "ProgramFiles64Folder", "Belmuth"},
    {"DesktopFolder", "TARGETDIR", "Desktop"},
    {"ApplicationProgramsFolder", "ProgramMenuFolder", "Belmuth"},
    {"TARGETDIR", std::nullopt, "SourceDir"},
    {"ProgramFiles64Folder", "TARGETDIR", "PFiles"},
    {"ProgramMenuFolder", "TARGETDIR", "."},
}};

// Joins a Registry row with the component that installs it; directory is the one expected in the
// Component row.
struct ExpectedRegistry {
  std::string_view name;
  std::string_view value;
  std::string_view component;
  std::string_view directory;
};
// Windows Installer reads a leading # as marking an integer, so "#1" puts the number 1 in the
// registry; the check compares the raw text.
constexpr std::array<ExpectedRegistry, 4> kRegistry{{
    {"Desktop Shortcut", "#1", "ApplicationShortcutDesktop", "DesktopFolder"},
    {"InstallDir", "[INSTALLDIR]", "RegistryEntries", "INSTALLDIR"},
    {"Uninstaller Shortcut", "#1", "CMP_UninstallShortcut", "INSTALLDIR"},
    {"Start Menu Shortcut", "#1", "ApplicationShortcut", "ApplicationProgramsFolder"},
}};

// In the optional fields nullopt demands a null cell; it does not skip the comparison.
struct ExpectedShortcut {
  std::string_view shortcut;
  std::string_view directory;
  std::string_view name;
  std::string_view component;
  std::string_view target;
  std::optional<std::string_view> arguments;
  std::optional<std::string_view> working_dir;
  std::optional<std::string_view> icon;
};
constexpr std::array<ExpectedShortcut, 3> kShortcuts{{
    {"ApplicationStartMenuShortcut", "ApplicationProgramsFolder", "Belmuth", "ApplicationShortcut", "[!Path]",
     std::nullopt, "INSTALLDIR", "ProductIcon"},
    {"ApplicationDesktopShortcut", "DesktopFolder", "Belmuth", "ApplicationShortcutDesktop", "[!Path]", std::nullopt,
     "INSTALLDIR", std::nullopt},
    {"UninstallShortcut", "INSTALLDIR", "Uninstall Belmuth", "CMP_UninstallShortcut", "[System64Folder]msiexec.exe",
     "/x [ProductCode]", std::nullopt, std::nullopt},
}};

struct AllowedAction {
  std::string_view action;
  std::int32_t type;
  std::string_view source;
  std::string_view target;
};
constexpr std::array<AllowedAction, 6> kCustomActions{{
    {"WixUIPrintEula", 65, "WixUIWixca", "PrintEula"},
    {"SetARPNOMODIFY", 51, "ARPNOMODIFY", "1"},
    {"LaunchApplication", 210, "Path", "[LAUNCHAPPARGS]"},
    {"WixUIValidatePath", 65, "WixUIWixca", "ValidatePath"},
    {"SetARPINSTALLLOCATION", 51, "ARPINSTALLLOCATION", "[INSTALLDIR]"},
    {"DownloadAndInvokeBootstrapper", 1058, "INSTALLDIR", kBootstrapperCommand},
}};

constexpr std::string_view kWebView2Client = "{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
struct ExpectedSearch {
  std::string_view property;
  std::string_view signature;
  std::int32_t root;
  std::string_view key;
  std::optional<std::string_view> name;
};
// The keys are built at run time, and the string_views in list point into x64 and x86, so both
// strings must be static and come before list. The user-level runtime search shares the x86 key
// and differs in its root, 1 instead of 2.
const std::array<ExpectedSearch, 5>& searches() {
  static const std::string x64 = fmt::format("SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{}", kWebView2Client);
  static const std::string x86 = fmt::format("SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{}", kWebView2Client);
  static const std::array<ExpectedSearch, 5> list{{
      {"INSTALLDIR", "PrevInstallDirNoName", 1, kMsiAppRegistryKey, std::nullopt},
      {"INSTALLDIR", "PrevInstallDirWithName", 1, kMsiAppRegistryKey, "InstallDir"},
      {"INSTALLED_WEBVIEW2_VERSION", "Webview2VersionSystemx64", 2, x64, "pv"},
      {"INSTALLED_WEBVIEW2_VERSION", "Webview2VersionSystemx86", 2, x86, "pv"},
      {"INSTALLED_WEBVIEW2_VERSION", "Webview2VersionUser", 1, x86, "pv"},
  }};
  return list;
}

constexpr std::uint64_t kMaxExecutableBytes = 536'870'912;

}  // namespace

Result<std::string> msi_property(const std::map<std::string, std::string>& properties, std::string_view name) {
  auto it = properties.find(std::string(name));
  if (it == properties.end()) return tl::make_unexpected(fmt::format("Required MSI property {} is missing.", name));
  return it->second;
}

// A null or integer cell gives the same error as a missing column, so callers that expect null
// must use is_null.
Result<std::string> msi_row_text(const MsiRow& row, std::string_view column) {
  auto it = row.find(std::string(column));
  const std::string* text = it == row.end() ? nullptr : std::get_if<std::string>(&it->second);
  if (!text) return tl::make_unexpected(fmt::format("Missing MSI field {}.", column));
  return *text;
}

Result<std::int32_t> msi_row_integer(const MsiRow& row, std::string_view column) {
  auto it = row.find(std::string(column));
  const std::int32_t* value = it == row.end() ? nullptr : std::get_if<std::int32_t>(&it->second);
  if (!value) return tl::make_unexpected(fmt::format("Missing MSI integer {}.", column));
  return *value;
}

// A missing table looks like one with no rows. Checks with a required count then fail, while the
// loops over RemoveFile and CustomAction have nothing to refuse. The span borrows from tables.
std::span<const MsiRow> msi_table_rows(const std::map<std::string, std::vector<MsiRow>>& tables, std::string_view table) {
  auto it = tables.find(std::string(table));
  if (it == tables.end()) return {};
  return it->second;
}

std::optional<Version> msi_release_version(std::string_view repository, std::string_view tag) {
  // The prefix comes off only for this one repository and only when text remains after it; a tag
  // equal to the prefix is parsed whole.
  if (repository == kMsiRepository && tag.size() > kMsiTagPrefix.size() && tag.starts_with(kMsiTagPrefix)) {
    tag.remove_prefix(kMsiTagPrefix.size());
  }
  return catalog::parse_tag_version(tag);
}

namespace {

using Tables = std::map<std::string, std::vector<MsiRow>>;

Result<void> check_release_and_architecture(const MsiMetadata& metadata,
                                               const inventory::ArtifactIdentityInput& asset) {
  // A package without an architecture arrives here as empty text and fails like any other value
  // than x64.
  if (asset.repo != kMsiRepository || asset.prerelease || metadata.architecture != "x64")
    return fail(kMsiLayoutMismatch);
  return {};
}

// The product's properties, and its codes and version into a new recipe.
Result<Recipe> read_product_properties(const std::map<std::string, std::string>& props) {
  if (ORVANE_TRY(msi_property(props, "ProductName")) != "Belmuth") return fail(kMsiLayoutMismatch);
  if (ORVANE_TRY(msi_property(props, "ALLUSERS")) != "1") return fail(kMsiLayoutMismatch);
  if (ORVANE_TRY(msi_property(props, "WIXUI_INSTALLDIR")) != "INSTALLDIR") return fail(kMsiLayoutMismatch);
  Recipe recipe;
  recipe.product = ORVANE_TRY(parse_msi_product_code(ORVANE_TRY(msi_property(props, "ProductCode"))));
  recipe.upgrade = ORVANE_TRY(parse_msi_product_code(ORVANE_TRY(msi_property(props, "UpgradeCode"))));
  // The comparison uses the parsed code, and a foreign product gets its own message instead of the
  // layout mismatch.
  if (recipe.upgrade != kFamilyUpgradeCode) return fail("This MSI belongs to a different product family.");
  recipe.version = ORVANE_TRY(msi_property(props, "ProductVersion"));
  return recipe;
}

Result<void> check_release_version(const inventory::ArtifactIdentityInput& asset, std::string_view version) {
  const auto release = msi_release_version(asset.repo, asset.tag);
  if (!release) return fail("Unordered MSI release version.");
  if (fmt::format("{}.{}.{}", release->major, release->minor, release->patch) != version) {
    return fail("MSI ProductVersion differs from the selected release.");
  }
  return {};
}

Result<void> check_directories(const Tables& tables) {
  const Rows directories = msi_table_rows(tables, "Directory");
  // Six rows, and six distinct names that must all be found, leave no room for an unlisted or
  // repeated directory.
  if (directories.size() != 6) return fail("Unsupported MSI directory footprint.");
  for (const auto& expected : kDirectories) {
    const MsiRow* row = find_row(directories, "Directory", expected.directory);
    if (!row) return fail("Missing MSI directory.");
    // DefaultDir is compared whole, without long_name, so a short|long pair does not match.
    const bool same =
        ORVANE_TRY(msi_row_text(*row, "DefaultDir")) == expected.default_dir &&
        (expected.parent ? text_is(*row, "Directory_Parent", *expected.parent) : is_null(*row, "Directory_Parent"));
    if (!same) return fail("MSI directories differ from the reviewed program and shortcut footprint.");
  }
  return {};
}

Result<void> check_registry_values_and_components(const Tables& tables) {
  const Rows registry = msi_table_rows(tables, "Registry");
  const Rows components = msi_table_rows(tables, "Component");
  // The five components are the four behind the registry rows plus Path, which
  // read_executable_component checks later.
  if (registry.size() != 4 || components.size() != 5) return fail("Unsupported MSI registry/component footprint.");
  for (const auto& expected : kRegistry) {
    const MsiRow* row = find_row(registry, "Name", expected.name);
    if (!row) return fail("Missing MSI registry effect.");
    constexpr std::string_view differs = "MSI registry effects differ from the reviewed current-user app settings.";
    if (ORVANE_TRY(msi_row_integer(*row, "Root")) != 1) return fail(differs);
    if (ORVANE_TRY(msi_row_text(*row, "Key")) != kMsiAppRegistryKey) return fail(differs);
    if (ORVANE_TRY(msi_row_text(*row, "Value")) != expected.value) return fail(differs);
    if (ORVANE_TRY(msi_row_text(*row, "Component_")) != expected.component) return fail(differs);
    const MsiRow* component = find_row(components, "Component", expected.component);
    if (!component) return fail("Missing MSI registry component.");
    // The parsed id is dropped: it has to get through the parser, but its value is not fixed.
    ORVANE_TRY(parse_msi_product_code(ORVANE_TRY(msi_row_text(*component, "ComponentId"))));
    constexpr std::string_view changed = "MSI registry component behavior changed.";
    if (ORVANE_TRY(msi_row_text(*component, "Directory_")) != expected.directory) return fail(changed);
    if (ORVANE_TRY(msi_row_integer(*component, "Attributes")) != 260) return fail(changed);
    const auto key_path = ORVANE_TRY(msi_row_text(*component, "KeyPath"));
    // The row's own Registry key is not fixed in kRegistry; what counts is that the component's
    // key path names this very row, so that Windows Installer detects the component by this value.
    if (key_path != ORVANE_TRY(msi_row_text(*row, "Registry"))) return fail(changed);
    if (!is_null(*component, "Condition")) return fail(changed);
  }
  return {};
}

Result<void> check_shortcuts(const Tables& tables) {
  const Rows shortcuts = msi_table_rows(tables, "Shortcut");
  if (shortcuts.size() != 3) return fail("MSI shortcut footprint changed.");
  for (const auto& expected : kShortcuts) {
    const MsiRow* row = find_row(shortcuts, "Shortcut", expected.shortcut);
    if (!row) return fail("Missing MSI shortcut.");
    constexpr std::string_view differs = "MSI shortcut effects differ from the reviewed application shortcuts.";
    if (ORVANE_TRY(msi_row_text(*row, "Directory_")) != expected.directory) return fail(differs);
    // Only the long half of the name is compared, so the short half may vary.
    if (long_name(ORVANE_TRY(msi_row_text(*row, "Name"))) != expected.name) return fail(differs);
    if (ORVANE_TRY(msi_row_text(*row, "Component_")) != expected.component) return fail(differs);
    if (ORVANE_TRY(msi_row_text(*row, "Target")) != expected.target) return fail(differs);
    if (!cell_is(*row, "Arguments", expected.arguments) || !cell_is(*row, "WkDir", expected.working_dir) ||
        !cell_is(*row, "Icon_", expected.icon)) {
      return fail(differs);
    }
  }
  return {};
}

// The one executable file; its name goes into the recipe.
Result<const MsiRow*> read_executable_file(const Tables& tables, Recipe& recipe) {
  const Rows files = msi_table_rows(tables, "File");
  if (files.size() != 1) return fail("This MSI file layout needs an updated recipe.");
  const MsiRow& file = files.front();
  const auto file_name = ORVANE_TRY(msi_row_text(file, "FileName"));
  if (!equals_ignoring_ascii_case(long_name(file_name), "belmuth.exe"))
    return fail("Unexpected MSI executable layout.");
  if (ORVANE_TRY(msi_row_text(file, "Component_")) != "Path") return fail("Unexpected MSI executable layout.");
  // Case is ignored in the test but kept in the recipe: "BELMUT~1.EXE|Belmuth.exe" stores
  // "Belmuth.exe". The copy is needed because long_name returns a view into a local string.
  recipe.executable = std::string(long_name(file_name));
  return &file;
}

// The executable's component; its code goes into the recipe.
Result<void> read_executable_component(const Tables& tables, const MsiRow& file, Recipe& recipe) {
  const MsiRow* path = find_row(msi_table_rows(tables, "Component"), "Component", "Path");
  if (!path) return fail("Missing MSI executable component.");
  {
    constexpr std::string_view moved = "MSI executable component moved or changed removal behavior.";
    if (ORVANE_TRY(msi_row_text(*path, "Directory_")) != "INSTALLDIR") return fail(moved);
    const auto key_path = ORVANE_TRY(msi_row_text(*path, "KeyPath"));
    // The key path must be the key of the single File row, so that the component is detected by
    // the executable itself.
    if (key_path != ORVANE_TRY(msi_row_text(file, "File"))) return fail(moved);
    if (ORVANE_TRY(msi_row_integer(*path, "Attributes")) != 256) return fail(moved);
    if (!is_null(*path, "Condition")) return fail(moved);
  }
  recipe.component = ORVANE_TRY(parse_msi_product_code(ORVANE_TRY(msi_row_text(*path, "ComponentId"))));
  return {};
}

Result<void> read_executable_size(const MsiRow& file, Recipe& recipe) {
  const std::int32_t size = ORVANE_TRY(msi_row_integer(file, "FileSize"));
  // The sign test comes before the cast, which would turn -1 into a huge unsigned number. Sizes
  // from 1 to 536870912 bytes pass, both ends included.
  if (size < 0) return fail("Invalid MSI executable size.");
  if (size == 0 || static_cast<std::uint64_t>(size) > kMaxExecutableBytes) {
    return fail("MSI application file exceeds the supported size.");
  }
  recipe.executable_bytes = static_cast<std::uint64_t>(size);
  return {};
}

// Removals touch only the app's own folders, on removal.
Result<void> check_removals(const Tables& tables) {
  for (const auto& row : msi_table_rows(tables, "RemoveFile")) {
    constexpr std::string_view outside = "MSI removal may affect data outside the supported application layout.";
    // With a null FileName, Windows Installer removes the folder only when it is empty; a name or
    // a pattern such as *.* would delete files and is refused.
    if (!is_null(row, "FileName")) return fail(outside);
    if (ORVANE_TRY(msi_row_integer(row, "InstallMode")) != 2) return fail(outside);
    const auto folder = ORVANE_TRY(msi_row_text(row, "DirProperty"));
    if (folder != "ApplicationProgramsFolder" && folder != "DesktopFolder" && folder != "INSTALLDIR")
      return fail(outside);
  }
  return {};
}

Result<void> check_related_products(const Tables& tables) {
  const Rows upgrades = msi_table_rows(tables, "Upgrade");
  if (upgrades.size() != 1) return fail("MSI related-product behavior changed.");
  {
    const MsiRow& row = upgrades.front();
    constexpr std::string_view unsupported = "Unsupported MSI related-product behavior.";
    if (ORVANE_TRY(parse_msi_product_code(ORVANE_TRY(msi_row_text(row, "UpgradeCode")))) != kFamilyUpgradeCode) {
      return fail(unsupported);
    }
    if (ORVANE_TRY(msi_row_integer(row, "Attributes")) != 257) return fail(unsupported);
    if (ORVANE_TRY(msi_row_text(row, "ActionProperty")) != "WIX_UPGRADE_DETECTED") return fail(unsupported);
    if (ORVANE_TRY(msi_row_text(row, "VersionMin")) != "0") return fail(unsupported);
    // With VersionMax null the range has no upper end, so newer versions of the family are covered
    // as well as older ones.
    if (!is_null(row, "VersionMax") || !is_null(row, "Language") || !is_null(row, "Remove")) return fail(unsupported);
  }
  return {};
}

Result<void> check_custom_actions(const Tables& tables) {
  // An allow-list without a count: each row has to match one entry in all four fields, so a known
  // action name with another target fails, while listed actions may be absent.
  // DownloadAndInvokeBootstrapper and LaunchApplication are demanded later through their sequence
  // rows.
  for (const auto& row : msi_table_rows(tables, "CustomAction")) {
    const auto action = ORVANE_TRY(msi_row_text(row, "Action"));
    const auto type = ORVANE_TRY(msi_row_integer(row, "Type"));
    const auto source = ORVANE_TRY(msi_row_text(row, "Source"));
    const auto target = ORVANE_TRY(msi_row_text(row, "Target"));
    bool allowed = false;
    for (const auto& a : kCustomActions) {
      allowed = allowed || (a.action == action && a.type == type && a.source == source && a.target == target);
    }
    if (!allowed) return fail("This MSI contains an unsupported custom action.");
  }
  return {};
}

// The runtime detection runs early in both sequences.
Result<void> check_runtime_detection(const Tables& tables) {
  const Rows execute = msi_table_rows(tables, "InstallExecuteSequence");
  // A missing sequence table yields an empty span, so the lookup fails for it just as for a
  // missing AppSearch row.
  for (const Rows sequence : {execute, msi_table_rows(tables, "InstallUISequence")}) {
    const MsiRow* row = find_row(sequence, "Action", "AppSearch");
    if (!row) return fail("MSI runtime AppSearch is missing.");
    // AppSearch fills INSTALLED_WEBVIEW2_VERSION, which the condition tested in
    // check_prerequisite_action reads at sequence 6599, so the search must run unconditionally and
    // before that.
    if (ORVANE_TRY(msi_row_integer(*row, "Sequence")) != 50 || !is_null(*row, "Condition")) {
      return fail("MSI runtime detection sequence changed.");
    }
  }
  return {};
}

Result<void> check_searches(const Tables& tables) {
  const Rows app_search = msi_table_rows(tables, "AppSearch");
  const Rows locators = msi_table_rows(tables, "RegLocator");
  // With five rows in each table and five distinct expected searches, finding a match for all of
  // them leaves no unlisted row.
  if (app_search.size() != 5 || locators.size() != 5) {
    return fail("MSI AppSearch effects differ from the supported directory/runtime recipe.");
  }
  for (const auto& expected : searches()) {
    bool searched = false;
    for (const auto& row : app_search) {
      searched =
          searched || (text_is(row, "Property", expected.property) && text_is(row, "Signature_", expected.signature));
    }
    bool located = false;
    for (const auto& row : locators) {
      // All fields must match within one row. The two INSTALLDIR entries share root and key and
      // are told apart by signature and by whether Name is null.
      located = located || (text_is(row, "Signature_", expected.signature) && integer_is(row, "Root", expected.root) &&
                            text_is(row, "Key", expected.key) && integer_is(row, "Type", 18) &&
                            cell_is(row, "Name", expected.name));
    }
    if (!searched || !located) return fail("MSI AppSearch may redirect the installation or runtime lookup.");
  }
  return {};
}

Result<void> check_prerequisite_action(const Tables& tables) {
  const MsiRow* row =
      find_row(msi_table_rows(tables, "InstallExecuteSequence"), "Action", "DownloadAndInvokeBootstrapper");
  if (!row) return fail("MSI prerequisite action is missing.");
  if (ORVANE_TRY(msi_row_integer(*row, "Sequence")) != 6599) return fail("MSI prerequisite condition changed.");
  // Compared as literal text, so an equivalent rewording fails. The action runs when neither
  // REMOVE nor INSTALLED_WEBVIEW2_VERSION is set, that is, outside removal and with no runtime
  // found by the searches.
  if (ORVANE_TRY(msi_row_text(*row, "Condition")) != "NOT(REMOVE OR INSTALLED_WEBVIEW2_VERSION)") {
    return fail("MSI prerequisite condition changed.");
  }
  return {};
}

Result<void> check_launch_action(const Tables& tables) {
  const MsiRow* row = find_row(msi_table_rows(tables, "InstallExecuteSequence"), "Action", "LaunchApplication");
  if (!row) return fail("MSI launch condition is missing.");
  // The condition ties the launch to AUTOLAUNCHAPP being set and the product not yet being
  // installed; the row's Sequence number is not tested here.
  if (ORVANE_TRY(msi_row_text(*row, "Condition")) != "AUTOLAUNCHAPP AND NOT Installed") {
    return fail("MSI auto-launch behavior changed.");
  }
  return {};
}

}  // namespace

Result<Recipe> derive_msi_recipe(const MsiMetadata& metadata, const inventory::ArtifactIdentityInput& asset) {
  const auto& tables = metadata.tables;
  ORVANE_TRY_VOID(check_release_and_architecture(metadata, asset));
  Recipe recipe = ORVANE_TRY(read_product_properties(metadata.properties));
  // Needs recipe.version, so the properties have to be read first.
  ORVANE_TRY_VOID(check_release_version(asset, recipe.version));
  ORVANE_TRY_VOID(check_directories(tables));
  ORVANE_TRY_VOID(check_registry_values_and_components(tables));
  ORVANE_TRY_VOID(check_shortcuts(tables));
  // The reference points into metadata.tables and so holds for the whole call; the next two steps
  // take the component's expected key path and the size from this row.
  const MsiRow& file = *ORVANE_TRY(read_executable_file(tables, recipe));
  ORVANE_TRY_VOID(read_executable_component(tables, file, recipe));
  ORVANE_TRY_VOID(read_executable_size(file, recipe));
  ORVANE_TRY_VOID(check_removals(tables));
  ORVANE_TRY_VOID(check_related_products(tables));
  ORVANE_TRY_VOID(check_custom_actions(tables));
  ORVANE_TRY_VOID(check_runtime_detection(tables));
  ORVANE_TRY_VOID(check_searches(tables));
  ORVANE_TRY_VOID(check_prerequisite_action(tables));
  ORVANE_TRY_VOID(check_launch_action(tables));
  return recipe;
}

}  // namespace orvane::msi

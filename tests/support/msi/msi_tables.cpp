/*
 * Turns one description of MSI tables into the column type words of the database format and into
 * SQL for msibuild, and holds the golden package as such a description. Tests copy that
 * description and change single cells with set, then hand it to build_with_msibuild. That function
 * has two bodies: where ORVANE_GOLDEN_PACKAGE_DIR is defined it copies a package built beforehand,
 * found by comparing SQL text, and elsewhere it runs msibuild once for the summary data and once
 * for each statement. The expected recipe and release asset stand beside the package and must
 * change with it.
 */
#include "tests/support/msi/msi_tables.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "tests/support/test_support.h"

namespace orvane::test::msi {

// Combines the storage kind, the width in the low byte and the flags. A required key string of 72
// gives 0x2D48, a required localizable string of 255 gives 0x0FFF. The size member counts for
// strings alone; Short and Long have fixed widths of 2 and 4.
std::uint16_t ColumnSpec::type() const {
  std::uint16_t t = 0x0100;  // persistent
  switch (kind) {
    case ColumnKind::String: t |= 0x0C00 | static_cast<std::uint16_t>(size & 0xFF); break;
    case ColumnKind::Short: t |= 0x0400 | 2; break;
    case ColumnKind::Long: t |= 4; break;
    case ColumnKind::Binary: t |= 0x0800; break;
  }
  if (nullable) t |= 0x1000;
  if (key) t |= 0x2000;
  if (localizable) t |= 0x0200;
  return t;
}

// Columns are nullable unless NOT NULL is written, so only required ones get a suffix for it. A
// string of size 0 becomes LONGCHAR, since CHAR needs a length.
std::string ColumnSpec::sql() const {
  std::string s = "`" + name + "` ";
  switch (kind) {
    case ColumnKind::String: s += size ? "CHAR(" + std::to_string(size) + ")" : "LONGCHAR"; break;
    case ColumnKind::Short: s += "SHORT"; break;
    case ColumnKind::Long: s += "LONG"; break;
    case ColumnKind::Binary: s += "OBJECT"; break;
  }
  if (!nullable) s += " NOT NULL";
  if (localizable) s += " LOCALIZABLE";
  return s;
}

// Key columns are collected in column order and follow the last column inside the same parentheses
// without a comma, as in "`Signature_` CHAR(72) NOT NULL PRIMARY KEY `Property`, `Signature_`)".
// At least one column must be a key, or the clause names nothing.
std::string TableSpec::create_sql() const {
  std::string s = "CREATE TABLE `" + name + "` (";
  std::string keys;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    s += (i ? ", " : "") + columns[i].sql();
    if (columns[i].key) keys += (keys.empty() ? "`" : ", `") + columns[i].name + "`";
  }
  return s + " PRIMARY KEY " + keys + ")";
}

// A null cell is left out of both lists, so the column stays null: the TARGETDIR row of Directory
// names only `Directory` and `DefaultDir`. The row needs a cell for every column, null ones
// included. Strings go between single quotes unchanged, so a value must not contain one.
std::string TableSpec::insert_sql(const RowSpec& row) const {
  std::string names, values;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (std::holds_alternative<std::monostate>(row[i])) continue;
    names += (names.empty() ? "`" : ", `") + columns[i].name + "`";
    if (const auto* n = std::get_if<std::int32_t>(&row[i])) {
      values += (values.empty() ? "" : ", ") + std::to_string(*n);
    } else {
      values += (values.empty() ? "'" : ", '") + std::get<std::string>(row[i]) + "'";
    }
  }
  return "INSERT INTO `" + name + "` (" + names + ") VALUES (" + values + ")";
}

std::size_t TableSpec::column(const std::string& wanted) const {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (columns[i].name == wanted) return i;
  }
  std::abort();
}

// For tables the test knows to exist: a wrong name aborts instead of letting the test go on with
// an unchanged package. Use find where absence is a valid answer.
TableSpec& PackageSpec::table(const std::string& name) {
  for (auto& t : tables) {
    if (t.name == name) return t;
  }
  std::abort();
}

const TableSpec* PackageSpec::find(const std::string& name) const {
  for (const auto& t : tables) {
    if (t.name == name) return &t;
  }
  return nullptr;
}

// Only the first match changes, which matters where the first column repeats, as INSTALLDIR does
// in AppSearch. A row whose first cell is a number or null never matches. An unknown table, key or
// column aborts, so a misspelt change cannot pass unnoticed.
void PackageSpec::set(const std::string& table_name, const std::string& key, const std::string& column,
                      CellSpec value) {
  auto& t = table(table_name);
  for (auto& row : t.rows) {
    if (const auto* k = std::get_if<std::string>(&row[0]); k && *k == key) {
      row[t.column(column)] = std::move(value);
      return;
    }
  }
  std::abort();
}

namespace {

// The braces in these helpers follow the member order of ColumnSpec: name, kind, size, nullable,
// key, localizable.
ColumnSpec key(std::string name, int size = 72) { return {std::move(name), ColumnKind::String, size, false, true}; }
ColumnSpec str(std::string name, int size = 72) { return {std::move(name), ColumnKind::String, size, false, false}; }
ColumnSpec opt_str(std::string name, int size = 72) { return {std::move(name), ColumnKind::String, size, true, false}; }
ColumnSpec loc(std::string name, int size, bool nullable) {
  return {std::move(name), ColumnKind::String, size, nullable, false, true};
}
ColumnSpec i2(std::string name, bool nullable = false) { return {std::move(name), ColumnKind::Short, 2, nullable}; }
ColumnSpec i4(std::string name, bool nullable = false) { return {std::move(name), ColumnKind::Long, 4, nullable}; }

// Holds the variant's first alternative, which insert_sql skips; an empty string would be written
// as a value.
const CellSpec null{};
CellSpec s(std::string_view v) { return std::string(v); }
CellSpec n(std::int32_t v) { return v; }

// The part below SOFTWARE, shared by the WOW6432Node path and the plain path in golden_package.
constexpr std::string_view kWebView2Key = "Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

}  // namespace

// Rows refer to each other by name, so renaming one means following it through the tables.
// Components with Attributes 260 (256 for 64-bit plus 4) have a Registry row as KeyPath, while
// Path with 256 has the File row belmuth.exe. Shortcut, RemoveFile and Registry rows name their
// component in turn.
PackageSpec golden_package() {
  using orvane::msi::kBootstrapperCommand;
  using orvane::msi::kMsiAppRegistryKey;
  std::string family(orvane::msi::kFamilyUpgradeCode);  // in lower case: compared canonical
  for (char& c : family) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Three RegLocator rows look for the runtime's version: this path and the plain one under the
  // machine root (2), and the plain one again under the user root (1). All three feed
  // INSTALLED_WEBVIEW2_VERSION, so a single hit is enough to keep the bootstrapper's condition
  // false.
  const std::string webview_x64 = "SOFTWARE\\WOW6432Node\\" + std::string(kWebView2Key);
  const std::string webview = "SOFTWARE\\" + std::string(kWebView2Key);
  PackageSpec p;
  // Sequence numbers carry dependencies: SetARPINSTALLLOCATION at 1001 reads INSTALLDIR, so it
  // comes just after CostFinalize at 1000 has resolved the folders. The bootstrapper runs at 6599,
  // before InstallFinalize at 6600, and the application starts at 6601, after it.
  p.tables = {
      {"Property",
       {key("Property"), loc("Value", 0, false)},
       {{s("ProductName"), s("Belmuth")},
        {s("ALLUSERS"), s("1")},
        {s("WIXUI_INSTALLDIR"), s("INSTALLDIR")},
        {s("ProductCode"), s(kGoldenProductCode)},
        {s("UpgradeCode"), s(family)},
        {s("ProductVersion"), s("3.0.7")},
        {s("Manufacturer"), s("quorvale")},
        {s("ProductLanguage"), s("1033")},
        {s("ARPNOMODIFY"), s("1")}}},
      {"Directory",
       {key("Directory"), opt_str("Directory_Parent"), loc("DefaultDir", 255, false)},
       {{s("TARGETDIR"), null, s("SourceDir")},
        {s("ProgramFiles64Folder"), s("TARGETDIR"), s("PFiles")},
        {s("INSTALLDIR"), s("ProgramFiles64Folder"), s("Belmuth")},
        {s("ProgramMenuFolder"), s("TARGETDIR"), s(".")},
        {s("ApplicationProgramsFolder"), s("ProgramMenuFolder"), s("Belmuth")},
        {s("DesktopFolder"), s("TARGETDIR"), s("Desktop")}}},
      {"Component",
       {key("Component"), opt_str("ComponentId", 38), str("Directory_"), i2("Attributes"), opt_str("Condition", 255),
        opt_str("KeyPath")},
       {{s("Path"), s(kGoldenComponentPath), s("INSTALLDIR"), n(256), null, s("belmuth.exe")},
        {s("ApplicationShortcut"), s("{0A1B2C3D-4E5F-4061-8293-A4B5C6D7E8F9}"), s("ApplicationProgramsFolder"), n(260),
         null, s("RegStartMenu")},
        {s("ApplicationShortcutDesktop"), s("{1B2C3D4E-5F60-4172-93A4-B5C6D7E8F90A}"), s("DesktopFolder"), n(260), null,
         s("RegDesktop")},
        {s("RegistryEntries"), s("{2C3D4E5F-6071-4283-A4B5-C6D7E8F90A1B}"), s("INSTALLDIR"), n(260), null,
         s("RegInstallDir")},
        {s("CMP_UninstallShortcut"), s("{3D4E5F60-7182-4394-B5C6-D7E8F90A1B2C}"), s("INSTALLDIR"), n(260), null,
         s("RegUninstall")}}},
      {"File",
       {key("File"), str("Component_"), loc("FileName", 255, false), i4("FileSize"), opt_str("Version"),
        opt_str("Language", 20), i2("Attributes", true), i2("Sequence")},
       {{s("belmuth.exe"), s("Path"), s("BELMUTH.EXE|belmuth.exe"), n(kGoldenExecutableBytes), s("3.0.7.0"), s("1033"),
         n(512), n(1)}}},
      {"Upgrade",
       {key("UpgradeCode", 38), opt_str("VersionMin", 20), opt_str("VersionMax", 20), opt_str("Language", 255),
        {"Attributes", ColumnKind::Long, 4, false, true}, opt_str("Remove", 255), str("ActionProperty")},
       {{s(family), s("0"), null, null, n(257), null, s("WIX_UPGRADE_DETECTED")}}},
      {"AppSearch",
       {key("Property"), key("Signature_")},
       {{s("INSTALLDIR"), s("PrevInstallDirNoName")},
        {s("INSTALLDIR"), s("PrevInstallDirWithName")},
        {s("INSTALLED_WEBVIEW2_VERSION"), s("Webview2VersionSystemx64")},
        {s("INSTALLED_WEBVIEW2_VERSION"), s("Webview2VersionSystemx86")},
        {s("INSTALLED_WEBVIEW2_VERSION"), s("Webview2VersionUser")}}},
      {"RegLocator",
       {key("Signature_"), i2("Root"), str("Key", 255), opt_str("Name", 255), i2("Type", true)},
       {{s("PrevInstallDirNoName"), n(1), s(kMsiAppRegistryKey), null, n(18)},
        {s("PrevInstallDirWithName"), n(1), s(kMsiAppRegistryKey), s("InstallDir"), n(18)},
        {s("Webview2VersionSystemx64"), n(2), s(webview_x64), s("pv"), n(18)},
        {s("Webview2VersionSystemx86"), n(2), s(webview), s("pv"), n(18)},
        {s("Webview2VersionUser"), n(1), s(webview), s("pv"), n(18)}}},
      {"CustomAction",
       {key("Action"), i2("Type"), opt_str("Source"), opt_str("Target", 0)},
       {{s("WixUIPrintEula"), n(65), s("WixUIWixca"), s("PrintEula")},
        {s("SetARPNOMODIFY"), n(51), s("ARPNOMODIFY"), s("1")},
        {s("LaunchApplication"), n(210), s("Path"), s("[LAUNCHAPPARGS]")},
        {s("WixUIValidatePath"), n(65), s("WixUIWixca"), s("ValidatePath")},
        {s("SetARPINSTALLLOCATION"), n(51), s("ARPINSTALLLOCATION"), s("[INSTALLDIR]")},
        {s("DownloadAndInvokeBootstrapper"), n(1058), s("INSTALLDIR"), s(kBootstrapperCommand)}}},
      {"InstallExecuteSequence",
       {key("Action"), opt_str("Condition", 255), i2("Sequence", true)},
       {{s("AppSearch"), null, n(50)},
        {s("LaunchConditions"), null, n(100)},
        {s("CostInitialize"), null, n(800)},
        {s("CostFinalize"), null, n(1000)},
        {s("SetARPINSTALLLOCATION"), null, n(1001)},
        {s("InstallValidate"), null, n(1400)},
        {s("InstallInitialize"), null, n(1500)},
        {s("RemoveFiles"), null, n(3500)},
        {s("InstallFiles"), null, n(4000)},
        {s("WriteRegistryValues"), null, n(5000)},
        {s("RegisterProduct"), null, n(6100)},
        {s("PublishProduct"), null, n(6400)},
        {s("DownloadAndInvokeBootstrapper"), s("NOT(REMOVE OR INSTALLED_WEBVIEW2_VERSION)"), n(6599)},
        {s("InstallFinalize"), null, n(6600)},
        {s("LaunchApplication"), s("AUTOLAUNCHAPP AND NOT Installed"), n(6601)}}},
      {"InstallUISequence",
       {key("Action"), opt_str("Condition", 255), i2("Sequence", true)},
       {{s("AppSearch"), null, n(50)},
        {s("LaunchConditions"), null, n(100)},
        {s("CostInitialize"), null, n(800)},
        {s("CostFinalize"), null, n(1000)},
        {s("ExecuteAction"), null, n(1300)}}},
      {"RemoveFile",
       {key("FileKey"), str("Component_"), loc("FileName", 255, true), str("DirProperty"), i2("InstallMode")},
       {{s("RemoveProgramsFolder"), s("ApplicationShortcut"), null, s("ApplicationProgramsFolder"), n(2)},
        {s("RemoveDesktopFolder"), s("ApplicationShortcutDesktop"), null, s("DesktopFolder"), n(2)},
        {s("RemoveInstallFolder"), s("CMP_UninstallShortcut"), null, s("INSTALLDIR"), n(2)}}},
      {"Registry",
       {key("Registry"), i2("Root"), loc("Key", 255, false), loc("Name", 255, true), loc("Value", 0, true),
        str("Component_")},
       {{s("RegStartMenu"), n(1), s(kMsiAppRegistryKey), s("Start Menu Shortcut"), s("#1"), s("ApplicationShortcut")},
        {s("RegDesktop"), n(1), s(kMsiAppRegistryKey), s("Desktop Shortcut"), s("#1"), s("ApplicationShortcutDesktop")},
        {s("RegInstallDir"), n(1), s(kMsiAppRegistryKey), s("InstallDir"), s("[INSTALLDIR]"), s("RegistryEntries")},
        {s("RegUninstall"), n(1), s(kMsiAppRegistryKey), s("Uninstaller Shortcut"), s("#1"),
         s("CMP_UninstallShortcut")}}},
      {"Shortcut",
       {key("Shortcut"), str("Directory_"), loc("Name", 128, false), str("Component_"), str("Target"),
        opt_str("Arguments", 255), loc("Description", 255, true), opt_str("Icon_"), opt_str("WkDir")},
       {{s("ApplicationStartMenuShortcut"), s("ApplicationProgramsFolder"), s("Belmuth"), s("ApplicationShortcut"),
         s("[!Path]"), null, s("Belmuth"), s("ProductIcon"), s("INSTALLDIR")},
        {s("ApplicationDesktopShortcut"), s("DesktopFolder"), s("Belmuth"), s("ApplicationShortcutDesktop"),
         s("[!Path]"), null, s("Belmuth"), null, s("INSTALLDIR")},
        {s("UninstallShortcut"), s("INSTALLDIR"), s("UNINST~1|Uninstall Belmuth"), s("CMP_UninstallShortcut"),
         s("[System64Folder]msiexec.exe"), s("/x [ProductCode]"), s("Uninstalls Belmuth"), null, null}}},
      {"LaunchCondition",
       {key("Condition", 255), loc("Description", 255, false)},
       {{s("Installed OR VersionNT64"), s("Belmuth needs 64-bit Windows.")}}},
  };
  return p;
}

// The values a reader should get from golden_package. The product code is in upper case here and
// in lower case in the Property table, so a match shows that the reader brings GUIDs to one form.
// The size and the component code come from the same constants as the File and Component rows.
orvane::msi::Recipe golden_recipe() {
  return {"{3F2504E0-4F89-41D3-9A0C-0305E82C3301}", std::string(orvane::msi::kFamilyUpgradeCode), "3.0.7",
          "belmuth.exe", static_cast<std::uint64_t>(kGoldenExecutableBytes), std::string(kGoldenComponentPath)};
}

// The tag and the file name repeat the version of golden_package, 3.0.7, and must move with it.
inventory::ArtifactIdentityInput golden_asset() {
  inventory::ArtifactIdentityInput a;
  a.repo = "quorvale/belmuth";
  a.release_id = 7;
  a.tag = "belmuth-3.0.7";
  a.prerelease = false;
  a.asset_id = 70;
  a.name = "belmuth-3.0.7-windows-x64.msi";
  a.kind = PackageKind::Msi;
  return a;
}

// Differs from the golden package in one cell, the UpgradeCode property. The Upgrade table keeps
// the golden family's code.
PackageSpec foreign_family_package() {
  auto package = golden_package();
  package.set("Property", "UpgradeCode", "Value", std::string("{00000000-0000-0000-0000-000000000001}"));
  return package;
}

// golden_package_host builds each entry under its file name, and the Windows tests find it again
// by description, so a package those tests need must be listed here. The host also opens
// "golden.msi" by that name for its table exports.
std::vector<BuiltPackage> build_time_packages() {
  return {{"golden.msi", golden_package()}, {"foreign-family.msi", foreign_family_package()}};
}

#ifdef ORVANE_GOLDEN_PACKAGE_DIR
namespace {

// Serves as a comparison key: two descriptions count as the same package when template, tables,
// columns and rows give the same text in the same order. Swapping two rows already makes a
// different package.
std::string sql_of(const PackageSpec& spec) {
  std::string out = spec.template_text + "\n";
  for (const auto& table : spec.tables) {
    out += table.create_sql() + "\n";
    for (const auto& row : table.rows) out += table.insert_sql(row) + "\n";
  }
  return out;
}

}  // namespace

// The Windows build's tests start no program of the build machine: msibuild built the
// packages of build_time_packages() with the build (golden_package_host.cpp), and those are
// the ones there are.
std::string build_with_msibuild(const PackageSpec& spec, const std::string& path) {
  // The caller passes a description, not a file name, so the matching file is found by its SQL
  // text. A single changed cell leaves file empty and leads to the complaint below.
  const std::string wanted = sql_of(spec);
  std::string file;
  for (const auto& package : build_time_packages()) {
    if (sql_of(package.description) == wanted) file = package.file;
  }
  if (file.empty()) {
    return "msibuild runs on the build machine alone: the Windows build has only the packages of "
           "build_time_packages()";
  }
  const std::filesystem::path built = std::filesystem::path(ORVANE_GOLDEN_PACKAGE_DIR) / file;
  std::error_code failed;
  // Removed first: mingw's copy_file takes any two files for the same one (no inode numbers)
  // and refuses to overwrite.
  std::filesystem::remove(path, failed);
  // This call sets or clears failed itself, so an error left by the removal above does not count;
  // only the copy decides the result.
  std::filesystem::copy_file(built, path, failed);
  return failed ? "cannot copy " + built.string() + ": " + failed.message() : std::string();
}
#else
// Stops at the first failing call and returns its complaint, leaving at path whatever the earlier
// calls wrote. It does not clear path itself; golden_package_host removes an old file before
// calling.
std::string build_with_msibuild(const PackageSpec& spec, const std::string& path) {
  // The message names the option and the last argument, which for -q is the failing SQL statement,
  // followed by both output streams.
  auto call = [&](const std::vector<std::string>& args) -> std::string {
    std::vector<std::string> full{path};
    full.insert(full.end(), args.begin(), args.end());
    auto r = run_program("/usr/bin/msibuild", full);
    if (r.exit_code != 0) return "msibuild " + args.front() + " " + args.back() + ": " + r.err + r.out;
    return {};
  };
  // Writes the summary information, which is no table and so has no SQL statement. The template
  // text, such as "x64;1033", gives platform and language.
  if (auto e = call({"-s", "Belmuth", "quorvale", spec.template_text, "{7C5B2E1A-0D4F-4B3C-8A29-6E1F0D2C3B4A}"});
      !e.empty()) {
    return e;
  }
  for (const auto& table : spec.tables) {
    // A table has to exist before its rows go in, so each CREATE comes directly before that
    // table's INSERTs.
    if (auto e = call({"-q", table.create_sql()}); !e.empty()) return e;
    for (const auto& row : table.rows) {
      if (auto e = call({"-q", table.insert_sql(row)}); !e.empty()) return e;
    }
  }
  return {};
}

#endif

}  // namespace orvane::test::msi

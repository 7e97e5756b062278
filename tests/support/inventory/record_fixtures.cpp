/*
 * Builds fixed installation records as test input, from the single artifact up to whole records.
 * Ids and digests are computed from small seed numbers, so every call yields the same values
 * without any stored data. Two base records, a portable folder tree and an MSI package, each take
 * a scope and fill in their own artifact. The coverage list copies these bases and changes chosen
 * fields to reach other variants and extreme values. Results are returned by value and no state is
 * shared, so a test may alter what it gets.
 */
#include "tests/support/inventory/record_fixtures.h"

#include <cstdint>

namespace orvane::inventory::fixtures {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Repeatable filler, not a hash of anything. The state carries over from digit to digit, so for
// one seed a shorter result is the beginning of a longer one.
std::string hex_digits(unsigned seed, std::size_t count) {
  std::string out;
  // The + 1 keeps seed 0 from starting at state zero, which the steps below would never leave:
  // each digit would be 0. The 64-bit products wrap around by design of unsigned arithmetic.
  std::uint64_t x = 0x9e3779b97f4a7c15ULL * (seed + 1);
  for (std::size_t i = 0; i < count; ++i) {
    x ^= x >> 29;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 32;
    // The low four bits, 0 to 15, pick one digit from kHex.
    out.push_back(kHex[x & 0xF]);
  }
  return out;
}

// The digest comes from the seed and is unrelated to the path or size, so entries that should
// differ in content need different seeds.
FileEntry file_entry(std::string path, unsigned seed, std::uint64_t size) {
  return FileEntry{std::move(path), digest(seed), size};
}

}  // namespace

ScopeInput machine_scope() { return ScopeInput::machine(); }
ScopeInput sid_scope(std::string sid) { return ScopeInput::user(PrincipalInput::windows_sid(std::move(sid))); }
// Takes the full 64 bits, which the coverage records use for ids beyond the 32-bit range.
ScopeInput uid_scope(std::uint64_t uid) { return ScopeInput::user(PrincipalInput::unix_uid(uid)); }

std::string token(unsigned seed) { return hex_digits(seed, 32); }
// 64 digits are the length of a SHA-256 in hex. The shift by 1000 keeps digest(1) from beginning
// with token(1), which it would if both used the same seed.
std::string digest(unsigned seed) { return hex_digits(seed + 1000, 64); }

ArtifactIdentityInput portable_artifact() {
  ArtifactIdentityInput a;
  a.repo = "quorvale/lumivar";
  a.release_id = 184467440;
  a.tag = "v1.2.0";
  a.prerelease = false;
  a.asset_id = 99000001;
  a.name = "lumivar-1.2.0-windows-x64-portable.zip";
  a.url = "https://github.com/quorvale/lumivar/releases/download/v1.2.0/lumivar-1.2.0-windows-x64-portable.zip";
  a.size = 48'213'507;
  // Both digests use the same seed, so the asset's own digest agrees with the expected one.
  a.asset_sha256 = digest(1);
  a.expected_sha256 = digest(1);
  a.kind = PackageKind::PortableZip;
  return a;
}

ArtifactIdentityInput msi_artifact() {
  ArtifactIdentityInput a;
  a.repo = "quorvale/tonquin";
  a.release_id = 205000311;
  a.tag = "v2.0.0-beta.1";
  a.prerelease = true;
  a.asset_id = 99000002;
  a.name = "tonquin-2.0.0-beta.1-windows-x64.msi";
  a.url = "https://github.com/quorvale/tonquin/releases/download/v2.0.0-beta.1/tonquin-2.0.0-beta.1-windows-x64.msi";
  a.size = 120'004'096;
  // The asset carries no digest here while an expected one is still given, the counterpart to the
  // portable artifact where both are present.
  a.asset_sha256 = std::nullopt;
  a.expected_sha256 = digest(2);
  a.kind = PackageKind::Msi;
  return a;
}

// The scope goes into the record and into its registration integration, so a later change of one
// needs the other changed too. The paths stay those of one Windows user whatever the scope is.
RecordInput portable_record(ScopeInput scope) {
  RecordInput r;
  r.record_id = token(1);
  r.generation = token(2);
  r.app_id = "lumivar";
  r.platform = {Os::Windows, Arch::X64};
  r.scope = scope;
  r.artifact = portable_artifact();
  FilesystemInstallation fs;
  fs.root = R"(C:\Users\ada\AppData\Local\Programs\Lumivar)";
  fs.canonical_root = R"(C:\Users\ada\AppData\Local\Programs\Lumivar)";
  fs.identity = {0x5A3C91E2, token(3)};
  fs.shape = InstallShape::Tree;
  fs.executable = "Lumivar.exe";
  // The two file sizes add up to the artifact's size: 7'340'032 + 40'873'475 = 48'213'507. Keep
  // the sum when changing one of them.
  fs.entries = {
      {file_entry("Lumivar.exe", 10, 7'340'032)},
      {DirectoryEntry{"resources"}},
      {file_entry(R"(resources\app.pak)", 11, 40'873'475)},
  };
  r.installation = {std::move(fs)};
  r.preserved_data = {
      {R"(C:\Users\ada\AppData\Roaming\Lumivar)", DataPurpose::Settings},
      {R"(C:\Users\ada\Documents\Lumivar)", DataPurpose::Documents},
  };
  r.integrations = {
      {FileIntegration{R"(C:\Users\ada\AppData\Roaming\Microsoft\Windows\Start Menu\Programs\Lumivar.lnk)",
                       digest(20), 1'437, IntegrationPurpose::Shortcut}},
      {RegistrationIntegration{"HKCU\\Software\\Classes", ".lumi", scope, token(21)}},
  };
  return r;
}

// The scope is stored twice, on the record and on the package inside it, and the two start out
// equal.
RecordInput msi_record(ScopeInput scope) {
  RecordInput r;
  r.record_id = token(4);
  r.generation = token(5);
  r.app_id = "tonquin";
  r.platform = {Os::Windows, Arch::X64};
  r.scope = scope;
  r.artifact = msi_artifact();
  PackageInstallation pkg;
  pkg.system = PackageSystem::Msi;
  // The same product code names the uninstall entry among the effects below; change both together.
  pkg.identity = "{8A6B1F0C-3D2E-4B5A-9C8D-7E6F5A4B3C2D}";
  pkg.scope = scope;
  pkg.verification_revision = token(6);
  pkg.effects = {
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "{8A6B1F0C-3D2E-4B5A-9C8D-7E6F5A4B3C2D}",
       RegistrationAction::Create},
      {"HKCR", ".tonq", RegistrationAction::Update},
  };
  pkg.locations = PackageLocationsInput::verified({
      {R"(C:\Program Files\Tonquin)", LocationRole::InstallationRoot, token(7)},
      {R"(C:\Program Files\Tonquin\Tonquin.exe)", LocationRole::Executable, token(8)},
  });
  r.installation = {std::move(pkg)};
  r.preserved_data = {{R"(C:\Users\ada\AppData\Roaming\Tonquin)", DataPurpose::Settings}};
  return r;
}

// Returns eight records, each a base record with some fields changed. Record ids repeat, since
// most keep the id of their base, so the list suits checks of one record at a time and not a set
// keyed by id.
std::vector<RecordInput> model_coverage_records() {
  std::vector<RecordInput> out;

  // Portable for the machine, with a link and every integration purpose.
  RecordInput a = portable_record(machine_scope());
  // A reference into `a`, so edits through it must come before `a` is moved into the list.
  // std::get throws if the record holds another kind of installation.
  auto& fs = std::get<FilesystemInstallation>(a.installation.variant);
  fs.entries.push_back({SymlinkEntry{"current", "resources"}});
  fs.identity.volume = UINT64_MAX;
  // The integrations added here also take the size to its ends, 0 and UINT64_MAX.
  a.integrations.push_back({FileIntegration{"/usr/share/applications/lumivar.desktop", digest(22), 0,
                                            IntegrationPurpose::DesktopEntry}});
  a.integrations.push_back({FileIntegration{"/usr/local/bin/lumivar", digest(23), UINT64_MAX,
                                            IntegrationPurpose::Launcher}});
  // Quotes and backslashes in the path need escaping when the record is written as JSON.
  a.integrations.push_back({FileIntegration{"C:\\Users\\Public\\Desktop\\Lumivar \"Pro\".lnk", digest(24), 5,
                                            IntegrationPurpose::Other}});
  a.preserved_data.push_back({"C:\\Users\\ada\\AppData\\Local\\Lumivar\\Cache", DataPurpose::Cache});
  a.preserved_data.push_back({"D:\\Models\\Lumivar", DataPurpose::Models});
  // Has a tab, two other control characters and multi-byte UTF-8 in one path. The slash also ends
  // the hex escape before it, which would otherwise take in any hex digits that followed.
  a.preserved_data.push_back({"C:\\Users\\ada\\Lumivar\tnotes\x1b\x7f/\xc3\xa9\xe2\x82\xac", DataPurpose::Other});
  out.push_back(std::move(a));

  // Portable for a Windows account, nothing preserved, no integrations.
  RecordInput b = portable_record(sid_scope());
  b.preserved_data.clear();
  b.integrations.clear();
  // Only the asset's digest goes; the expected one stays.
  b.artifact.asset_sha256.reset();
  b.artifact.release_id = 0;
  b.artifact.asset_id = UINT64_MAX;
  b.artifact.size = UINT64_MAX;
  out.push_back(std::move(b));

  // A package for a Unix account: unresolved locations, every action, a registration.
  RecordInput c = msi_record(uid_scope(std::uint64_t{1} << 32));
  auto& pkg = std::get<PackageInstallation>(c.installation.variant);
  pkg.system = PackageSystem::Flatpak;
  // Joins the Create and Update effects of the base record, which gives the three actions.
  pkg.effects.push_back({"flatpak", "org.quorvale.Tonquin", RegistrationAction::Remove});
  pkg.locations = PackageLocationsInput::unresolved();
  c.platform = {Os::Linux, Arch::Arm64};
  c.artifact.kind = PackageKind::Flatpak;
  // This registration's scope differs on purpose of coverage from the record's own: UINT64_MAX
  // against 4294967296.
  c.integrations.push_back({RegistrationIntegration{"mime", "application/x-tonquin", uid_scope(UINT64_MAX), token(9)}});
  out.push_back(std::move(c));

  // A package with verified locations of every role and no effects, for the machine.
  RecordInput d = msi_record(machine_scope());
  auto& pkg2 = std::get<PackageInstallation>(d.installation.variant);
  pkg2.effects.clear();
  // An empty verified list, kept for the record after next.
  auto verified = PackageLocationsInput::verified({});
  // Pushed as a copy because `d` is changed further and pushed again; `pkg2` still refers to `d`,
  // so the copy in the list keeps its two locations.
  out.push_back(d);
  std::get<PackageLocationsInput::Verified>(pkg2.locations.variant)
      .locations.push_back({R"(C:\Program Files\Tonquin\Tonquin.app)", LocationRole::Bundle, token(10)});
  // The copy already in the list keeps the base id, so this second form gets its own.
  d.record_id = token(11);
  // Changed together with the package's scope on the next line, so that the two still agree; 0 is
  // the lowest id.
  d.scope = uid_scope(0);
  pkg2.scope = uid_scope(0);
  out.push_back(std::move(d));

  // Verified with no locations, and a filesystem installation with no entries.
  RecordInput e = msi_record(sid_scope(""));
  // Verified but empty is a different state from the unresolved locations used above, and both
  // must be representable.
  std::get<PackageInstallation>(e.installation.variant).locations = verified;
  out.push_back(std::move(e));
  RecordInput f = portable_record(machine_scope());
  auto& fs2 = std::get<FilesystemInstallation>(f.installation.variant);
  // Only the entries go; the root and the executable name remain from the base.
  fs2.entries.clear();
  fs2.shape = InstallShape::SingleFile;
  f.platform = {Os::MacOs, Arch::X86};
  out.push_back(std::move(f));
  RecordInput g = portable_record(machine_scope());
  std::get<FilesystemInstallation>(g.installation.variant).shape = InstallShape::Bundle;
  g.platform = {Os::FreeBsd, Arch::Riscv64};
  out.push_back(std::move(g));

  return out;
}

}  // namespace orvane::inventory::fixtures

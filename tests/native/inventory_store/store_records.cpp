/*
 * Builds complete records that satisfy the store's rules, so that a test can break one rule by
 * changing one member. Ids, digests and asset numbers are all derived from a seed, which makes
 * them repeatable and keeps records with different seeds apart. The three record builders share
 * artifact_for for the release part and fill in the installation themselves.
 * records_of_encoded_size starts from MSI records, makes more than it needs, measures them with
 * the real writer and trims the surplus to reach an exact length.
 */
#include "tests/native/inventory_store/store_records.h"

#include <fmt/format.h>

#include <cstdlib>

#include "native/catalog/catalog.h"
#include "native/core/sha256.h"
#include "native/inventory/record_writer.h"

namespace orvane::inventory::testing {

// The word in front of the seed keeps tokens and digests apart: token(11) is not the start of
// digest(11), because different texts are hashed.
std::string token(unsigned seed) { return sha256_hex(fmt::format("token {}", seed)).substr(0, 32); }
std::string digest(unsigned seed) { return sha256_hex(fmt::format("digest {}", seed)); }

// Derives every field from the arguments so that they agree with each other. With "lumivar",
// PortableZip, "windows-x64", "1.2.0" and 101, the tag is v1.2.0, the name
// lumivar-1.2.0-windows-x64-portable.zip, the release id 7101 and the size 1101.
ArtifactIdentityInput artifact_for(std::string_view app_id, PackageKind kind, std::string_view platform_tag,
                                   std::string_view version, std::uint64_t asset_id) {
  // A kind not named below keeps the portable ZIP ending.
  std::string_view ending = "-portable.zip";
  if (kind == PackageKind::Msi) ending = ".msi";
  if (kind == PackageKind::TarGz) ending = ".tar.gz";
  if (kind == PackageKind::AppImage) ending = ".AppImage";
  ArtifactIdentityInput a;
  a.repo = fmt::format("quorvale/{}", app_id);
  a.release_id = 7000 + asset_id;
  a.tag = fmt::format("v{}", version);
  a.asset_id = asset_id;
  a.name = fmt::format("{}-{}-{}{}", app_id, version, platform_tag, ending);
  // Uses the repo, tag and name set above, so it has to come after them.
  a.url = fmt::format("https://github.com/{}/releases/download/{}/{}", a.repo, a.tag, a.name);
  a.size = 1000 + asset_id;
  a.expected_sha256 = digest(static_cast<unsigned>(asset_id));
  a.asset_sha256 = a.expected_sha256;
  a.kind = kind;
  return a;
}

// Each seed has a block of ten numbers: seed 1 uses 11 to 17 for its tokens and digests and 101 as
// its asset id. A new field needs a free last digit, or it would share a value with another field
// or with the next seed.
RecordInput portable_record(std::string_view app_id, unsigned seed) {
  RecordInput r;
  r.record_id = token(seed * 10 + 1);
  r.generation = token(seed * 10 + 2);
  r.app_id = std::string(app_id);
  r.platform = {Os::Windows, Arch::X64};
  r.scope = ScopeInput::machine();
  r.artifact = artifact_for(app_id, PackageKind::PortableZip, "windows-x64", "1.2.0", 100 + seed);
  FilesystemInstallation fs;
  fs.root = fmt::format("C:\\Apps\\{}", app_id);
  // Equal roots mean that each entry is owned under one path only. Tests set the two apart to
  // cover ownership under both.
  fs.canonical_root = fs.root;
  fs.identity = {42, token(seed * 10 + 3)};
  fs.shape = InstallShape::Tree;
  fs.executable = "App.exe";
  // Tests reach these by position: 0 is the executable and 2 the file inside the directory. The
  // first has to keep the name given in executable, which must be a listed file.
  fs.entries = {
      {FileEntry{"App.exe", digest(seed * 10 + 4), 10}},
      {DirectoryEntry{"res"}},
      {FileEntry{"res\\data.pak", digest(seed * 10 + 5), 20}},
  };
  r.installation = {std::move(fs)};
  r.preserved_data = {{fmt::format("C:\\Users\\ada\\AppData\\Roaming\\{}", app_id), DataPurpose::Settings}};
  // The order matters to tests here as well: 0 is the shortcut file and 1 the registration.
  r.integrations = {
      {FileIntegration{fmt::format("C:\\Users\\ada\\Desktop\\{}.lnk", app_id), digest(seed * 10 + 6), 5,
                       IntegrationPurpose::Shortcut}},
      {RegistrationIntegration{"HKCU\\Software\\Classes", fmt::format(".{}", app_id), r.scope, token(seed * 10 + 7)}},
  };
  return r;
}

RecordInput msi_record(std::string_view app_id, unsigned seed) {
  RecordInput r;
  r.record_id = token(seed * 10 + 1);
  r.generation = token(seed * 10 + 2);
  r.app_id = std::string(app_id);
  r.platform = {Os::Windows, Arch::X64};
  r.scope = ScopeInput::machine();
  r.artifact = artifact_for(app_id, PackageKind::Msi, "windows-x64", "2.0.0-beta.1", 100 + seed);
  PackageInstallation pkg;
  pkg.system = PackageSystem::Msi;
  // The product code does not depend on the seed, so all records from this builder share it.
  pkg.identity = "{8A6B1F0C-3D2E-4B5A-9C8D-7E6F5A4B3C2D}";
  // The package repeats the record's scope; if the two differ, validation refuses the record.
  pkg.scope = r.scope;
  pkg.verification_revision = token(seed * 10 + 3);
  pkg.effects = {
      {"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "{8A6B1F0C}", RegistrationAction::Create},
      {"HKCR", ".tonq", RegistrationAction::Update},
  };
  pkg.locations = PackageLocationsInput::verified({
      {fmt::format("C:\\Program Files\\{}", app_id), LocationRole::InstallationRoot, token(seed * 10 + 4)},
      {fmt::format("C:\\Program Files\\{}\\{}.exe", app_id, app_id), LocationRole::Executable, token(seed * 10 + 5)},
      {fmt::format("C:\\Program Files\\{}\\res", app_id), LocationRole::Bundle, token(seed * 10 + 6)},
  });
  r.installation = {std::move(pkg)};
  return r;
}

RecordInput linux_record(std::string_view app_id, unsigned seed) {
  RecordInput r;
  r.record_id = token(seed * 10 + 1);
  r.generation = token(seed * 10 + 2);
  r.app_id = std::string(app_id);
  r.platform = {Os::Linux, Arch::X64};
  r.scope = ScopeInput::user(PrincipalInput::unix_uid(1000));
  r.artifact = artifact_for(app_id, PackageKind::TarGz, "linux-x86_64", "3.1.0", 100 + seed);
  FilesystemInstallation fs;
  fs.root = fmt::format("/opt/{}", app_id);
  fs.canonical_root = fs.root;
  fs.identity = {7, token(seed * 10 + 3)};
  fs.shape = InstallShape::Tree;
  // The executable is the link at position 2 of the entries, and validation has to follow it to
  // bin/app, a listed file. Pointing the link at a directory breaks the record.
  fs.executable = "run";
  fs.entries = {
      {DirectoryEntry{"bin"}},
      {FileEntry{"bin/app", digest(seed * 10 + 4), 30}},
      {SymlinkEntry{"run", "bin/app"}},
  };
  r.installation = {std::move(fs)};
  return r;
}

// Reaches the length from above: it adds records until their filler is clearly more than asked,
// measures the true size, then removes exactly the surplus.
std::vector<RecordInput> records_of_encoded_size(std::uint64_t encoded_bytes) {
  constexpr std::size_t kFiller = 32'000;
  std::vector<RecordInput> records;
  // Each record is about 8 MB: 128 keys and 128 preserved paths of about 32,000 bytes.
  std::uint64_t estimate = 0;
  unsigned seed = 50;
  for (std::string_view app : catalog::catalog_ids()) {
    // The estimate counts filler only, 8,192,000 bytes a record, so the true size is larger still.
    // For 16,000,000 bytes it passes 17,000,000 with the third record, at 24,576,000, and the
    // remaining apps are skipped.
    if (estimate > encoded_bytes + 1'000'000 || app == "belmuth") continue;
    RecordInput r = msi_record(app, seed++);
    auto& effects = package(r).effects;
    effects.clear();
    for (int i = 0; i < 128; ++i) {
      // The number in front keeps the 128 keys distinct, as two effects on one key would be
      // refused. It also stays when all the filler is cut away.
      effects.push_back({"HKCR", fmt::format("{}-", i) + std::string(kFiller, 'k'), RegistrationAction::Create});
    }
    for (int i = 0; i < 128; ++i) {
      r.preserved_data.push_back({fmt::format("C:\\Data\\{}\\{}-", app, i) + std::string(kFiller, 'p'),
                                  DataPurpose::Other});
    }
    records.push_back(std::move(r));
    estimate += 2 * 128 * kFiller;
  }
  // The uncapped size: the envelope, the records and the commas between them.
  std::uint64_t size = std::string_view(R"({"schema_version":1,"records":[]})").size() + records.size() - 1;
  // Measures with the store's own record writer, so quoting and field names are counted exactly as
  // they will be encoded.
  for (const RecordInput& r : records) {
    std::string one;
    write_record_input(one, r);
    size += one.size();
  }
  if (size < encoded_bytes) std::abort();  // the catalog has too few apps for the size asked
  // Every byte of the plain fillers is one byte of the encoding: trim them from the end.
  std::uint64_t excess = size - encoded_bytes;
  // Works backwards from the last record, keys before paths, taking at most one filler from each
  // string. A surplus of 70,000 bytes takes 32,000, 32,000 and 6,000 from the last three keys.
  for (auto r = records.rbegin(); r != records.rend() && excess > 0; ++r) {
    for (auto e = package(*r).effects.rbegin(); e != package(*r).effects.rend() && excess > 0; ++e) {
      const std::size_t cut = std::min<std::uint64_t>(excess, kFiller);
      e->key.resize(e->key.size() - cut);
      excess -= cut;
    }
    for (auto d = r->preserved_data.rbegin(); d != r->preserved_data.rend() && excess > 0; ++d) {
      const std::size_t cut = std::min<std::uint64_t>(excess, kFiller);
      d->path.resize(d->path.size() - cut);
      excess -= cut;
    }
  }
  if (excess > 0) std::abort();  // cannot happen: every record has more filler than one adds
  return records;
}

// Returns a reference into the record, so changes through it alter the record itself. It is usable
// until the installation is replaced, and std::get throws if the record holds the other kind.
FilesystemInstallation& filesystem(RecordInput& record) {
  return std::get<FilesystemInstallation>(record.installation.variant);
}
PackageInstallation& package(RecordInput& record) { return std::get<PackageInstallation>(record.installation.variant); }

}  // namespace orvane::inventory::testing

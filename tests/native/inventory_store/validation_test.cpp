/*
 * Checks the store's record rules by starting from a valid set, making one small change and
 * comparing the exact error. A table holds the changes with their expected results; some rows must
 * stay valid, which marks where a rule ends. Where a row breaks two rules at once, the expected
 * error shows which check comes first. Separate tests cover the limits on records and entries,
 * which need large inputs, and the shared fixture records that other suites build on.
 */
#include "native/inventory_store/validation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "tests/native/inventory_store/store_records.h"
#include "tests/support/inventory/record_fixtures.h"
#include "tests/native/inventory_store/store_test_support.h"

namespace orvane::inventory {
namespace {

using testing::filesystem;
using testing::limit_error;
using testing::package;
using testing::path_error;
using testing::record_error;
namespace rr = record_reasons;

// The cases address these by position: 0 is the portable tree, 1 the MSI package and 2 the Linux
// tree. Reordering them would make a case change the wrong kind of record, where filesystem() or
// package() may throw.
std::vector<RecordInput> valid_set() {
  return {testing::portable_record("lumivar", 1), testing::msi_record("tonquin", 2),
          testing::linux_record("strakel", 3)};
}

// Turns the Linux tree into a single-file install. Package kind, shape, executable and entries are
// replaced together because the rules compare them with each other; changing only one would leave
// an invalid record.
RecordInput appimage_record() {
  RecordInput r = testing::linux_record("vantrel", 4);
  // 104 follows the builders' scheme of 100 plus the seed, which is 4 here, and so stays clear of
  // the asset ids 101 to 103 in the valid set.
  r.artifact = testing::artifact_for("vantrel", PackageKind::AppImage, "linux-x86_64", "1.0.0", 104);
  auto& fs = filesystem(r);
  fs.shape = InstallShape::SingleFile;
  fs.executable = "Vantrel.AppImage";
  fs.entries = {{FileEntry{"Vantrel.AppImage", testing::digest(40), 9}}};
  return r;
}

// One row of the table: a name for the trace, a change made in place on a fresh valid set, and the
// error that must follow.
struct Case {
  const char* what;
  std::function<void(std::vector<RecordInput>&)> change;
  std::optional<InventoryError> error;  // nothing: valid
};

// Errors are compared whole, so a row fails if the right record is refused for the wrong reason.
// When adding a rule, check that it does not answer first for a row meant for another one.
TEST(RecordValidation, EachRuleOnOneChange) {
  // A reference to the function, not to a record. The rows that use it capture it with [&], which
  // is fine because they run before this test returns.
  auto& P = filesystem;  // shorthand for the record's filesystem body
  const Case cases[] = {
      {"valid set", [](auto&) {}, std::nullopt},
      {"empty", [](auto& rs) { rs.clear(); }, std::nullopt},
      {"single file", [](auto& rs) { rs.push_back(appimage_record()); }, std::nullopt},
      {"bad record id", [](auto& rs) { rs[0].record_id = "X"; }, record_error(rr::kBadToken)},
      {"token checked before app id",
       [](auto& rs) {
         // Both fields are emptied, so two rules are broken at once. The token error shows that
         // the generation is looked at before the app id.
         rs[1].generation.clear();
         rs[1].app_id.clear();
       },
       record_error(rr::kBadToken)},
      {"app id of 257 bytes", [](auto& rs) { rs[0].app_id = std::string(257, 'a'); }, limit_error(labels::kFieldBytes)},
      {"app id of 256 bytes reaches the catalog", [](auto& rs) { rs[0].app_id = std::string(256, 'a'); },
       record_error(rr::kUnknownApp)},
      {"app id with U+0085", [](auto& rs) { rs[0].app_id = "lumi\xC2\x85"; }, record_error(reasons::kEmptyOrControlText)},
      {"same app twice",
       [](auto& rs) { rs.push_back(testing::portable_record("lumivar", 9)); },
       record_error(rr::kDuplicateIdentifier)},
      {"same record id", [](auto& rs) { rs[1].record_id = rs[0].record_id; }, record_error(rr::kDuplicateIdentifier)},
      {"same asset id",
       [](auto& rs) {
         // The whole artifact is rebuilt with the other record's asset id, since its digest, size
         // and release id derive from that number. Setting the id alone would leave the artifact
         // at odds with itself and blur which rule answered.
         rs[1].artifact = testing::artifact_for("tonquin", PackageKind::Msi, "windows-x64", "2.0.0-beta.1",
                                                rs[0].artifact.asset_id);
       },
       record_error(rr::kDuplicateIdentifier)},
      {"same generation", [](auto& rs) { rs[1].generation = rs[0].generation; }, std::nullopt},
      {"portable as a package", [](auto& rs) { rs[0].installation = rs[1].installation; },
       record_error(rr::kFileOnlyRegistration)},
      {"msi as files", [](auto& rs) { rs[1].installation = rs[0].installation; },
       record_error(rr::kInstallerNeedsRegistration)},
      {"package system", [](auto& rs) { package(rs[1]).system = PackageSystem::Deb; },
       record_error(rr::kRegistrationContradicts)},
      {"package scope", [](auto& rs) { package(rs[1]).scope = ScopeInput::user(PrincipalInput::windows_sid("S-1-5-18")); },
       record_error(rr::kRegistrationContradicts)},
      {"package revision", [](auto& rs) { package(rs[1]).verification_revision = "zz"; }, record_error(rr::kBadToken)},
      {"no effects", [](auto& rs) { package(rs[1]).effects.clear(); }, limit_error(labels::kRegistrationEffects)},
      {"duplicate effect",
       [](auto& rs) {
         auto effect = package(rs[1]).effects[0];
         // The action differs from the first effect's, yet the pair still counts as a duplicate:
         // an effect is identified by where it applies, not by what it does there.
         effect.action = RegistrationAction::Remove;
         package(rs[1]).effects.push_back(effect);
       },
       record_error(rr::kDuplicateEffect)},
      {"no verified locations", [](auto& rs) { package(rs[1]).locations = PackageLocationsInput::verified({}); },
       limit_error(labels::kPackageLocations)},
      {"unresolved locations", [](auto& rs) { package(rs[1]).locations = PackageLocationsInput::unresolved(); },
       std::nullopt},
      {"duplicate location",
       [](auto& rs) {
         auto& locations = std::get<PackageLocationsInput::Verified>(package(rs[1]).locations.variant).locations;
         // The copy would be a duplicate too, but the path error is expected, so a path's form is
         // judged before it is compared with others.
         locations.push_back(locations[0]);
         locations.back().path += "\\";  // the trailing separator is no root form here
       },
       path_error(reasons::kInvalidWindowsSegment)},
      {"duplicate location by case",
       [](auto& rs) {
         auto& locations = std::get<PackageLocationsInput::Verified>(package(rs[1]).locations.variant).locations;
         locations.push_back(locations[0]);
         // Drive letter, separators and the last name are all written differently from C:\Program
         // Files\tonquin. The duplicate error shows that Windows paths are compared without regard
         // to case and with both slashes treated alike.
         locations.back().path = "c:/program files/TONQUIN";
       },
       path_error(rr::kDuplicateLocation)},
      {"shape", [&](auto& rs) { P(rs[0]).shape = InstallShape::Bundle; }, record_error(rr::kShapeContradicts)},
      {"root file id", [&](auto& rs) { P(rs[0]).identity.file_id = "0"; }, record_error(rr::kBadToken)},
      {"relative root", [&](auto& rs) { P(rs[0]).root = "Apps"; }, path_error(reasons::kExpectedDriveOrUnc)},
      {"absolute executable", [&](auto& rs) { P(rs[0]).executable = "C:\\x.exe"; },
       path_error(reasons::kInvalidWindowsSegment)},
      {"no entries", [&](auto& rs) { P(rs[0]).entries.clear(); }, limit_error(labels::kEntriesPerRecord)},
      {"same entry twice", [&](auto& rs) { P(rs[0]).entries.push_back(P(rs[0]).entries[2]); },
       path_error(rr::kDuplicateOwnedPath)},
      {"same entry by case", [&](auto& rs) { P(rs[0]).entries.push_back({DirectoryEntry{"RES"}}); },
       path_error(rr::kDuplicateOwnedPath)},
      {"two records own one file",
       [&](auto& rs) {
         // A second portable record with its own app and seed, so no id clashes. Once both of its
         // roots are moved, App.exe lies at the same path in both records, and only ownership can
         // be the complaint.
         auto other = testing::portable_record("glimmet", 5);
         P(other).root = P(rs[0]).root;
         P(other).canonical_root = P(rs[0]).root;
         rs.push_back(other);
       },
       path_error(rr::kDuplicateOwnedPath)},
      {"entry owned under both roots",
       [&](auto& rs) {
         // The first record now owns its entries under C:\Apps\lumivar and also under
         // D:\Real\lumivar. The other record claims D:\Real\lumivar\App.exe, which clashes only if
         // entries are tracked under the canonical root as well as the plain one.
         P(rs[0]).canonical_root = "D:\\Real\\lumivar";
         auto other = testing::portable_record("glimmet", 5);
         P(other).root = "D:\\Real\\lumivar";
         P(other).canonical_root = "D:\\Real\\lumivar";
         // Cut down to one entry, which still has to be the record's executable, so that the other
         // record is valid by itself and the overlap is a single file.
         P(other).entries = {{FileEntry{"App.exe", testing::digest(77), 1}}};
         rs.push_back(other);
       },
       path_error(rr::kDuplicateOwnedPath)},
      {"two roots, no overlap", [&](auto& rs) { P(rs[0]).canonical_root = "D:\\Real\\lumivar"; }, std::nullopt},
      {"file below a file", [&](auto& rs) { P(rs[0]).entries.push_back({FileEntry{"App.exe\\x", testing::digest(1), 1}}); },
       path_error(rr::kDescendantTraversesFile)},
      {"symlink on windows", [&](auto& rs) { P(rs[0]).entries.push_back({SymlinkEntry{"cur", "res"}}); },
       InventoryError::unsupported_entry_type()},
      {"absolute link target", [&](auto& rs) { std::get<SymlinkEntry>(P(rs[2]).entries[2].variant).target = "/bin/app"; },
       path_error(rr::kAbsoluteLinkTarget)},
      {"doubled slash in target",
       [&](auto& rs) { std::get<SymlinkEntry>(P(rs[2]).entries[2].variant).target = "bin//app"; },
       path_error(rr::kEmptyLinkComponent)},
      {"trailing slash in target",
       [&](auto& rs) { std::get<SymlinkEntry>(P(rs[2]).entries[2].variant).target = "bin/"; },
       path_error(rr::kEmptyLinkComponent)},
      {"target of 129 components",
       [&](auto& rs) {
         // One component and 128 more make 129. The link would not resolve either, so the limit
         // error also shows that components are counted before the target is looked up.
         std::string t = "a";
         for (int i = 0; i < 128; ++i) t += "/a";
         std::get<SymlinkEntry>(P(rs[2]).entries[2].variant).target = t;
       },
       limit_error(labels::kLinkTargetComponents)},
      {"executable link to a directory",
       [&](auto& rs) { std::get<SymlinkEntry>(P(rs[2]).entries[2].variant).target = "bin"; },
       record_error(rr::kExecutableLinkUnresolved)},
      {"upper-case entry digest",
       [&](auto& rs) {
         // Two digits are replaced by upper-case ones, which leaves the length at 64 and the text
         // hexadecimal. Only the letter case is wrong.
         auto& d = std::get<FileEntry>(P(rs[0]).entries[0].variant).sha256;
         d[0] = 'A';
         d[1] = 'B';
       },
       record_error(rr::kInvalidDigest)},
      {"declared sizes overflow",
       [&](auto& rs) {
         // Each size becomes 2^63, which is valid alone, but the two add up to 2^64. A plain
         // 64-bit sum would wrap round to 0 and look small, so the total has to be checked for
         // overflow as it is added up.
         std::get<FileEntry>(P(rs[0]).entries[0].variant).size = UINT64_MAX / 2 + 1;
         std::get<FileEntry>(P(rs[0]).entries[2].variant).size = UINT64_MAX / 2 + 1;
       },
       limit_error(labels::kDeclaredFileByteTotals)},
      {"executable is a directory", [&](auto& rs) { P(rs[0]).executable = "res"; },
       record_error(rr::kExecutableNotTracked)},
      {"executable not listed", [&](auto& rs) { P(rs[0]).executable = "Other.exe"; },
       record_error(rr::kExecutableNotTracked)},
      {"single file with two entries",
       [&](auto& rs) {
         // The record added here passes unchanged in the "single file" row, so the refusal comes
         // from the extra directory alone.
         rs.push_back(appimage_record());
         P(rs.back()).entries.push_back({DirectoryEntry{"extra"}});
       },
       record_error(rr::kSingleFileOnly)},
      {"129 descriptors",
       [](auto& rs) {
         for (int i = 0; i < 127; ++i) rs[0].preserved_data.push_back({"C:\\Data\\" + std::to_string(i), DataPurpose::Other});
       },
       limit_error(labels::kDescriptors)},
      {"preserved twice in one record", [](auto& rs) { rs[0].preserved_data.push_back(rs[0].preserved_data[0]); },
       path_error(rr::kDuplicatePreserved)},
      {"preserved in two records",
       [](auto& rs) { rs[1].preserved_data.push_back(rs[0].preserved_data[0]); }, std::nullopt},
      {"preserved equals an owned file", [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Apps\\lumivar\\App.exe", DataPurpose::Other}); },
       path_error(rr::kPreservedOverlapsOwned)},
      {"preserved below an owned directory",
       [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Apps\\lumivar\\res\\cache", DataPurpose::Cache}); },
       path_error(rr::kPreservedOverlapsOwned)},
      {"preserved inside the root only",
       [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Apps\\lumivar\\userdata", DataPurpose::Other}); },
       std::nullopt},
      {"preserved holds an owned file",
       [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Users\\ada\\Desktop", DataPurpose::Documents}); },
       path_error(rr::kOwnedInPreserved)},
      {"preserved holds a package location",
       [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Program Files", DataPurpose::Documents}); },
       path_error(rr::kOwnedInPreserved)},
      {"preserved beside a file with a longer name",
       [](auto& rs) { rs[0].preserved_data.push_back({"C:\\Apps\\lumivar\\App", DataPurpose::Other}); },
       std::nullopt},
      {"registration conflicts across records",
       [](auto& rs) {
         auto other = testing::portable_record("glimmet", 5);
         // Copies the first record's registration, giving two records the same root, key and
         // scope. The other app has its own files and ids, so the shared registration is the only
         // conflict.
         other.integrations[1] = rs[0].integrations[1];
         rs.push_back(other);
       },
       record_error(rr::kConflictingRegistration)},
      {"registration in another scope",
       [](auto& rs) {
         // A Windows SID suits the record's platform, so this scope is well formed and merely
         // differs from the record's machine scope. The next row uses a Unix uid instead, and
         // there the principal itself is refused.
         std::get<RegistrationIntegration>(rs[0].integrations[1].variant).scope =
             ScopeInput::user(PrincipalInput::windows_sid("S-1-5-18"));
       },
       record_error(rr::kConflictingRegistration)},
      {"registration scope of another platform",
       [](auto& rs) {
         std::get<RegistrationIntegration>(rs[0].integrations[1].variant).scope =
             ScopeInput::user(PrincipalInput::unix_uid(1));
       },
       record_error(rr::kPrincipalMismatch)},
      {"registration revision",
       [](auto& rs) { std::get<RegistrationIntegration>(rs[0].integrations[1].variant).revision = "x"; },
       record_error(rr::kBadToken)},
      {"integration file owned twice", [](auto& rs) { rs[0].integrations.push_back(rs[0].integrations[0]); },
       path_error(rr::kDuplicateOwnedPath)},
      {"integration file digest",
       [](auto& rs) { std::get<FileIntegration>(rs[0].integrations[0].variant).sha256 = "abc"; },
       record_error(rr::kInvalidDigest)},
      {"record scope",
       [](auto& rs) { rs[2].scope = ScopeInput::user(PrincipalInput::unix_uid(std::uint64_t{1} << 32)); },
       record_error(rr::kPrincipalMismatch)},
  };
  // The set is built anew for each row, so no change carries over to the next and the order of the
  // rows does not matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto records = valid_set();
    c.change(records);
    const auto got = validate_inventory(records);
    // A row without an error must be accepted, and the text of an unexpected refusal is printed.
    if (!c.error) {
      EXPECT_TRUE(got) << inventory_error_text(got.error());
    } else {
      // This has to be fatal because the next line reads the error. It ends the whole test, so the
      // rows after a wrongly accepted one are not run.
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error(), *c.error) << inventory_error_text(got.error());
    }
  }
}

TEST(RecordValidation, RecordAndEntryCounts) {
  // Seventeen copies of one record also repeat every id. The count error is expected, so the
  // number of records is checked before duplicates are looked for.
  std::vector<RecordInput> seventeen(17, testing::portable_record("lumivar", 1));
  EXPECT_EQ(validate_inventory(seventeen).error(), limit_error(labels::kRecordCount));

  // Pads a valid portable record with directories up to the given count, including the 3 entries
  // it starts with.
  const auto with_entries = [](std::string_view app, unsigned seed, std::size_t count) {
    RecordInput r = testing::portable_record(app, seed);
    auto& entries = filesystem(r).entries;
    entries.reserve(count);
    // Counting starts at the present size, so the added names run from d3 upwards and don't meet
    // an existing entry. Directories carry no digest or size, which keeps the other rules out of
    // play.
    for (std::size_t i = entries.size(); i < count; ++i) entries.push_back({DirectoryEntry{"d" + std::to_string(i)}});
    return r;
  };
  EXPECT_EQ(validate_inventory(std::vector{with_entries("lumivar", 1, 100'001)}).error(),
            limit_error(labels::kEntriesPerRecord));
  // The three records hold 250,000 entries together, and two of them have 100,000, the most one
  // record may have. Both limits are met exactly and the set must pass.
  std::vector<RecordInput> big{with_entries("lumivar", 1, 100'000), with_entries("strakel", 2, 100'000),
                               with_entries("glimmet", 3, 50'000)};
  EXPECT_TRUE(validate_inventory(big));
  // Adds a record with just 3 entries. It is valid alone and far below the limit for one record,
  // so only the total, now 250,003, can be refused.
  big.push_back(testing::portable_record("farrowin", 4));
  EXPECT_EQ(validate_inventory(big).error(), limit_error(labels::kTotalEntries));
}

}  // namespace
}  // namespace orvane::inventory

namespace orvane::inventory {
namespace {

// Later suites build on the shared record fixtures; they must satisfy every rule of the store.
TEST(RecordValidation, SharedFixtureRecordsAreValid) {
  // These come from the fixtures namespace and not from the builders used above. Both go into one
  // call, so they are also checked against each other for shared ids and paths.
  const std::vector<RecordInput> records = {fixtures::portable_record(), fixtures::msi_record()};
  const auto result = validate_inventory(records);
  EXPECT_TRUE(result) << (result ? "" : inventory_error_text(result.error()));
}

}  // namespace
}  // namespace orvane::inventory

/*
 * Checks which preserved data paths may sit beside a portable install. One operation with a
 * destination, a state directory and two captured program files is tested against a table of
 * paths, each wrapped in a witness, and the resulting error text is compared. The last step moves
 * the state directory inside the destination, so it has to follow the rows that rely on the two
 * being apart.
 */
#include "native/portable/preserved_data.h"

#include <gtest/gtest.h>

#include "tests/native/portable/operation_test_support.h"

namespace orvane::portable::test {
namespace {

TEST(PreservedData, PathsAreKeptApartFromProgramAndRecoveryStorage) {
  OperationBed bed;
  fs::create_directories(bed.root_host / "resources");
  Bed::put(bed.root_host / "resources" / "app.pak", "pak");
  fs::create_directories(bed.root_host / ".ORVANE-transaction-1");
  transaction::PortableOperation op;
  op.state_witness = bed.witness("C:\\state");
  op.destination_witness = bed.witness(bed.root);
  // The second file has no evidence and is not on disk, yet its path and its parent folder still
  // count as program paths, whatever their letter case.
  op.captured_program_files = {{"resources/app.pak", transaction::Evidence{}}, {"gone/file.txt", std::nullopt}};

  struct Row {
    std::string preserved;
    std::string_view error;  // empty: passes
  };
  // Matching goes by whole path components: resources.txt passes beside resources, and
  // .orvane-outside passes because it lies outside the destination. Below the destination,
  // reserved names are refused at any depth and in any case.
  const std::vector<Row> rows{
      {"C:\\apps\\Lumivar\\settings", ""},
      {"C:\\apps\\Lumivar\\resources.txt", ""},
      {"C:\\apps\\.orvane-outside", ""},
      {"C:\\Users\\alice\\AppData\\Roaming\\Lumivar", ""},
      {"C:\\apps\\Lumivar", sentences::kPreservedConflictsStorage},
      {"C:\\APPS\\lumivar", sentences::kPreservedConflictsStorage},
      {"C:\\apps", sentences::kPreservedConflictsStorage},
      {"C:\\state\\kept", sentences::kPreservedConflictsStorage},
      {"C:\\apps\\Lumivar\\.ORVANE-transaction-1\\data", sentences::kPreservedConflictsReserved},
      {"C:\\apps\\Lumivar\\data\\.Orvane-operation-lock", sentences::kPreservedConflictsReserved},
      {"C:\\apps\\Lumivar\\resources", sentences::kPreservedOverlapsProgram},
      {"C:\\apps\\Lumivar\\GONE\\File.TXT", sentences::kPreservedOverlapsProgram},
      {"C:\\apps\\Lumivar\\gone", sentences::kPreservedOverlapsProgram},
  };
  for (const auto& row : rows) {
    const std::vector<transaction::SharedWitness> preserved{bed.witness(row.preserved)};
    const auto checked = check_preserved_data_conflicts(bed.machine, op, preserved);
    EXPECT_EQ(checked ? "" : checked.error().message(), row.error) << row.preserved;
  }
  EXPECT_TRUE(check_preserved_data_conflicts(bed.machine, op, {}));

  // The destination and the state directory themselves must be apart.
  fs::create_directories(bed.root_host / "state");
  // No preserved path is passed, so the refusal comes from the two storage locations alone.
  op.state_witness = bed.witness("C:\\apps\\Lumivar\\state");
  const auto together = check_preserved_data_conflicts(bed.machine, op, {});
  ASSERT_FALSE(together);
  EXPECT_EQ(together.error().message(), sentences::kRecoveryStorageSeparate);
}

}  // namespace
}  // namespace orvane::portable::test

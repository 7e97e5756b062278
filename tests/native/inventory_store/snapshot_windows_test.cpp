// What Windows does to the snapshot's load: a snapshot another program holds without sharing
// is a read failure with the system's code, neither "no inventory" nor a damaged file.
#include <gtest/gtest.h>

#include "native/inventory_store/snapshot.h"
#include "tests/support/host_files.h"
#include "tests/support/test_support.h"

namespace orvane::inventory {
namespace {

TEST(SnapshotLoadOnWindows, ASnapshotHeldWithoutSharingIsAReadFailure) {
  test::TempDir temp;
  auto machine = platform::Machine::open({.root = temp.path() / "machine", .user_name = std::string("tester")});
  ASSERT_TRUE(machine);
  const auto file = machine->drive_c() / kSnapshotFileName;
  test::write_file(file, test::read_file(test::fixture_path("inventory_store/valid_compact.json")));
  {
    const auto holder = test::hold_without_sharing(file);
    const auto held = load_inventory_file(*machine, "C:\\owned-inventory-v1.json");
    ASSERT_FALSE(held);
    EXPECT_EQ(held.error().kind, InventoryError::Kind::ReadFailed);
    EXPECT_EQ(held.error().io_kind, platform::win32::sharing_violation);
  }
  const auto loaded = load_inventory_file(*machine, "C:\\owned-inventory-v1.json");
  ASSERT_TRUE(loaded && loaded->has_value()) << (loaded ? "no inventory" : inventory_error_text(loaded.error()));
}

}  // namespace
}  // namespace orvane::inventory

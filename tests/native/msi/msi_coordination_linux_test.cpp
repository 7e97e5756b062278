// Changes under a held coordination folder and a held pending pointer: Linux enforces no
// sharing, so they happen, and the re-checks must see them (on Windows they are refused:
// msi_coordination_windows_test.cpp).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "native/msi/msi_coordination.h"
#include "tests/native/msi/msi_coordination_world.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;

TEST_F(CoordinationTest, AReplacedFolderFailsTheRecheck) {
  auto held = open_msi_coordination_dir(machine, 0);
  ASSERT_TRUE(held);
  // Moving the folder away and creating a new one leaves the path valid but leading to another
  // directory. The recheck therefore has to compare identity, as existence alone would pass.
  fs::rename(folder, folder.parent_path() / "old");
  fs::create_directory(folder);
  EXPECT_EQ(recheck_coordination_dir(machine, *held).error().message(),
            "The destination resolution or existing/missing topology changed; prepare it again.");
}

// The two messages tell the two looks apart: a rewrite is seen through the held handle, a swapped
// file only through the name.
TEST_F(StateFilesTest, APointerChangedUnderItsHandleStays) {
  const fs::path pointer = state_host / ".orvane-ai-pending.json";
  struct Row {
    const char* what;
    std::function<void()> change;
    std::string expected;
  };
  const std::vector<Row> rows = {
      {"rewritten in place", [&] { test::write_file(pointer, "{\"id\":\"2\"}"); }, "The held MSI pending pointer changed."},
      {"re-created with the same bytes",
       [&] {
         // The held handle follows the moved file, whose bytes are unchanged. Keeping that file
         // also prevents its inode from being reused for the new one.
         fs::rename(pointer, state_host / "moved");
         test::write_file(pointer, "{\"id\":\"1\"}");
       },
       "The MSI pending pointer changed."},
  };
  for (const auto& row : rows) {
    fs::remove(state_host / "moved");
    fs::remove(pointer);
    auto [evidence, handle] = observed(".orvane-ai-pending.json", "{\"id\":\"1\"}");
    row.change();
    auto removed = remove_msi_pending_pointer(state, evidence, std::move(handle));
    EXPECT_EQ(removed ? std::string() : removed.error().message(), row.expected) << row.what;
    // A refused removal must leave whatever now has the pointer's name.
    EXPECT_TRUE(fs::exists(pointer)) << row.what;
  }
}

}  // namespace
}  // namespace orvane::msi

// What Windows guarantees for the coordination folder and the pending pointer while they are
// held: the folder cannot be moved away and the pointer cannot be rewritten or renamed, so
// the re-check and the removal see the files they observed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "native/msi/msi_coordination.h"
#include "tests/native/msi/msi_coordination_world.h"

namespace orvane::msi {
namespace {

namespace fs = std::filesystem;

TEST_F(CoordinationTest, TheHeldFolderCannotBeReplaced) {
  auto held = open_msi_coordination_dir(machine, 0);
  ASSERT_TRUE(held) << held.error();
  std::error_code refused;
  fs::rename(folder, folder.parent_path() / "old", refused);
  EXPECT_TRUE(refused);
  EXPECT_FALSE(fs::exists(folder.parent_path() / "old"));
  EXPECT_TRUE(recheck_coordination_dir(machine, *held));
}

TEST_F(StateFilesTest, TheHeldPointerCannotBeRewrittenOrRenamed) {
  const fs::path pointer = state_host / ".orvane-ai-pending.json";
  auto [evidence, handle] = observed(".orvane-ai-pending.json", "{\"id\":\"1\"}");
  platform::OpenOptions writer;
  writer.write = true;
  writer.share_mode = platform::file_share::read | platform::file_share::write | platform::file_share::del;
  auto opened = platform::open_path(machine, "C:\\state\\.orvane-ai-pending.json", writer);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, platform::win32::sharing_violation);
  std::error_code refused;
  fs::rename(pointer, state_host / "moved", refused);
  EXPECT_TRUE(refused);
  auto removed = remove_msi_pending_pointer(state, evidence, std::move(handle));
  EXPECT_TRUE(removed) << removed.error();
  EXPECT_FALSE(fs::exists(pointer));
}

}  // namespace
}  // namespace orvane::msi

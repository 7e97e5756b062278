// Known folders, the environment and the system texts.
#include <gtest/gtest.h>

#include "platform/known_folders.h"
#include "platform/random.h"
#include "platform/system_text.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

using SystemTest = test::MachineFixture;

TEST_F(SystemTest, KnownFoldersExistOnTheMachine) {
  const std::pair<KnownFolder, const char*> folders[] = {
      {KnownFolder::Profile, "C:\\Users\\alice"},
      {KnownFolder::LocalAppData, "C:\\Users\\alice\\AppData\\Local"},
      {KnownFolder::RoamingAppData, "C:\\Users\\alice\\AppData\\Roaming"},
      {KnownFolder::ProgramFiles, "C:\\Program Files"},
      {KnownFolder::ProgramFilesX86, "C:\\Program Files (x86)"},
      {KnownFolder::System32, "C:\\Windows\\System32"},
      {KnownFolder::Windows, "C:\\Windows"},
      {KnownFolder::Fonts, "C:\\Windows\\Fonts"},
  };
  // Each folder is checked twice: by its Windows name, and as a directory on the host disk behind
  // that name.
  for (const auto& [folder, name] : folders) {
    auto path = known_folder(machine, folder);
    ASSERT_TRUE(path) << name;
    EXPECT_EQ(*path, name);
    EXPECT_TRUE(std::filesystem::is_directory(*machine.to_host_path(*path))) << name;
  }
  // Removing Local also removes anything below it, Temp included. known_folder looks at the disk
  // at each call and now reports file_not_found, while temp_folder still returns its path, so a
  // caller of temp_folder cannot take the folder's existence for granted.
  std::filesystem::remove_all(machine.drive_c() / "Users" / "alice" / "AppData" / "Local");
  EXPECT_EQ(known_folder(machine, KnownFolder::LocalAppData).error().code, win32::file_not_found);
  EXPECT_EQ(*temp_folder(machine), "C:\\Users\\alice\\AppData\\Local\\Temp");
}

// A file where the machine's folders should be is named as such, not as a missing path.
TEST(MachineRoot, AFileInTheWayIsNotAFolder) {
  orvane::test::TempDir temp;
  orvane::test::write_file(temp.path() / "file", "x");
  std::filesystem::create_directories(temp.path() / "root");
  orvane::test::write_file(temp.path() / "root" / "drive_c", "x");
  // Each case pairs a root with the path the error must name: the root itself is a file; a parent
  // of the root is a file, and the parent is named, not the root; the root is a folder but its
  // drive_c is a file.
  const std::pair<std::filesystem::path, std::filesystem::path> cases[] = {
      {temp.path() / "file", temp.path() / "file"},
      {temp.path() / "file" / "below", temp.path() / "file"},
      {temp.path() / "root", temp.path() / "root" / "drive_c"},
  };
  for (const auto& [root, blocker] : cases) {
    auto machine = Machine::open(MachineOptions{.root = root, .user_name = "alice"});
    ASSERT_FALSE(machine) << root;
    EXPECT_EQ(machine.error().code, win32::directory);
    EXPECT_EQ(os_error_text(machine.error()), blocker.string() + " is not a folder (os error 267)");
  }
  // The failed attempts must leave the file in the way as it was, neither replaced nor emptied.
  EXPECT_EQ(orvane::test::read_file(temp.path() / "file"), "x");
}

TEST_F(SystemTest, EnvironmentHasWindowsValuesAndOverrides) {
  EXPECT_EQ(*machine.environment_variable("ProgramW6432"), "C:\\Program Files");
  // Names are looked up without regard to case, as on Windows.
  EXPECT_EQ(*machine.environment_variable("programfiles"), "C:\\Program Files");
  EXPECT_EQ(*machine.environment_variable("ProgramFiles(x86)"), "C:\\Program Files (x86)");
  EXPECT_EQ(*machine.environment_variable("LOCALAPPDATA"), "C:\\Users\\alice\\AppData\\Local");
  // Overrides match without case too: nullopt under programw6432 removes ProgramW6432. TMP decides
  // the temp folder, and its path is normalized, so C:\T\..\Tmp becomes C:\Tmp.
  auto other = make({.environment = {{"programw6432", std::nullopt}, {"TMP", "C:\\T\\..\\Tmp"}}});
  EXPECT_FALSE(other.environment_variable("ProgramW6432"));
  EXPECT_EQ(*temp_folder(other), "C:\\Tmp");
}

TEST_F(SystemTest, AnInjectedExecutableIsNamedOnTheMachine) {
  // An executable below the machine's C: folder is named by that drive, not through Z:. The test
  // creates no such file, as only the path matters for the name.
  auto injected = make({.executable = machine.drive_c() / "Apps" / "orvane.exe"});
  EXPECT_EQ(*executable_path(injected), "C:\\Apps\\orvane.exe");
}

TEST_F(SystemTest, ErrnoMapping) {
  EXPECT_EQ(win32_code_from_errno(ENOENT), win32::file_not_found);
  EXPECT_EQ(win32_code_from_errno(ELOOP), win32::stopped_on_symlink);
  EXPECT_EQ(win32_code_from_errno(ENOSPC), win32::disk_full);
}

TEST(Random, SystemSourceFills) {
  // Both arrays start as zeros and would compare equal if neither call wrote to them. Two random
  // fills of 32 bytes match with a chance of 1 in 2^256.
  std::array<std::uint8_t, 32> a{}, b{};
  fill_random(a);
  system_random()(b);
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace orvane::platform

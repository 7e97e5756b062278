// The machine on Windows: the running Windows itself when opened without a root, and a test
// machine whose drive C: is a folder, beside the real other drives, when opened with one.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/known_folders.h"
#include "platform/system_text.h"
#include "platform/win32_windows.h"
#include "platform/windows_path.h"
#include "platform_test_support.h"

namespace orvane::platform {
namespace {

std::string utf8(const std::wstring& text) { return win32_text::to_utf8(text).value(); }

std::string system_directory() {
  wchar_t buffer[MAX_PATH + 1];
  const UINT n = ::GetSystemDirectoryW(buffer, MAX_PATH + 1);
  return utf8(std::wstring(buffer, n));
}

std::string module_file() {
  wchar_t buffer[32768];
  const DWORD n = ::GetModuleFileNameW(nullptr, buffer, 32768);
  return utf8(std::wstring(buffer, n));
}

TEST(RunningWindows, IsTheMachineWithoutARoot) {
  auto machine = Machine::open(MachineOptions{.environment = {{"ORVANE_TEST_OVERRIDE", "yes"}}});
  ASSERT_TRUE(machine) << machine.error().message;
  EXPECT_TRUE(machine->root().empty());
  EXPECT_EQ(machine->drive_c(), std::filesystem::path("C:\\"));
  EXPECT_EQ(*machine->to_host_path("c:/Windows/./System32"), std::filesystem::path("C:\\Windows\\System32"));
  EXPECT_EQ(*machine->to_windows_path(std::filesystem::path(L"C:\\Windows")), "C:\\Windows");
  EXPECT_TRUE(windows_paths_equal(*known_folder(*machine, KnownFolder::System32), system_directory()));
  EXPECT_EQ(*executable_path(*machine), module_file());
  EXPECT_EQ(*machine->environment_variable("orvane_test_override"), "yes");
  const auto root = machine->environment_variable("SystemRoot");
  ASSERT_TRUE(root);
  EXPECT_TRUE(windows_paths_equal(*root, *known_folder(*machine, KnownFolder::Windows)));
  wchar_t cwd[32768];
  const DWORD length = ::GetCurrentDirectoryW(32768, cwd);
  EXPECT_EQ(*current_directory(*machine), utf8(std::wstring(cwd, length)));
  const auto temp = temp_folder(*machine);
  ASSERT_TRUE(temp);
  EXPECT_TRUE(std::filesystem::is_directory(*machine->to_host_path(*temp))) << *temp;
}

using TestMachine = test::MachineFixture;

// Only drive C: is the machine's own; the real drive C: outside it has no name there.
TEST_F(TestMachine, OtherDrivesAreTheRealOnes) {
  const auto exe = module_file();
  auto named = executable_path(machine);
  if (exe.front() == 'C' || exe.front() == 'c') {
    EXPECT_EQ(named.error().code, win32::path_not_found);
  } else {
    EXPECT_EQ(*named, exe);
    EXPECT_EQ(*machine.to_host_path(exe), std::filesystem::path(module_file()));
  }
  EXPECT_EQ(machine.to_windows_path(std::filesystem::path(L"C:\\Windows")).error().code, win32::path_not_found);
  EXPECT_EQ(*machine.to_host_path("D:\\x"), std::filesystem::path("D:\\x"));
}

// The folder as the system names it (another case here) is still under drive C:.
TEST_F(TestMachine, DriveCIsFoundInAnyCase) {
  auto upper = machine.drive_c().native();
  for (auto& c : upper) c = static_cast<wchar_t>(::towupper(c));
  EXPECT_EQ(*machine.to_windows_path(std::filesystem::path(upper) / L"USERS"), "C:\\USERS");
}

TEST(PreferredLanguages, AreTheSystemsLanguageNames) {
  auto machine = *Machine::open();
  const auto tags = preferred_ui_languages(machine);
  ASSERT_FALSE(tags.empty());
  for (const auto& tag : tags) {
    EXPECT_GE(tag.size(), 2u) << tag;
    EXPECT_EQ(tag.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"),
              std::string::npos)
        << tag;
  }
}

// Codes outside the English table take the system's message.
TEST(WindowsErrors, CodesOutsideTheTableTakeTheSystemsMessage) {
  EXPECT_EQ(windows_error(5).message, "Access is denied.");
  const auto privilege = windows_error(1314);  // ERROR_PRIVILEGE_NOT_HELD
  EXPECT_FALSE(privilege.message.empty());
  EXPECT_EQ(privilege.message.find("Unknown error"), std::string::npos) << privilege.message;
  EXPECT_NE(privilege.message.back(), '\n');
  EXPECT_EQ(windows_error(0xDEADu).message, "Unknown error (0xdead)");
}

}  // namespace
}  // namespace orvane::platform

// The registry of the running Windows (a machine without a root): what only Windows itself
// shows. Every key is unique to the test and removed at its end.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "native/core/random.h"
#include "platform/windows_path.h"

namespace orvane::platform {
namespace {

struct RealRegistry : ::testing::Test {
  Machine machine = *Machine::open();
  Registry registry{machine};
  const std::string name = "Orvane test " + random_token(system_random_source(), 16);

  void TearDown() override {
    (void)registry.delete_tree(RegistryRoot::LocalMachine, "SOFTWARE\\" + name, RegistryView::View32);
    (void)registry.delete_tree(RegistryRoot::LocalMachine, "SOFTWARE\\" + name, RegistryView::View64);
    (void)registry.delete_tree(RegistryRoot::CurrentUser, "Software\\" + name);
  }
};

TEST_F(RealRegistry, IsTheRunningWindows) { EXPECT_TRUE(machine.root().empty()); }

// WOW64 keeps a key of the 32-bit view under WOW6432Node, out of the 64-bit view's sight;
// the default view of this 64-bit program is the 64-bit one.
TEST_F(RealRegistry, ThirtyTwoBitViewIsWow64Redirection) {
  const std::string path = "SOFTWARE\\" + name;
  auto k32 = registry.create_key(RegistryRoot::LocalMachine, path, RegistryView::View32);
  ASSERT_TRUE(k32) << k32.error().message;
  EXPECT_EQ(windows_upper(k32->path()), windows_upper("HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\" + name));
  ASSERT_TRUE(k32->set_string("InstallDir", "C:\\Program Files (x86)\\App"));
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, path, RegistryView::View64).error().code, win32::file_not_found);
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, path).error().code, win32::file_not_found);
  auto through_node = registry.open_key(RegistryRoot::LocalMachine, "SOFTWARE\\WOW6432Node\\" + name, RegistryView::View64);
  ASSERT_TRUE(through_node);
  EXPECT_EQ(*through_node->read_string("InstallDir"), "C:\\Program Files (x86)\\App");

  auto k64 = registry.create_key(RegistryRoot::LocalMachine, path, RegistryView::View64);
  ASSERT_TRUE(k64);
  EXPECT_EQ(windows_upper(k64->path()), windows_upper("HKEY_LOCAL_MACHINE\\SOFTWARE\\" + name));
  EXPECT_EQ(k64->query_value("InstallDir").error().code, win32::file_not_found);

  // Each view deletes its own key.
  ASSERT_TRUE(registry.delete_key(RegistryRoot::LocalMachine, path, RegistryView::View32));
  EXPECT_TRUE(registry.open_key(RegistryRoot::LocalMachine, path, RegistryView::View64));
  EXPECT_EQ(registry.open_key(RegistryRoot::LocalMachine, path, RegistryView::View32).error().code, win32::file_not_found);
}

// The system's own program folders differ by view. A Wine prefix made without 32-bit Wine
// has no 32-bit side: nothing to compare there.
TEST_F(RealRegistry, ProgramFoldersDifferByView) {
  const std::string cv = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion";
  auto v64 = registry.open_key(RegistryRoot::LocalMachine, cv, RegistryView::View64);
  auto v32 = registry.open_key(RegistryRoot::LocalMachine, cv, RegistryView::View32);
  ASSERT_TRUE(v64 && v32);
  const auto dir64 = v64->read_string("ProgramFilesDir");
  const auto dir32 = v32->read_string("ProgramFilesDir");
  ASSERT_TRUE(dir64) << dir64.error().message;
  if (!dir32 && dir32.error().code == win32::file_not_found) {
    GTEST_SKIP() << "the 32-bit view has no ProgramFilesDir (a Wine prefix without 32-bit Wine)";
  }
  ASSERT_TRUE(dir32) << dir32.error().message;
  EXPECT_EQ(windows_upper(*dir64), "C:\\PROGRAM FILES");
  EXPECT_EQ(windows_upper(*dir32), "C:\\PROGRAM FILES (X86)");
}

// A handle names the key it was opened on: once that key is deleted every use fails with
// key_deleted, also after a key of the same name is made again.
TEST_F(RealRegistry, HandleOfADeletedKey) {
  const std::string path = "Software\\" + name + "\\Doomed";
  auto key = registry.create_key(RegistryRoot::CurrentUser, path);
  ASSERT_TRUE(key) << key.error().message;
  ASSERT_TRUE(key->set_dword("n", 1));
  auto reader = registry.open_key(RegistryRoot::CurrentUser, path);  // opened for reading only
  ASSERT_TRUE(reader);
  ASSERT_TRUE(registry.delete_key(RegistryRoot::CurrentUser, path));
  EXPECT_EQ(key->set_dword("n", 2).error().code, win32::key_deleted);
  EXPECT_EQ(reader->query_value("n").error().code, win32::key_deleted);
  EXPECT_EQ(reader->set_dword("n", 2).error().code, win32::key_deleted);
  ASSERT_TRUE(registry.create_key(RegistryRoot::CurrentUser, path));
  EXPECT_EQ(key->info().error().code, win32::key_deleted);
  EXPECT_EQ(key->values().error().code, win32::key_deleted);
  EXPECT_EQ(key->subkey_names().error().code, win32::key_deleted);
  EXPECT_EQ(key->open_subkey("x").error().code, win32::key_deleted);
}

// The texts of registry errors are the system's.
TEST_F(RealRegistry, ErrorsCarryTheSystemText) {
  const auto missing = registry.open_key(RegistryRoot::CurrentUser, "Software\\" + name + "\\absent");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, win32::file_not_found);
  EXPECT_EQ(os_error_text(missing.error()), "The system cannot find the file specified. (os error 2)");
  auto parent = *registry.create_key(RegistryRoot::CurrentUser, "Software\\" + name + "\\p");
  ASSERT_TRUE(parent.create_subkey("child"));
  const auto busy = registry.delete_key(RegistryRoot::CurrentUser, "Software\\" + name + "\\p");
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().code, win32::access_denied);
  EXPECT_EQ(busy.error().message, "Access is denied.");
}

}  // namespace
}  // namespace orvane::platform
